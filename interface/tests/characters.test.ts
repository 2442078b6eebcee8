// The cast's pure rules: profile keys, reading stored records, the cast list, the relationship
// document and how relationships stand over the chapters.
import { describe, expect, it, vi } from "vitest";
import {
  PROFILE_SECTIONS,
  castView,
  fieldKey,
  newCharacter,
  normaliseCharacter,
  reorderCast,
  templateById,
  type Character,
  readCharacterTemplate,
  templateFromCharacter,
} from "../src/features/characters/characterModel";
import {
  bondType,
  layoutPositions,
  nextChangeChapter,
  readRelationshipsDoc,
  relationshipAt,
  relationshipWords,
  visibleRelationships,
  type Relationship,
} from "../src/features/characters/relationships";
import { DelayedWrite } from "../src/shared/delayedWrite";
import { docFromText, plainText } from "../src/shared/proseText";

describe("profile fields", () => {
  it.each([
    ["physical", "Scars/Birthmarks", "physical-scars-birthmarks"],
    ["physical", "Coordination (or lack thereof)", "physical-coordination-or-lack-thereof"],
    ["relationships", "Partner(s)/Significant other(s)", "relationships-partner-s-significant-other-s"],
    ["demographics", "Sex/Gender", "demographics-sex-gender"],
    ["growth", "  Other notes!  ", "growth-other-notes"],
  ])("%s %j gets the key %s", (section, label, key) => {
    expect(fieldKey(section, label)).toBe(key);
  });

  it("a stored record gains the missing fields and sections and keeps what it had", () => {
    const c = normaliseCharacter({
      id: "c1",
      name: "Ann",
      fields: [
        { key: "physical-scars-birthmarks", label: "Scars/Birthmarks", value: "a scar", section: "physical" },
        { key: "custom-role", label: "Role", value: "The villain of it all", section: "custom" },
        { key: "demographics-age", label: "Age", value: "41", section: "demographics" },
      ],
      sectionState: [{ id: "physical", hidden: true }],
      mood: "kept",
    })!;
    const total = PROFILE_SECTIONS.reduce((n, s) => n + s.labels.length, 0);
    expect(c.fields.length).toBe(total + 1);
    expect(c.fields.filter((f) => f.key === "physical-scars-birthmarks")).toEqual([
      { key: "physical-scars-birthmarks", label: "Scars/Birthmarks", value: "a scar", section: "physical" },
    ]);
    expect(c.sectionState).toHaveLength(PROFILE_SECTIONS.length);
    expect(c.sectionState[0]).toEqual({ id: "physical", hidden: true });
    expect(c.role).toBe("antagonist");
    expect(c.facts.map((f) => f.label)).toEqual(["Age", "Gender", "Occupation", "Status", "First appearance"]);
    expect(c.facts[0].value).toBe("41");
    expect(c.mood).toBe("kept");
  });

  it.each([
    ["Our hero", "protagonist"],
    ["supporting cast", "supporting"],
    ["minor", "minor"],
    ["whoever", null],
  ])("a role field %j reads as %s", (value, role) => {
    expect(normaliseCharacter({ id: "x", fields: [{ key: "x-role", label: "Role", value, section: "x" }] })!.role).toBe(role);
  });

  it("records without an id are not characters", () => {
    expect(normaliseCharacter({ name: "No id" })).toBeNull();
    expect(normaliseCharacter("text")).toBeNull();
  });

  it("a template shapes the new character", () => {
    const c = newCharacter({ order: 3, name: " Bo ", template: templateById("minor") });
    expect(c).toMatchObject({ name: "Bo", role: "minor", order: 3, templateId: "minor", schemaVersion: 1 });
    expect(c.facts.map((f) => f.label)).toEqual(["Age", "Occupation", "First appearance"]);
    expect(c.sectionState.filter((s) => !s.hidden).map((s) => s.id)).toEqual(["demographics", "physical", "psychological", "relationships"]);
    expect(newCharacter({ order: 0 }).name).toBe("New Character");
  });
});

const ch = (id: string, name: string, extra: Partial<Character> = {}) => ({ ...normaliseCharacter({ id, name })!, ...extra });

describe("templates of one's own", () => {
  it("keep a character's shape, not its values, and a new character starts from it", () => {
    const c = newCharacter({ order: 0, name: "Mara", template: templateById("villain") });
    c.facts = [...c.facts.map((f) => ({ ...f, value: "secret" })), { key: "fact-ship", label: "Ship", value: "The Gull" }];
    c.customSections = [{ id: "s1", title: "Lies told", body: { type: "doc" } }];
    c.fields = c.fields.map((f) => ({ ...f, value: "filled" }));
    const kept = templateFromCharacter(" Sea villain ", c);
    expect(kept).toMatchObject({ name: "Sea villain", role: "antagonist", sectionTitles: ["Lies told"], summary: "Antagonist · 7 sections · 6 facts" });
    expect(kept.sections).not.toContain("communication");
    const read = readCharacterTemplate(JSON.parse(JSON.stringify(kept)))!;
    expect(read).toEqual(kept);
    const made = newCharacter({ order: 4, template: read });
    expect(made).toMatchObject({ name: "New Character", role: "antagonist", order: 4, templateId: kept.id });
    expect(made.facts.map((f) => [f.label, f.value])).toEqual([...c.facts.map((f) => [f.label, ""])]);
    expect(made.sectionState.filter((s) => s.hidden).map((s) => s.id)).toEqual(["communication"]);
    expect(made.customSections).toMatchObject([{ title: "Lies told", body: null }]);
    expect(made.customSections[0].id).not.toBe("s1");
    expect(made.fields.every((f) => f.value === "")).toBe(true);
  });

  it.each([[null], [{ name: "no id" }], ["text"]])("%j is no template", (raw) => {
    expect(readCharacterTemplate(raw)).toBeNull();
  });

  it("reads a stored one leniently: unknown sections and roles are dropped", () => {
    expect(readCharacterTemplate({ id: "t", role: "king", sections: ["physical", "nope", 3], facts: ["Age", 1] })).toEqual({
      id: "t", name: "Untitled template", role: null, sections: ["physical"], facts: ["Age"], sectionTitles: [], summary: "No role · 1 section · 1 fact",
    });
  });
});

describe("cast list", () => {
  const cast = [
    ch("a", "Zed", { order: 2, role: "minor", tags: ["pilot"] }),
    ch("b", "amy", { order: 0, role: "antagonist" }),
    ch("c", "Bea", { order: 1, role: "protagonist", aliases: ["The Captain"] }),
  ];
  it("orders by custom place, role or name", () => {
    expect(castView(cast, { query: "", role: "all", order: "custom" }).map((c) => c.id)).toEqual(["b", "c", "a"]);
    expect(castView(cast, { query: "", role: "all", order: "role" }).map((c) => c.id)).toEqual(["c", "b", "a"]);
    expect(castView(cast, { query: "", role: "all", order: "name" }).map((c) => c.id)).toEqual(["b", "c", "a"]);
  });
  it("searches names, aliases and tags and filters by role", () => {
    expect(castView(cast, { query: "CAPTAIN", role: "all", order: "name" }).map((c) => c.id)).toEqual(["c"]);
    expect(castView(cast, { query: "pil", role: "all", order: "name" }).map((c) => c.id)).toEqual(["a"]);
    expect(castView(cast, { query: "", role: "minor", order: "name" }).map((c) => c.id)).toEqual(["a"]);
  });
  it("moving a character returns only the records whose place changed", () => {
    const changed = reorderCast(cast, "a", 0);
    expect(changed.map((c) => [c.id, c.order])).toEqual([
      ["a", 0],
      ["b", 1],
      ["c", 2],
    ]);
    expect(reorderCast([ch("x", "X", { order: 0 }), ch("y", "Y", { order: 1 }), ch("z", "Z", { order: 2 })], "z", 1).map((c) => c.id)).toEqual(["z", "y"]);
  });
});

describe("relationships over the chapters", () => {
  const chapters = ["c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"];
  const rel: Relationship = {
    id: "r",
    a: "ann",
    b: "bo",
    bond: "rival",
    changes: [
      { id: "x2", chapterId: "c7", bond: "friend" },
      { id: "x1", chapterId: "c3", ended: true },
    ],
  };
  it("ended at chapter 3 and friends from chapter 7", () => {
    const seen = chapters.map((c) => relationshipAt(rel, chapters, c)?.bond.id ?? null);
    expect(seen).toEqual(["rival", "rival", null, null, null, null, "friend", "friend"]);
    expect(relationshipAt(rel, chapters, null)?.bond.id).toBe("rival");
  });
  it("changes at chapters no longer in the book are left out", () => {
    expect(relationshipAt({ ...rel, changes: [{ id: "g", chapterId: "gone", ended: true }] }, chapters, "c8")?.bond.id).toBe("rival");
  });
  it("a relationship whose character was deleted is neither drawn nor counted", () => {
    const doc = readRelationshipsDoc({ relationships: [rel, { id: "r2", a: "ann", b: "deleted", bond: "friend" }, { id: "r3", a: "ann", b: "ann", bond: "friend" }] });
    expect(visibleRelationships(doc, new Set(["ann", "bo"]), chapters, "c1").map((v) => v.rel.id)).toEqual(["r"]);
    expect(visibleRelationships(doc, new Set(["ann", "bo"]), chapters, "c4")).toEqual([]);
  });
  it("an unreadable document or one without its list reads as empty; unknown bonds read as other", () => {
    for (const raw of [null, "x", { positions: {} }, { relationships: "no" }]) expect(readRelationshipsDoc(raw).relationships).toEqual([]);
    const doc = readRelationshipsDoc({ relationships: [{ id: "r", a: "a", b: "b", bond: "nemesis" }, { id: 5 }], positions: { a: { x: 1, y: 2 }, b: { x: "no" } }, extra: 1 });
    expect(doc.relationships).toHaveLength(1);
    expect(bondType(doc.relationships[0].bond).id).toBe("other");
    expect(doc.positions).toEqual({ a: { x: 1, y: 2 } });
    expect(doc.extra).toBe(1);
  });
  it("words on the line: the label first, else a directed bond's words from a's side", () => {
    expect(relationshipWords({ bond: bondType("mentor") })).toBe("Mentor of");
    expect(relationshipWords({ bond: bondType("friend") })).toBe("Friends");
    expect(relationshipWords({ bond: bondType("friend"), label: " Old pals " })).toBe("Old pals");
  });
  it("a new change goes at the chapter after the last one, or the first chapter", () => {
    expect(nextChangeChapter({ id: "r", a: "a", b: "b", bond: "friend" }, chapters)).toBe("c1");
    expect(nextChangeChapter(rel, chapters)).toBe("c8");
    expect(nextChangeChapter(rel, [])).toBeNull();
  });
  it("stored places are kept and everyone else gets a place of their own", () => {
    const p = layoutPositions(["a", "b", "c"], { b: { x: 5, y: 6 } });
    expect(p.b).toEqual({ x: 5, y: 6 });
    expect(p.a).not.toEqual(p.c);
  });
});

describe("profile texts", () => {
  it("plain bodies edit as text; a body with marks is left alone", () => {
    expect(plainText(undefined)).toBe("");
    expect(plainText(docFromText("One\n\nTwo"))).toBe("One\n\nTwo");
    expect(plainText({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "b", marks: [{ type: "bold" }] }] }] })).toBeNull();
    expect(plainText("not a document")).toBeNull();
  });
});

describe("delayed writes", () => {
  it("writes the newest value once after the pause, and a failure waits for the next change", async () => {
    vi.useFakeTimers();
    try {
      const written: number[] = [];
      let fail = true;
      const states: string[] = [];
      const w = new DelayedWrite<number>(800, async (v) => {
        if (fail) throw new Error("disk full");
        written.push(v);
      }, (s) => states.push(s));
      w.change(1);
      w.change(2);
      await vi.advanceTimersByTimeAsync(799);
      expect(states).toEqual(["saving", "saving"]);
      await vi.advanceTimersByTimeAsync(1);
      expect(states.at(-1)).toBe("error");
      fail = false;
      await vi.advanceTimersByTimeAsync(5000);
      expect(written).toEqual([]);
      w.change(3);
      expect(await w.flush()).toBe(true);
      expect(written).toEqual([3]);
      expect(states.at(-1)).toBe("saved");
    } finally {
      vi.useRealTimers();
    }
  });
});
