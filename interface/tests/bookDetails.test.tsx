import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import { failReply, installFakeShell, jsonReply, removeFakeShell, type Handler, type Received } from "./fakeShell";
import { newPictureBook, pageFormat } from "../src/features/bookDetails/pageSize";
import { customInches } from "../src/features/pictureBook/document/normalise";
import { applySeries, defaultSeries, planSeries, seriesChanged, seriesFromManifest, validateSeries, type SeriesSettings } from "../src/features/bookDetails/seriesSettings";
import { coverExtension, createBook, mergeIntoBook, saveDetails, titleFromFileName, MERGE_TOO_FEW } from "../src/features/bookDetails/saveBook";
import { TEMPLATES, docWordCount, guidanceDoc } from "../src/features/bookDetails/templates";
import BookDetailsScreen from "../src/features/bookDetails/BookDetailsScreen";
import { HomeScreen } from "../src/features/library/HomeScreen";
import { useNavigation } from "../src/stores/navigation";
import { useLibrary } from "../src/stores/library";
import { useNotices } from "../src/stores/notices";
import { takeJustDeleted } from "../src/features/library/deletion";
import type { BookManifest } from "../src/bridge/commands";
import { makeDocx, para } from "./importFixtures";
import { until } from "./wait";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const series = (patch: Partial<SeriesSettings>, type = "fiction"): SeriesSettings => ({ ...defaultSeries(type), enabled: true, ...patch });
const NO = { characters: false, lore: false, research: false };

function manifest(patch: Partial<BookManifest> = {}): BookManifest {
  return {
    id: "m1",
    title: "Made",
    subtitle: "",
    revaro: "",
    synopsis: "",
    bookType: "fiction",
    coverImage: { kind: "generated", path: null, generatedSeed: { gradientFrom: "#0f172a", gradientTo: "#38bdf8" } },
    structure: [{ id: "c0", title: "Chapter 1", scenes: [{ id: "s0", title: "Chapter 1" }] }],
    lastEditPosition: { chapterId: "c0", sceneId: "s0" },
    ...patch,
  };
}

/** A back end that creates books and answers the writes; `fail` names commands that refuse. */
function backEnd(opts: { projects?: unknown[]; fail?: Record<string, string>; series?: (r: Received) => unknown } = {}): Handler {
  return (r) => {
    const failing = opts.fail?.[r.cmd];
    if (failing) return failReply(failing);
    const a = r.json as Record<string, unknown>;
    switch (r.cmd) {
      case "list_projects":
        return jsonReply(opts.projects ?? []);
      case "list_library_stacks":
      case "list_series":
        return jsonReply([]);
      case "create_project":
        return jsonReply([manifest({ title: a.title as string, bookType: a.bookType as string }), "Made.tamsuproj"]);
      case "read_manifest":
        return jsonReply(manifest({ series: { seriesId: "S1", number: 2, links: { characters: true, lore: true, research: false } } }));
      case "import_cover_bytes":
        return jsonReply("cover.jpg");
      case "delete_project":
        return jsonReply("1700000000000__Made.tamsuproj");
      case "set_book_series":
        return jsonReply(opts.series ? opts.series(r) : { manifest: manifest(), copied: 0, duplicateNames: [] });
      default:
        return jsonReply(null);
    }
  };
}

let received: Received[] = [];
const cmds = () => received.map((r) => r.cmd);
const argsOf = (cmd: string) => received.filter((r) => r.cmd === cmd).map((r) => r.json as Record<string, unknown>);

beforeEach(() => {
  localStorage.clear();
  useNotices.getState().clear();
});
afterEach(() => removeFakeShell());

describe("series requests", () => {
  const links = (characters: boolean, lore: boolean, research: boolean) => ({ characters, lore, research });
  it.each([
    ["unticked leaves the series", { enabled: false }, "fiction", null, null],
    [
      "joins an existing series with its links",
      { seriesId: "S1", number: 3, links: links(true, false, true) },
      "fiction",
      null,
      { seriesId: "S1", newSeriesName: null, number: 3, links: links(true, false, false), importFrom: null, importKinds: null },
    ],
    [
      "a companion book has number 0",
      { seriesId: "S1", number: 4, companion: true },
      "nonfiction",
      null,
      { seriesId: "S1", newSeriesName: null, number: 0, links: links(false, false, true), importFrom: null, importKinds: null },
    ],
    [
      "a new series by name, trimmed",
      { seriesId: "new", newName: "  Skyfall  " },
      "fiction",
      null,
      { seriesId: null, newSeriesName: "Skyfall", number: 1, links: links(true, true, false), importFrom: null, importKinds: null },
    ],
    [
      "importing copies instead of linking",
      { seriesId: "S1", mode: "import", copyFrom: "One.tamsuproj", copy: links(true, false, false) },
      "fiction",
      null,
      { seriesId: "S1", newSeriesName: null, number: 1, links: NO, importFrom: "One.tamsuproj", importKinds: links(true, false, false) },
    ],
    [
      "a new series founded by an existing book, copied from it",
      { seriesId: "new", newName: "Saga", existingBook: "First.tamsuproj", number: 2, mode: "import" },
      "fiction",
      { folderName: "First.tamsuproj", request: { seriesId: null, newSeriesName: "Saga", number: 1, links: NO, importFrom: null, importKinds: null } },
      { seriesId: null, newSeriesName: null, number: 2, links: NO, importFrom: "First.tamsuproj", importKinds: links(true, true, false) },
    ],
  ])("%s", (_name, patch, type, founder, request) => {
    const plan = planSeries(series(patch as Partial<SeriesSettings>, type), type);
    expect(plan.founder).toEqual(founder);
    expect(plan.request).toEqual(request);
  });

  it.each([
    ["unticked", { enabled: false }, null],
    ["a new series without a name", { seriesId: "new", newName: "   " }, 'Give the new series a name, or untick "This book is part of a series".'],
    ["a named new series", { seriesId: "new", newName: "Saga" }, null],
    ["a number below 1", { seriesId: "S1", number: 0 }, "The book's number in the series is a whole number, 1 or more."],
    ["a broken number", { seriesId: "S1", number: 1.5 }, "The book's number in the series is a whole number, 1 or more."],
    ["a companion needs no number", { seriesId: "S1", number: NaN, companion: true }, null],
  ])("validation: %s", (_name, patch, expected) => {
    expect(validateSeries(series(patch as Partial<SeriesSettings>))).toBe(expected);
  });

  it("reads a manifest's membership and sees no change until the box changes", () => {
    const m = manifest({ series: { seriesId: "S1", number: 0, links: { characters: true, lore: false, research: false } } });
    const before = seriesFromManifest(m);
    expect(before).toMatchObject({ enabled: true, seriesId: "S1", companion: true, number: 1, mode: "link" });
    expect(seriesChanged(before, { ...before }, "fiction")).toBe(false);
    expect(seriesChanged(before, { ...before, links: { ...before.links, lore: true } }, "fiction")).toBe(true);
    expect(seriesFromManifest(manifest()).enabled).toBe(false);
    // A member that shares nothing keeps sharing nothing when only its number changes.
    const bare = seriesFromManifest(manifest({ series: { seriesId: "S1", number: 2, links: NO } }));
    expect(planSeries({ ...bare, number: 3 }, "fiction").request).toMatchObject({ seriesId: "S1", number: 3, links: NO });
  });

  it("makes the first book Book 1 of the new series before this book joins it", async () => {
    received = installFakeShell(
      backEnd({
        series: (r) => {
          const a = r.json as { folderName: string };
          return a.folderName === "First.tamsuproj"
            ? { manifest: manifest({ series: { seriesId: "NEW-ID", number: 1, links: NO } }), copied: 0, duplicateNames: ["Ann"] }
            : { manifest: manifest(), copied: 2, duplicateNames: ["Ann", "Bo"] };
        },
      }),
    ).received;
    const out = await applySeries("Second.tamsuproj", series({ seriesId: "new", newName: "Saga", existingBook: "First.tamsuproj", number: 2 }), "fiction");
    const calls = argsOf("set_book_series");
    expect(calls.map((c) => c.folderName)).toEqual(["First.tamsuproj", "Second.tamsuproj"]);
    expect((calls[0].request as { newSeriesName: string }).newSeriesName).toBe("Saga");
    expect(calls[1].request).toMatchObject({ seriesId: "NEW-ID", newSeriesName: null, number: 2 });
    expect(out.duplicateNames).toEqual(["Ann", "Bo"]);
  });

  it("leaving a series sends a null request", async () => {
    received = installFakeShell(backEnd()).received;
    const before = seriesFromManifest(manifest({ series: { seriesId: "S1", number: 2, links: { characters: true, lore: true, research: false } } }));
    await saveDetails("Made.tamsuproj", { title: "New title", subtitle: "", revaro: "", synopsis: "" }, { kind: "keep" }, before, { ...before, enabled: false });
    expect(cmds()).toEqual(["read_manifest", "write_manifest", "set_book_series"]);
    expect(argsOf("set_book_series")[0]).toEqual({ folderName: "Made.tamsuproj", request: null });
    expect((argsOf("write_manifest")[0].manifest as BookManifest).title).toBe("New title");
  });
});

describe("page size", () => {
  it.each([
    [8.5, 8.5],
    [3, 4],
    [20, 14],
    [6.06, 6],
    [6.07, 6.125],
    [NaN, 8.5],
  ])("a custom side of %s inches is kept at %s", (input, expected) => {
    expect(customInches(input)).toBe(expected);
  });

  it("turns presets and custom sizes into the trim", () => {
    expect(pageFormat("10x8", 5, 5)).toEqual({ presetId: "10x8", widthIn: 10, heightIn: 8 });
    expect(pageFormat("custom", 5.3, 30)).toEqual({ presetId: "custom", widthIn: 5.25, heightIn: 14 });
    expect(pageFormat("bogus", 5, 5)).toEqual({ presetId: "8.5x8.5", widthIn: 8.5, heightIn: 8.5 });
  });

  it("starts a picture book with 24 pages in one section and scene", () => {
    const doc = newPictureBook(pageFormat("8x10", 0, 0));
    expect(doc.schemaVersion).toBe(1);
    expect(doc.format).toEqual({ presetId: "8x10", widthIn: 8, heightIn: 10 });
    expect(doc.pages).toHaveLength(24);
    expect(new Set(doc.pages.map((p) => p.id)).size).toBe(24);
    const scene = doc.sections[0].scenes[0];
    expect(doc.sections).toEqual([{ id: expect.any(String), title: "Section 1", scenes: [{ id: scene.id, title: "Scene 1" }] }]);
    expect(doc.pages.every((p) => p.sceneId === scene.id && p.layout === "full" && p.textBoxes.length === 1)).toBe(true);
  });
});

describe("creating a book", () => {
  const fields = { title: "Field Guide", subtitle: "Sub", revaro: "Me", synopsis: "About", bookType: "nonfiction" as const };
  const base = { cover: { kind: "keep" as const }, template: "blank" as const, page: pageFormat("8.5x8.5", 0, 0), series: defaultSeries("nonfiction"), designs: [] };

  it("writes a template's chapters, sources and settings and drops the first scene", async () => {
    received = installFakeShell(backEnd({ projects: [] })).received;
    const out = await createBook(fields, { ...base, template: "report" });
    const report = TEMPLATES.find((t) => t.id === "report")!;
    expect(out.firstBook).toBe(true);
    const scenes = argsOf("write_scene").map((a) => a.scene as { id: string; wordCount: number; doc: unknown });
    expect(scenes).toHaveLength(report.chapters.length);
    expect(scenes[0].wordCount).toBe(docWordCount(guidanceDoc(report.chapters[0].guidance)));
    expect(scenes[0].wordCount).toBeGreaterThan(0);
    expect(argsOf("write_research_entry")).toHaveLength(report.sources.length);
    const m = argsOf("write_manifest")[0].manifest as BookManifest & { structure: { id: string; title: string; scenes: { id: string; title: string }[] }[] };
    expect(m.structure.map((c) => c.title)).toEqual(report.chapters.map((c) => c.title));
    expect(m.structure.every((c, i) => c.scenes.length === 1 && c.scenes[0].title === "Section 1" && c.scenes[0].id === scenes[i].id)).toBe(true);
    expect(m.lastEditPosition).toEqual({ chapterId: m.structure[0].id, sceneId: scenes[0].id });
    expect(m.document).toMatchObject(report.settings);
    expect(m).toMatchObject({ title: "Field Guide", subtitle: "Sub", revaro: "Me", synopsis: "About" });
    // The old scene goes only after the manifest no longer names it.
    expect(cmds().indexOf("delete_scene")).toBeGreaterThan(cmds().indexOf("write_manifest"));
    expect(argsOf("delete_scene")[0]).toEqual({ folderName: "Made.tamsuproj", sceneId: "s0" });
  });

  it("names a blank non-fiction book's scenes Section, stores an uploaded cover and writes no template", async () => {
    received = installFakeShell(backEnd({ projects: [{}] })).received;
    const out = await createBook(fields, { ...base, cover: { kind: "upload", fileName: "art", bytes: new Uint8Array([1, 2]) } });
    expect(out.firstBook).toBe(false);
    expect(argsOf("import_cover_bytes")[0]).toEqual({ folderName: "Made.tamsuproj", extension: "png", bytes: [1, 2] });
    const m = argsOf("write_manifest")[0].manifest as BookManifest;
    expect(m.coverImage).toEqual({ kind: "uploaded", path: "cover.jpg", generatedSeed: null });
    expect(m.structure).toEqual([{ id: "c0", title: "Chapter 1", scenes: [{ id: "s0", title: "Section 1" }] }]);
    expect(cmds()).not.toContain("write_scene");
    expect(cmds()).not.toContain("delete_scene");
  });

  it("writes a picture book's document at the chosen size", async () => {
    received = installFakeShell(backEnd()).received;
    await createBook({ ...fields, bookType: "children" }, { ...base, page: pageFormat("custom", 9, 6) });
    const doc = argsOf("write_picture_book")[0].document as { format: unknown; pages: unknown[] };
    expect(doc.format).toEqual({ presetId: "custom", widthIn: 9, heightIn: 6 });
    expect(doc.pages).toHaveLength(24);
  });

  it("moves a half-made book to the trash when a later step fails", async () => {
    received = installFakeShell(backEnd({ fail: { write_manifest: "No space left on device (os error 28)" } })).received;
    await expect(createBook({ ...fields, bookType: "fiction" }, base)).rejects.toBe("No space left on device (os error 28)");
    expect(argsOf("delete_project")).toEqual([{ folderName: "Made.tamsuproj" }]);
  });
});

describe("small rules", () => {
  it.each([
    ["Sea.PNG", "png"],
    ["photo.jpeg", "jpeg"],
    ["noext", "png"],
    [".hidden", "png"],
    ["dir.v2/cover", "png"],
  ])("cover extension of %s is %s", (name, ext) => expect(coverExtension(name)).toBe(ext));

  it("titles an import after its file", () => {
    expect(titleFromFileName("My Novel.docx")).toBe("My Novel");
    expect(titleFromFileName("notes.v2.md")).toBe("notes.v2");
  });

  it("refuses a merge of one book before sending anything", async () => {
    received = installFakeShell(backEnd()).received;
    const opts = { label: "Volume", titlePage: true, cover: true, contents: false, pictures: "designed" };
    await expect(mergeIntoBook(["A.tamsuproj"], opts, { title: "", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" }, { kind: "keep" })).rejects.toThrow(MERGE_TOO_FEW);
    expect(received).toHaveLength(0);
  });
});

describe("the form", () => {
  let root: Root;
  let host: HTMLDivElement;

  async function settle() {
    for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
  }
  async function mount(screen: Parameters<typeof BookDetailsScreen>[0]["screen"], handler: Handler) {
    received = installFakeShell(handler).received;
    useLibrary.setState({ projects: [], stacks: [], loaded: true, loading: false, error: null });
    useNavigation.setState({ screen });
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createTestRoot(host);
    await act(async () => root.render(<BookDetailsScreen screen={screen} />));
    await settle();
  }
  const q = (id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const type = async (id: string, value: string) => {
    const el = q(id) as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    await act(async () => {
      setter.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };
  const click = async (id: string) => {
    await act(async () => q(id)!.click());
    await settle();
  };
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  it("offers a Word file's own title and author when it is chosen for an import", async () => {
    await mount({ name: "create" }, backEnd());
    await click("details-mode-import");
    const bytes = await makeDocx([para("Harbour Lights", "Title"), para("The tide rose.")], {
      styles: '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/></w:style>',
      parts: { "docProps/core.xml": '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>Rhea Lund</dc:creator></cp:coreProperties>' },
    });
    const input = q("details-import-file") as HTMLInputElement;
    // The page's File as the web view gives it (the test page's has no arrayBuffer).
    const file = { name: "draft-3.docx", arrayBuffer: async () => bytes.slice().buffer };
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
    await until(() => (q("details-title") as HTMLInputElement).value === "Harbour Lights", () => `the file's title in the form (${(q("details-title") as HTMLInputElement).value} ${q("details-error")?.textContent})`);
    expect((q("details-revaro") as HTMLInputElement).value).toBe("Rhea Lund");
  });

  it("shows the series name error and creates nothing", async () => {
    await mount({ name: "create" }, backEnd());
    await click("details-series");
    await click("details-submit");
    expect(q("details-error")?.textContent).toBe('Give the new series a name, or untick "This book is part of a series".');
    expect(cmds()).not.toContain("create_project");
  });

  it("creates a book, says it is the first and opens it", async () => {
    await mount({ name: "create" }, backEnd({ projects: [] }));
    await type("details-title", "Dawn");
    await click("details-submit");
    expect(argsOf("create_project")[0]).toEqual({ title: "Dawn", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" });
    expect(useNavigation.getState().screen).toEqual({ name: "writing", folderName: "Made.tamsuproj" });
    expect(useNotices.getState().notices.map((n) => n.title)).toContain("Your first book");
  });

  it("shows a failing save on the error line and stays open", async () => {
    const screen = { name: "edit" as const, folderName: "Made.tamsuproj", manifest: manifest() };
    await mount(screen, backEnd({ fail: { write_manifest: "Invalid project path" } }));
    await click("details-submit");
    expect(q("details-error")?.textContent).toBe("Invalid project path");
    expect(q("details-submit")?.textContent).toBe("Save Changes");
    expect(useNavigation.getState().screen).toBe(screen);
  });

  it.each([
    [undefined, { name: "home" }],
    ["writing" as const, { name: "writing", folderName: "Made.tamsuproj" }],
  ])("after saving details opened from %s it goes back there", async (from, expected) => {
    await mount({ name: "edit", folderName: "Made.tamsuproj", manifest: manifest(), from }, backEnd());
    await type("details-title", "Renamed");
    await click("details-submit");
    expect((argsOf("write_manifest")[0].manifest as BookManifest).title).toBe("Renamed");
    expect(useNavigation.getState().screen).toEqual(expected);
  });

  it("deletes the book, offers Undo and goes home, where its tile fades", async () => {
    await mount({ name: "edit", folderName: "Made.tamsuproj", manifest: manifest({ bookType: "nonfiction" }) }, backEnd());
    await click("details-delete");
    expect(argsOf("delete_project")).toEqual([{ folderName: "Made.tamsuproj" }]);
    const notice = useNotices.getState().notices.find((n) => n.title === "Book deleted");
    expect(notice?.body).toBe('"Made" was removed, with every chapter, research source, and key argument in it.');
    expect(notice?.action?.label).toBe("Undo");
    expect(useNavigation.getState().screen).toEqual({ name: "home" });
    expect(takeJustDeleted()).toBe("Made.tamsuproj");
  });

  it.each([
    [{ gradientFrom: "#1e293b", gradientTo: "#f97316" }, "linear-gradient(150deg, #1e293b, #f97316)"],
    [{ gradientFrom: "#000, #fff), url(http://example.com/x.png", gradientTo: "#fff" }, "hsl("],
  ])("the shelf draws a generated cover from its stored colours only when they are plain colours", async (seed, expected) => {
    const book = { id: "b1", folderName: "B.tamsuproj", title: "B", revaro: "", coverImage: { kind: "generated", path: null, generatedSeed: seed }, createdAt: "", updatedAt: "", bookType: "fiction", seriesId: null, coverAspect: null, wordCount: 0, wordGoal: null, archived: false };
    received = installFakeShell((r) => jsonReply(r.cmd === "list_projects" ? [book] : r.cmd === "list_library_stacks" ? [] : null)).received;
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createTestRoot(host);
    await act(async () => root.render(<HomeScreen />));
    await settle();
    const cover = host.querySelector<HTMLElement>('[data-testid="book-tile"] .tile-cover');
    expect(cover?.style.background).toContain(expected);
  });

  it("refuses a merge of fewer than two books on the error line", async () => {
    await mount({ name: "create", merge: ["A.tamsuproj"] }, backEnd());
    expect(host.querySelector("h1")?.textContent).toBe("Merge Books");
    await click("details-submit");
    expect(q("details-error")?.textContent).toBe(MERGE_TOO_FEW);
    expect(cmds()).not.toContain("merge_projects");
  });
});
