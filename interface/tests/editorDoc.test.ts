// Scene documents: word count, joining a chapter and splitting it back, unreadable scenes,
// default attributes left out, and curly quotes.
import { describe, expect, it } from "vitest";
import { DOMParser, DOMSerializer, Fragment, Slice } from "@tiptap/pm/model";
import type { DocNode } from "../src/bridge/commands";
import {
  BAD_ARRANGEMENT,
  NEWER_VERSION,
  NO_DOCUMENT,
  cleanDoc,
  cleanEditorDoc,
  joinScenes,
  normalizeDoc,
  sceneProblem,
  splitChapter,
  stripSceneIds,
  takeChapterTitle,
} from "../src/document/chapterDoc";
import { schemaFor, schemaKindFor } from "../src/document/schema";
import { countWords } from "../src/shared/wordCount";
import { curlyQuote } from "../src/features/editor/typing";

const fiction = schemaFor("fiction");
const nonfiction = schemaFor("nonfiction");
const text = (t: string, marks?: DocNode["marks"]): DocNode => ({ type: "text", text: t, ...(marks ? { marks } : {}) });
const para = (t: string, sceneId?: string): DocNode => ({ type: "paragraph", ...(sceneId ? { attrs: { sceneId } } : {}), content: [text(t)] });
const doc = (...content: DocNode[]): DocNode => ({ type: "doc", content });
const words = (d: DocNode | undefined) => (d?.content ?? []).map((b) => (b.content ?? []).map((t) => t.text).join("")).join("|");

describe("countWords", () => {
  it.each([
    ["plain words", doc(para("One two  three")), 3],
    ["empty document", doc(), 0],
    ["a word split across marks is one word", doc({ type: "paragraph", content: [text("half"), text("bold", [{ type: "bold" }]), text("ly", [{ type: "comment", attrs: { commentId: "c" } }])] }), 1],
    ["marked words apart by a space stay two", doc({ type: "paragraph", content: [text("half "), text("bold", [{ type: "bold" }])] }), 2],
    ["blocks part words", doc(para("end"), para("start")), 2],
    ["an inline object parts words", doc({ type: "paragraph", content: [text("a"), { type: "footnote" }, text("b")] }), 2],
    ["proposed deletions do not count", doc({ type: "paragraph", content: [text("kept "), text("gone away", [{ type: "suggestionDelete" }]), text(" too")] }), 2],
    ["scene breaks are skipped", doc(para("a"), { type: "sceneBreak", attrs: { sceneId: "s2", auto: true } }, para("b c")), 3],
    ["nested blocks count", doc({ type: "verse", content: [para("roses are red"), para("violets")] }), 4],
  ])("%s", (_name, d, n) => {
    expect(countWords(d)).toBe(n);
  });
});

describe("joinScenes and splitChapter", () => {
  const scenes = [
    { id: "s1", doc: doc(para("One")) },
    { id: "s2", doc: doc(para("Two"), para("Two more")) },
    { id: "s3", doc: doc(para("Three")) },
  ];

  it("joins scenes with automatic breaks and tags every block with its scene", () => {
    const joined = joinScenes(scenes, fiction);
    expect(joined.content!.map((b) => [b.type, b.attrs?.sceneId, b.attrs?.auto])).toEqual([
      ["paragraph", "s1", undefined],
      ["sceneBreak", "s2", true],
      ["paragraph", "s2", undefined],
      ["paragraph", "s2", undefined],
      ["sceneBreak", "s3", true],
      ["paragraph", "s3", undefined],
    ]);
    expect(countWords(joined)).toBe(5);
  });

  it("an empty chapter is one empty paragraph; non-fiction puts the chapter title first", () => {
    expect(joinScenes([{ id: "s1", doc: { type: "doc" } }], fiction)).toEqual(doc({ type: "paragraph", attrs: { sceneId: "s1" } }));
    const nf = joinScenes([{ id: "s1", doc: doc(para("Body")) }], nonfiction, "Beginnings");
    expect(nf.content![0]).toEqual({ type: "chapterTitle", content: [text("Beginnings")] });
    expect(takeChapterTitle(nf)).toEqual({ title: "Beginnings", rest: [para("Body", "s1")] });
  });

  it("splits back; the emptied middle scene gets one empty paragraph", () => {
    const joined = joinScenes(scenes, fiction);
    const edited = joined.content!.filter((b) => b.attrs?.sceneId !== "s2" || b.type === "sceneBreak");
    const parts = splitChapter(edited, ["s1", "s2", "s3"], fiction);
    expect(words(parts.get("s1"))).toBe("One");
    expect(parts.get("s2")).toEqual(doc({ type: "paragraph", attrs: { sceneId: "s2" } }));
    expect(words(parts.get("s3"))).toBe("Three");
  });

  it("round-trips a chapter unchanged", () => {
    const parts = splitChapter(joinScenes(scenes, fiction).content!, ["s1", "s2", "s3"], fiction);
    for (const s of scenes) expect(parts.get(s.id)).toEqual(joinScenes([s], fiction));
  });

  it.each([
    // A block tagged with a scene outside the selection (pasted or moved from elsewhere) stays
    // where it now stands instead of vanishing.
    ["a foreign scene id", [para("One", "s1"), { type: "sceneBreak", attrs: { sceneId: "s2", auto: true } }, para("Moved", "other-scene"), para("Two", "s2")], "s2", "Moved|Two"],
    ["no scene id", [para("One", "s1"), { type: "sceneBreak", attrs: { sceneId: "s2", auto: true } }, para("Typed"), para("Two", "s2")], "s2", "Typed|Two"],
    ["before any break", [para("Lead", "elsewhere"), para("One", "s1"), { type: "sceneBreak", attrs: { sceneId: "s2", auto: true } }, para("Two", "s2")], "s1", "Lead|One"],
  ])("a block with %s belongs to the scene it stands in", (_name, blocks, scene, expected) => {
    const parts = splitChapter(blocks as DocNode[], ["s1", "s2"], fiction);
    expect(words(parts.get(scene))).toBe(expected);
    for (const b of parts.get(scene)!.content!) expect(b.attrs?.sceneId).toBe(scene);
  });

  it("a block of another scene of the selection goes back to that scene", () => {
    const blocks = [para("One", "s1"), { type: "sceneBreak", attrs: { sceneId: "s2", auto: true } }, para("Two", "s2"), para("Also one", "s1")];
    const parts = splitChapter(blocks, ["s1", "s2"], fiction);
    expect(words(parts.get("s1"))).toBe("One|Also one");
    expect(words(parts.get("s2"))).toBe("Two");
  });

  it("pasted content carries no scene id and no automatic break", () => {
    const pasted = stripSceneIds(doc(para("x", "s9"), { type: "sceneBreak", attrs: { sceneId: "s9", auto: true } }, { type: "verse", attrs: { sceneId: "s9" }, content: [para("y", "s9")] }));
    expect(JSON.stringify(pasted)).not.toContain("s9");
    expect(pasted.content![1].attrs).toEqual({ sceneId: null, auto: false });
  });
});

describe("sceneProblem", () => {
  const file = (d: unknown, schemaVersion = 1) => ({ schemaVersion, id: "s1", wordCount: 0, updatedAt: "", doc: d });
  it.each([
    ["a newer schema version", file(doc(para("x")), 2), fiction, NEWER_VERSION],
    ["a document that is not an object", file("text"), fiction, NO_DOCUMENT],
    ["a null document", file(null), fiction, NO_DOCUMENT],
    ["an array as document", file([]), fiction, NO_DOCUMENT],
    ["a node type the schema lacks", file(doc({ type: "bulletList", content: [] })), fiction, "Unknown node type: bulletList"],
    ["a wholly unknown node type", file(doc({ type: "hologram" })), nonfiction, "Unknown node type: hologram"],
    ["a mark the schema lacks", file(doc({ type: "paragraph", content: [text("x", [{ type: "underline" }])] })), fiction, "There is no mark type underline in this schema"],
    ["content out of place", file(doc({ type: "passage", content: [{ type: "sceneBreak" }] })), fiction, BAD_ARRANGEMENT],
    ["a root that is not a document", file({ type: "paragraph", content: [text("x")] }), fiction, BAD_ARRANGEMENT],
    ["a title that is not first", file(doc(para("x"), { type: "chapterTitle" })), nonfiction, BAD_ARRANGEMENT],
    // Would be dropped on load and lost on save.
    ["an attribute value the schema has no place for", file(doc({ type: "paragraph", attrs: { lineSpacing: 1.5 }, content: [text("x")] })), fiction, BAD_ARRANGEMENT],
    ["a mark attribute the schema has no place for", file(doc({ type: "paragraph", content: [text("x", [{ type: "bold", attrs: { weight: 700 } }])] })), fiction, BAD_ARRANGEMENT],
  ])("refuses %s", (_name, f, schema, reason) => {
    expect(sceneProblem(f, schema)).toBe(reason);
  });

  it.each([
    ["empty content", file({ type: "doc", content: [] }), fiction],
    ["missing content", file({ type: "doc" }), fiction],
    ["an empty object", file({}), fiction],
    ["fiction blocks in non-fiction", file(doc(para("x"), { type: "sceneBreak" }, { type: "verse", content: [para("v")] })), nonfiction],
    ["an unknown attribute that is null", file(doc({ type: "paragraph", attrs: { lineSpacing: null, sceneId: "s1" }, content: [text("x")] })), fiction],
    ["nested columns (unwrapped)", file(doc({ type: "columns", content: [para("a"), { type: "columns", content: [para("b")] }] })), nonfiction],
  ])("opens %s", (_name, f, schema) => {
    expect(sceneProblem(f, schema)).toBeNull();
  });
});

describe("schemas", () => {
  it("picks the fiction schema for fiction and picture books", () => {
    expect([schemaKindFor("fiction"), schemaKindFor("children"), schemaKindFor(undefined), schemaKindFor("nonfiction")]).toEqual(["fiction", "fiction", "fiction", "nonfiction"]);
    expect(fiction.nodes.heading.spec.attrs?.level).toBeDefined();
    expect(fiction.nodes.table).toBeUndefined();
    expect(nonfiction.nodes.table && nonfiction.nodes.callout && nonfiction.nodes.equation && nonfiction.nodes.footnote).toBeTruthy();
  });

  it("leaves attributes at their default out when writing", () => {
    const node = nonfiction.nodeFromJSON(doc({ type: "paragraph", attrs: { sceneId: "s1", textAlign: "center" }, content: [text("x", [{ type: "note", attrs: { noteId: "n1" } }, { type: "bold" }])] }, { type: "callout", content: [para("y")] }));
    expect(cleanDoc(node.toJSON(), nonfiction)).toEqual(
      doc(
        { type: "paragraph", attrs: { sceneId: "s1", textAlign: "center" }, content: [text("x", [{ type: "bold" }, { type: "note", attrs: { noteId: "n1" } }])] },
        { type: "callout", content: [para("y")] },
      ),
    );
  });

  it("gives non-fiction sub-headings without a section id a new one", () => {
    const d = normalizeDoc(doc({ type: "heading", attrs: { level: 1 } }, { type: "heading", attrs: { level: 2 } }, { type: "heading", attrs: { level: 3, sectionId: "keep" } }), nonfiction);
    expect(d.content![0].attrs?.sectionId).toBeUndefined();
    expect(d.content![1].attrs?.sectionId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4/);
    expect(d.content![2].attrs?.sectionId).toBe("keep");
  });

  it("keeps every attribute through HTML (copy and paste inside the app)", () => {
    const d = doc({ type: "verse", attrs: { kind: "song", place: "centre", italic: true, title: "Ballad", revaro: "Anon", sceneId: "s1" }, content: [{ type: "paragraph", attrs: { inset: 2, sender: "Ann" }, content: [text("la")] }] });
    const dom = document.createElement("div");
    dom.appendChild(DOMSerializer.fromSchema(fiction).serializeFragment(fiction.nodeFromJSON(d).content));
    const back = DOMParser.fromSchema(fiction).parse(dom);
    expect(cleanDoc(back.toJSON(), fiction)).toEqual(d);
  });
});

describe("mark styles", () => {
  const spanOf = (mark: NonNullable<DocNode["marks"]>[number]) => {
    const dom = document.createElement("div");
    dom.appendChild(DOMSerializer.fromSchema(nonfiction).serializeFragment(nonfiction.nodeFromJSON(doc({ type: "paragraph", content: [text("x", [mark])] })).content));
    return dom.querySelector("span")!;
  };
  it.each([
    [{ type: "textColor", attrs: { color: "#a1b2c3" } }, "color", "rgb(161, 178, 195)"],
    [{ type: "textColor", attrs: { color: "red; background: url(x)" } }, "background", ""],
    [{ type: "highlight", attrs: { color: "#ffff00" } }, "backgroundColor", "rgb(255, 255, 0)"],
    [{ type: "textFont", attrs: { font: "Garamond" } }, "fontFamily", '"vernaco-page-Garamond"'],
    [{ type: "textFont", attrs: { font: 'x"; color: red' } }, "color", ""],
    [{ type: "textSize", attrs: { size: 14.5 } }, "fontSize", "14.5pt"],
    [{ type: "textSize", attrs: { size: 400 } }, "fontSize", ""],
  ] as const)("%j: %s is %j", (mark, prop, value) => {
    expect(spanOf(mark).style[prop]).toBe(value);
  });
});

describe("curlyQuote", () => {
  it.each([
    [null, '"', "\u201c"],
    [" ", '"', "\u201c"],
    ["(", '"', "\u201c"],
    ["\u2014", '"', "\u201c"],
    ["\u2018", '"', "\u201c"],
    ["d", '"', "\u201d"],
    [",", '"', "\u201d"],
    [null, "'", "\u2018"],
    [" ", "'", "\u2018"],
    ["t", "'", "\u2019"],
    ["\u201c", "'", "\u2018"],
  ] as const)("after %j, %s becomes %s", (before, q, out) => {
    expect(curlyQuote(before, q)).toBe(out);
  });
});

describe("the cleaned form of an editor document", () => {
  it("is the whole document's cleaned form, reusing blocks unchanged since the last save", () => {
    const json: DocNode = {
      type: "doc",
      content: [
        { type: "chapterTitle", content: [text("One")] },
        { type: "paragraph", attrs: { sceneId: "s1", textAlign: "center" }, content: [text("Bold", [{ type: "bold" }]), text(" words")] },
        { type: "sceneBreak", attrs: { sceneId: "s2", auto: true } },
        para("Second scene", "s2"),
      ],
    };
    let doc = nonfiction.nodeFromJSON(json);
    const first = cleanEditorDoc(doc, nonfiction);
    expect(first).toEqual(cleanDoc(doc.toJSON() as DocNode, nonfiction));

    // One word typed in the last block: the others are the very objects of the last save.
    const end = doc.content.size - 1;
    doc = doc.replace(end, end, new Slice(Fragment.from(nonfiction.text("!")), 0, 0));
    const second = cleanEditorDoc(doc, nonfiction);
    expect(second).toEqual(cleanDoc(doc.toJSON() as DocNode, nonfiction));
    expect(second.content![1]).toBe(first.content![1]);
    expect(second.content![3]).not.toBe(first.content![3]);
    expect(JSON.stringify(second.content![3])).toContain("Second scene!");
    // What is kept cannot be changed by whoever reads it.
    expect(Object.isFrozen(second.content![1].attrs)).toBe(true);
    expect(() => {
      (second.content![1].attrs as Record<string, unknown>).sceneId = "other";
    }).toThrow();
  });
});
