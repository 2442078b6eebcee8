// Lore: the timeline document, calendars, link suggestions and the lore export.
import { describe, expect, it } from "vitest";
import JSZip from "jszip";
import { addEra, convertYear, editEra, formatYear, placeEvents, presetCalendar, readTimelineDoc, removeTimeline, removeEra, rulerMarks } from "../src/features/lore/timeline";
import { entriesOf, entryFromName, hubOrder, newEntry, normaliseEntry, type LoreEntry } from "../src/features/lore/loreModel";
import { linkNames, pickerMatches, suggestLinks } from "../src/features/lore/loreLinks";
import { loreSections, loreWiki, wikiPage, zipWiki } from "../src/features/lore/loreExport";

const event = (id: string, title: string, year: number | null, extra: Partial<LoreEntry> = {}): LoreEntry => ({
  ...newEntry("history", { order: 0, title }),
  id,
  dateStart: year,
  ...extra,
});

describe("timeline document", () => {
  it("an older document with top-level eras loads as one main timeline with that calendar", () => {
    const doc = readTimelineDoc({ eras: [{ start: 0, end: 99, name: "First Age" }, { start: 100, end: null }], yearLabel: "Cycle", beforeLabel: "BF" });
    expect(doc.version).toBe(2);
    expect(doc.timelines).toHaveLength(1);
    const [t] = doc.timelines;
    expect(t.id).toBe("main");
    expect(t.name).toBe("Main timeline");
    expect(t.calendars).toHaveLength(1);
    expect(t.calendars[0]).toMatchObject({ name: "Main calendar", yearLabel: "Cycle", beforeLabel: "BF", eras: [{ start: 0, end: 99, name: "First Age" }, { start: 100, end: null }] });
  });

  it("reads nothing, garbage and empty lists as one default main timeline", () => {
    for (const raw of [null, undefined, 7, "x", [], {}, { timelines: [] }]) {
      const doc = readTimelineDoc(raw);
      expect(doc.timelines.map((t) => t.id)).toEqual(["main"]);
      expect(doc.timelines[0].calendars[0]).toMatchObject({ yearLabel: "Year", beforeLabel: "BE", hasYearZero: true, labelAfter: false, restartEachEra: false });
    }
  });

  it("a calendar link with a rate of 0 (or below, or none) reads with rate 1", () => {
    for (const rate of [0, -2, undefined, "3"]) {
      const doc = readTimelineDoc({ version: 2, timelines: [{ id: "main", name: "Main timeline", calendars: [{ id: "a" }, { id: "b", link: { to: "a", here: 10, there: 0, rate } }] }] });
      expect(doc.timelines[0].calendars[1].link!.rate).toBe(1);
    }
    const doc = readTimelineDoc({ timelines: [{ calendars: [{ id: "a" }, { id: "b", link: { to: "a", here: 10, there: 0, rate: 0.5 } }] }] });
    expect(doc.timelines[0].calendars[1].link!.rate).toBe(0.5);
  });

  it("converts years along links both ways, and the first timeline is always main", () => {
    const doc = readTimelineDoc({ timelines: [{ id: "whatever", calendars: [{ id: "a" }, { id: "b", link: { to: "a", here: 10, there: 100, rate: 2 } }] }, { name: "" }] });
    expect(doc.timelines.map((t) => [t.id, t.name])).toEqual([["main", "Main timeline"], ["timeline-2", "Timeline 2"]]);
    expect(convertYear(doc, "b", "a", 14)).toBe(102);
    expect(convertYear(doc, "a", "b", 102)).toBeCloseTo(14);
    expect(convertYear(doc, "a", "nowhere", 1)).toBeNull();
  });
});

describe("editing eras", () => {
  const cal = (eras: { start: number; end: number | null; name?: string }[]) => ({ ...presetCalendar("founding", "c", "C"), eras });

  it("a new era follows the last one, closing an open last era the year before", () => {
    expect(addEra(cal([]))).toEqual([{ start: 0, end: null }]);
    expect(addEra(cal([{ start: 0, end: null, name: "Dawn" }]))).toEqual([{ start: 0, end: 100, name: "Dawn" }, { start: 101, end: null }]);
    expect(addEra(cal([{ start: -50, end: 20 }]))).toEqual([{ start: -50, end: 20 }, { start: 21, end: null }]);
  });

  it("changes a name, a start or an end; an end before the start or a year that is no number changes nothing", () => {
    const c = cal([{ start: 0, end: 99, name: "First Age" }, { start: 100, end: null }]);
    expect(editEra(c, 0, { name: "Age of Ash" })[0]).toEqual({ start: 0, end: 99, name: "Age of Ash" });
    expect(editEra(c, 0, { name: "  " })[0]).toEqual({ start: 0, end: 99 });
    expect(editEra(c, 1, { start: 120 })[1]).toEqual({ start: 120, end: null });
    expect(editEra(c, 0, { end: null })[0]).toEqual({ start: 0, end: null, name: "First Age" });
    for (const refused of [{ end: -1 }, { start: 150, end: 120 }, { start: 200 }]) expect(editEra(c, 0, refused)).toBe(c.eras);
    for (const ignored of [{ start: NaN }, { end: Infinity }]) expect(editEra(c, 0, ignored)).toEqual(c.eras);
    expect(editEra(c, 5, { start: 1 })).toBe(c.eras);
    expect(removeEra(c, 0)).toEqual([{ start: 100, end: null }]);
  });

  it("an edited era shows in the years of a calendar that restarts each era", () => {
    const c = { ...cal([{ start: 0, end: 99 }, { start: 100, end: null }]), restartEachEra: true };
    const renamed = { ...c, eras: editEra(c, 1, { name: "Second Age", start: 90 }) };
    // The first era still ends at 99, so year 95 lies in both; the first era found counts.
    expect(formatYear(renamed, 95)).toBe("Year 95 (era 1)");
    expect(formatYear(renamed, 100)).toBe("Year 10 (Second Age)");
  });
});

describe("calendar years", () => {
  it.each([
    ["founding", 5, "Year 5"],
    ["founding", 0, "Year 0"],
    ["founding", -12, "12 BE"],
    ["earth", 2024, "2024 CE"],
    ["earth", 0, "1 BCE"],
    ["earth", -43, "44 BCE"],
  ] as const)("%s year %d reads %s", (preset, year, text) => {
    expect(formatYear(presetCalendar(preset, "c", "C"), year)).toBe(text);
  });

  it("numbering restarts in each era", () => {
    const cal = { ...presetCalendar("restart", "c", "C"), eras: [{ start: 0, end: 99, name: "First Age" }, { start: 100, end: null }] };
    expect(formatYear(cal, 5)).toBe("Year 5 (First Age)");
    expect(formatYear(cal, 130)).toBe("Year 30 (era 2)");
  });

  it("ruler marks are round steps inside the span", () => {
    expect(rulerMarks(-3, 97, 5)).toEqual([0, 20, 40, 60, 80]);
    // Within a year or two: whole years only, each once (no "1912" three times).
    expect(rulerMarks(1911.95, 1913.05)).toEqual([1912, 1913]);
    expect(rulerMarks(1911.7, 1912.3)).toEqual([1912]);
  });
});

describe("events on timelines", () => {
  it("places dated events in order, keeps undated apart, and sends unknown timelines to main", () => {
    const doc = readTimelineDoc({ timelines: [{ calendars: [{}] }, { id: "t2", calendars: [{}] }] });
    const entries = [
      event("c", "Fall", 300, { sortKey: "b" }),
      event("a", "Founding", null, { sortKey: "-20" }),
      event("b", "Crowning", 300, { sortKey: "a" }),
      event("d", "Someday", null),
      event("e", "Elsewhere", 5, { timelineId: "t2" }),
      event("f", "Lost", 7, { timelineId: "gone" }),
      { ...newEntry("world", { order: 0 }), id: "w" },
    ];
    const main = placeEvents(doc, entries, "main");
    expect(main.placed.map((p) => p.entry.id)).toEqual(["a", "f", "b", "c"]);
    expect(main.undated.map((e) => e.id)).toEqual(["d"]);
    expect(placeEvents(doc, entries, "t2").placed.map((p) => p.entry.id)).toEqual(["e"]);
  });

  it("removing a timeline moves its events to the main one (those are the entries to rewrite)", () => {
    const doc = readTimelineDoc({ timelines: [{}, { id: "t2" }] });
    const { doc: next, moved } = removeTimeline(doc, "t2", [event("x", "X", 1, { timelineId: "t2" }), event("y", "Y", 2)]);
    expect(next.timelines.map((t) => t.id)).toEqual(["main"]);
    expect(moved.map((e) => [e.id, e.timelineId])).toEqual([["x", "main"]]);
    expect(removeTimeline(doc, "main", []).doc).toBe(doc);
  });
});

describe("lore entries", () => {
  it("a new map entry carries the map fields; a name from elsewhere becomes a custom entry with a Summary", () => {
    const m = newEntry("map", { order: 3 });
    expect(m).toMatchObject({ schemaVersion: 1, category: "map", title: "New Map", mapKind: "painted", order: 3, displayDate: null, images: [] });
    expect(m.fields.map((f) => f.label)[0]).toBe("Aliases / other names");
    expect(m.fields).toHaveLength(11);
    expect(new Set(m.fields.map((f) => f.key)).size).toBe(11);
    const { entry, notice } = entryFromName("Varn", "map", 0);
    expect(entry.category).toBe("custom");
    expect(entry.title).toBe("Varn");
    expect(JSON.stringify(entry.body)).toContain("Summary");
    expect(notice).toEqual({ title: "Created “Varn”", body: "A new Custom entry, ready to fill in." });
  });

  it("an entry in a collection with a template gets its headings and facts", () => {
    const e = newEntry("world", { order: 0, collection: { id: "k", name: "Guilds", category: "world", templateId: "t" }, template: { id: "t", headings: ["Origins", "Members"], facts: ["Founded"] } });
    expect(e).toMatchObject({ title: "New Entry", collection: "k", sectionType: "t", facts: [{ key: "fact-0", label: "Founded", value: "" }] });
    expect(JSON.stringify(e.body)).toContain("Members");
  });

  it("lists pinned entries first and reads bad records as nothing", () => {
    const list = [{ ...newEntry("world", { order: 1, title: "B" }) }, { ...newEntry("world", { order: 2, title: "A" }), pinned: true }, newEntry("history", { order: 0 })];
    expect(entriesOf(list, "world").map((e) => e.title)).toEqual(["A", "B"]);
    expect(normaliseEntry({ title: "no id" })).toBeNull();
    expect(normaliseEntry({ id: "x", category: "strange" })!.category).toBe("custom");
  });

  it("the hub shows every category and section once, stored order first", () => {
    expect(hubOrder({ hubOrder: ["history", "s1", "nope", "history"] }, [{ id: "s1", name: "Magic" }])).toEqual(["history", "s1", "map", "world", "economy", "custom"]);
  });
});

describe("link suggestions", () => {
  const targets = [
    { id: "1", title: "Varn", aliases: ["The Old City"] },
    { id: "2", title: "Old", aliases: [] },
    { id: "3", title: "Ka", aliases: [] },
    { id: "4", title: "Varnholm", aliases: [] },
  ];
  it("finds whole words ignoring case, longest first, once per entry, never overlapping", () => {
    const names = linkNames(targets, "4");
    const text = "In the old city of varn, Varnish sellers meet. Old habits. Ka.";
    const s = suggestLinks(text, names);
    expect(s.map((x) => [x.entryId, text.slice(x.from, x.to)])).toEqual([["1", "the old city"], ["2", "Old"]]);
  });
  it("skips linked entries and ranges", () => {
    const names = linkNames(targets);
    expect(suggestLinks("Varn and Varn", names, [[0, 4]], new Set(["1"]))).toEqual([]);
  });
  it("the picker puts names that start with the query first", () => {
    expect(pickerMatches(targets, "old").map((t) => t.id)).toEqual(["2", "1"]);
  });
});

describe("lore export", () => {
  it("the wiki zip holds index.html linking a page per entry, with history oldest first", async () => {
    const doc = readTimelineDoc(null);
    const entries: LoreEntry[] = [
      { ...newEntry("world", { order: 0, title: "Magic <rules>" }), id: "w1", body: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Costs & prices." }] }] } },
      event("h2", "Late", 50, { displayDate: "Year fifty" }),
      event("h1", "Early", -10),
      { ...newEntry("custom", { order: 0, title: "Loose" }), id: "c1" },
      { ...newEntry("custom", { order: 0, title: "Spell" }), id: "c2", section: "s1" },
    ];
    const parts = loreSections(entries, hubOrder(null, [{ id: "s1", name: "Magic" }]), [{ id: "s1", name: "Magic" }], doc, "oldest");
    expect(parts.map((p) => [p.title, p.entries.map((e) => e.id)])).toEqual([["World", ["w1"]], ["History", ["h1", "h2"]], ["Magic", ["c2"]], ["Custom", ["c1"]]]);
    const zip = await JSZip.loadAsync(await zipWiki(loreWiki("My Lore", parts, doc)));
    const index = await zip.file("index.html")!.async("string");
    expect(index).toContain("<h1>My Lore</h1>");
    for (const e of parts.flatMap((p) => p.entries)) expect(index).toContain(`href="${wikiPage(e)}"`);
    const world = await zip.file("entries/w1.html")!.async("string");
    expect(world).toContain("Magic &lt;rules&gt;");
    expect(world).toContain("Costs &amp; prices.");
    expect(await zip.file("entries/h1.html")!.async("string")).toContain("10 BE");
    expect(await zip.file("entries/h2.html")!.async("string")).toContain("Year fifty");
    expect(zip.file("style.css")).not.toBeNull();
  });

  it("a page's file name comes from the id, never the title", () => {
    expect(wikiPage({ ...newEntry("world", { order: 0 }), id: "../../x" })).toBe("entries/x.html");
  });
});
