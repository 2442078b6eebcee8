// Letters, text messages, verse and chapter openers: the rules on real editor states, the
// block toolbar for people who may and may not change the book's looks, and the export model.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Editor, type JSONContent } from "@tiptap/core";
import { UndoRedo } from "@tiptap/extensions";
import { TextSelection } from "@tiptap/pm/state";
import { schemaExtensions } from "../src/document/schema";
import { SetApartKeys, promptFor, setStanzaName, stanzaNameAt, toMessages } from "../src/features/editor/setApartEdit";
import { ordinaryText, TOOLS, usable } from "../src/features/editor/tools";
import type { ToolContext } from "../src/features/editor/toolTypes";
import { ONLY_OWNERS, canChangeLooks, passageLooks, withPassages } from "../src/document/setApart";
import { exportOpener, openerLookOf, openersOf, withOpener, withOpenerLook, DEFAULT_OPENER_LOOK } from "../src/document/chapterOpener";
import { SetApartBar } from "../src/features/editor/SetApartBar";
import { ChapterOpener } from "../src/features/editor/ChapterOpener";
import { useNotices } from "../src/stores/notices";
import { failReply, installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";
import { buildExportModel } from "../src/features/export/model";
import type { Block } from "../src/features/export/blocks";
import { readBookMatter } from "../src/document/bookMatter";
import type { DocNode } from "../src/bridge/commands";
import { chapterItems } from "../src/features/audiobook/items";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const para = (text: string, attrs?: Record<string, unknown>): JSONContent => ({ type: "paragraph", ...(attrs ? { attrs } : {}), ...(text ? { content: [{ type: "text", text }] } : {}) });

const docOf = (ed: Editor) => ed.getJSON() as unknown as DocNode;
let editors: Editor[] = [];
function editorOf(content: JSONContent[]): Editor {
  const ed = new Editor({ extensions: [...schemaExtensions("fiction"), UndoRedo, SetApartKeys], content: { type: "doc", content } });
  editors.push(ed);
  return ed;
}
afterEach(() => {
  for (const e of editors) e.destroy();
  editors = [];
  useNotices.setState({ notices: [] });
});

const selectAll = (ed: Editor) => ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, 1, ed.state.doc.content.size - 1)));
/** Puts the cursor at the end of the text of the block's line `line` (top-level block `block`). */
function cursorAtEnd(ed: Editor, block: number, line: number) {
  let pos = 0;
  for (let i = 0; i < block; i++) pos += ed.state.doc.child(i).nodeSize;
  const b = ed.state.doc.child(block);
  pos += 1;
  for (let i = 0; i < line; i++) pos += b.child(i).nodeSize;
  pos += 1 + b.child(line).content.size;
  ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, pos)));
}
function press(ed: Editor, key: string, shift = false) {
  const event = new KeyboardEvent("keydown", { key, shiftKey: shift, bubbles: true });
  return ed.view.someProp("handleKeyDown", (f) => f(ed.view, event)) ?? false;
}
/** The lines of the first block as [side, sender, text] (photo appended when set). */
const lines = (ed: Editor, block = 0) =>
  (docOf(ed).content![block].content ?? []).map((p) => {
    const a = p.attrs ?? {};
    const side = a.textAlign === "right" ? "me" : a.textAlign === "center" ? "note" : "them";
    return [side, a.sender ?? null, (p.content ?? []).map((t) => t.text).join(""), ...(a.photo ? [a.photo] : [])];
  });

describe("turning paragraphs into messages", () => {
  it.each([
    {
      name: "Ruth, me, Ruth: Ruth's lines on the left with her name taken out, the middle on the right without a name",
      input: ["Ruth: Are you coming?", "me: On my way", "Ruth: Hurry"],
      out: [["them", "Ruth", "Are you coming?"], ["me", null, "On my way"], ["them", "Ruth", "Hurry"]],
    },
    {
      name: "without any me, the first name goes left and the second right",
      input: ["Tom: Hi", "Ruth: Hello", "Tom: Lunch?"],
      out: [["them", "Tom", "Hi"], ["me", "Ruth", "Hello"], ["them", "Tom", "Lunch?"]],
    },
    {
      name: "I in any case is the user's character; a third name goes left when someone is me",
      input: ["i: Hello", "Ann Marie: Hey", "Jo: Hi all"],
      out: [["me", null, "Hello"], ["them", "Ann Marie", "Hey"], ["them", "Jo", "Hi all"]],
    },
    {
      name: "lines without a name take the side opposite the line before, the first going left",
      input: ["Where are you", "Outside", "Ruth: ok"],
      out: [["them", null, "Where are you"], ["me", null, "Outside"], ["them", "Ruth", "ok"]],
    },
    {
      name: "more than three words, a digit or no space after the colon is no name",
      input: ["The man in black: hi", "R2: beep", "Time:10pm"],
      out: [["them", null, "The man in black: hi"], ["me", null, "R2: beep"], ["them", null, "Time:10pm"]],
    },
  ])("$name", ({ input, out }) => {
    const ed = editorOf(input.map((t) => para(t)));
    selectAll(ed);
    toMessages(ed);
    const doc = docOf(ed).content!;
    expect(doc).toHaveLength(1);
    expect(doc[0]).toMatchObject({ type: "passage", attrs: { kind: "texts" } });
    expect(lines(ed)).toEqual(out);
  });

  it("an empty place gets a new exchange of two empty messages, left then right", () => {
    const ed = editorOf([para("")]);
    toMessages(ed);
    expect(lines(ed)).toEqual([["them", null, ""], ["me", null, ""]]);
    const block = ed.state.doc.child(0);
    expect([promptFor(block, 0), promptFor(block, 1)]).toEqual(["Their message", "Your reply"]);
  });
});

describe("keys in messages, letters and verse", () => {
  const exchange = (): JSONContent => ({
    type: "passage",
    attrs: { kind: "texts" },
    content: [para("Hi", { sender: "Tom" }), para("Hello", { textAlign: "right", sender: "Ruth" }), para("Lunch?", { sender: "Tom" })],
  });

  it("Enter at the end of a message starts one on the other side, from that side's last sender", () => {
    const ed = editorOf([exchange()]);
    cursorAtEnd(ed, 0, 2);
    expect(press(ed, "Enter")).toBe(true);
    ed.commands.insertContent("Sure");
    expect(lines(ed)[3]).toEqual(["me", "Ruth", "Sure"]);
    // An empty message: Enter is the usual one, which leaves the exchange.
    cursorAtEnd(ed, 0, 3);
    press(ed, "Enter");
    press(ed, "Enter");
    expect(docOf(ed).content!.map((b) => b.type)).toEqual(["passage", "paragraph"]);
  });

  it("Tab and Shift+Tab swap a message's side; a note stays where it is", () => {
    const ed = editorOf([{ ...exchange(), content: [...exchange().content!, para("10:42", { textAlign: "center" })] }]);
    cursorAtEnd(ed, 0, 2);
    expect(press(ed, "Tab")).toBe(true);
    expect(lines(ed)[2]).toEqual(["me", "Ruth", "Lunch?"]);
    press(ed, "Tab", true);
    expect(lines(ed)[2]).toEqual(["them", "Tom", "Lunch?"]);
    cursorAtEnd(ed, 0, 3);
    expect(press(ed, "Tab")).toBe(true);
    expect(lines(ed)[3]).toEqual(["note", null, "10:42"]);
  });

  it("Backspace in an empty message with a picture takes the picture away", () => {
    const ed = editorOf([{ type: "passage", attrs: { kind: "texts" }, content: [para("Look", { sender: "Tom" }), para("", { textAlign: "right", photo: "images/cat.png" })] }]);
    expect(promptFor(ed.state.doc.child(0), 1)).toBe("A caption, if you like");
    cursorAtEnd(ed, 0, 1);
    expect(press(ed, "Backspace")).toBe(true);
    expect(lines(ed)[1]).toEqual(["me", null, ""]);
  });

  it("Enter after a letter's greeting moves into the empty line below instead of adding one", () => {
    const ed = editorOf([{ type: "passage", attrs: { kind: "letter" }, content: [para("Dear Ruth,"), para(""), para("", { textAlign: "right" })] }]);
    const block = () => ed.state.doc.child(0);
    expect([promptFor(block(), 1), promptFor(block(), 2)]).toEqual(["Your message", "Sign-off, such as “Yours, Tom”"]);
    cursorAtEnd(ed, 0, 0);
    expect(press(ed, "Enter")).toBe(true);
    expect(block().childCount).toBe(3);
    expect(ed.state.selection.$from.index(1)).toBe(1);
  });

  it("Tab moves a verse line in a step, Shift+Tab back, between 0 and 8", () => {
    const ed = editorOf([{ type: "verse", attrs: { kind: "poem" }, content: [para("Roses"), para("are red")] }]);
    cursorAtEnd(ed, 0, 1);
    for (let i = 0; i < 10; i++) press(ed, "Tab");
    expect(ed.state.doc.child(0).child(1).attrs.inset).toBe(8);
    for (let i = 0; i < 10; i++) press(ed, "Tab", true);
    expect(ed.state.doc.child(0).child(1).attrs.inset).toBeNull();
  });
});

describe("stanza names and the chapter opener tool", () => {
  it("a stanza's name goes on its first line: a named line or the first after an empty one", () => {
    const ed = editorOf([{ type: "verse", attrs: { kind: "song" }, content: [para("One"), para("Two"), para(""), para("Three"), para("Four"), para("Five", { section: "Bridge" }), para("Six")] }]);
    cursorAtEnd(ed, 0, 4);
    setStanzaName(ed, "Chorus");
    cursorAtEnd(ed, 0, 6);
    expect(stanzaNameAt(ed.state)).toBe("Bridge");
    setStanzaName(ed, null);
    cursorAtEnd(ed, 0, 1);
    setStanzaName(ed, "  Verse 1 ");
    expect(ed.state.doc.child(0).content.content.map((l) => l.attrs.section)).toEqual(["Verse 1", null, null, "Chorus", null, null, null]);
  });

  it.each([
    [true, true, null],
    [false, false, "Open the chapter at its start to add this"],
  ])("at the chapter's start %s: usable %s", (atStart, can, why) => {
    const tool = TOOLS.find((t) => t.id === "opener")!;
    let opened = 0;
    const ctx: ToolContext = { editor: editorOf([para("x")]), kind: "fiction", readOnly: false, openHistory: () => undefined, openPicker: () => undefined, opener: { atStart, open: () => opened++ } };
    expect(usable(tool, ctx)).toBe(can);
    expect(tool.blocked!(ctx)).toBe(why);
    if (can) tool.run(ctx);
    expect(opened).toBe(can ? 1 : 0);
  });
});

describe("another look for messages", () => {
  it.each([
    ["letter", "Letter or note"],
    ["apart", "Set apart"],
  ])("%s keeps who said what in the words, and a taken-out picture comes back with Undo", (kind) => {
    const ed = editorOf([
      { type: "passage", attrs: { kind: "texts" }, content: [para("Hi", { sender: "Tom" }), para("9:40", { textAlign: "center" }), para("On my way", { textAlign: "right", photo: "images/road.png" }), para("See you", { sender: "Ruth" })] },
    ]);
    cursorAtEnd(ed, 0, 1);
    const tool = TOOLS.find((t) => t.id === kind)!;
    const ctx: ToolContext = { editor: ed, kind: "fiction", readOnly: false, openHistory: () => undefined, openPicker: () => undefined };
    expect(usable(tool, ctx)).toBe(true);
    tool.run(ctx);
    const block = docOf(ed).content![0];
    expect([block.type, block.attrs?.kind]).toEqual(["passage", kind]);
    expect(block.content!.map((p) => [p.attrs?.sender ?? null, p.attrs?.photo ?? null, p.attrs?.textAlign ?? null, (p.content ?? []).map((t) => t.text).join("")])).toEqual([
      [null, null, null, "Tom: Hi"],
      [null, null, null, "9:40"],
      [null, null, null, "Me: On my way"],
      [null, null, null, "Ruth: See you"],
    ]);
    const notice = useNotices.getState().notices.at(-1)!;
    expect(notice.title).toBe("Pictures taken out");
    notice.action!.run();
    expect(docOf(ed).content![0].attrs?.kind).toBe("texts");
    expect(lines(ed)).toEqual([
      ["them", "Tom", "Hi"],
      ["note", null, "9:40"],
      ["me", null, "On my way", "images/road.png"],
      ["them", "Ruth", "See you"],
    ]);
  });

  it("a letter set apart keeps its lines as they are", () => {
    const ed = editorOf([{ type: "passage", attrs: { kind: "letter" }, content: [para("Dear Ann,"), para("Yours, Tom", { textAlign: "right" })] }]);
    cursorAtEnd(ed, 0, 0);
    TOOLS.find((t) => t.id === "apart")!.run({ editor: ed, kind: "fiction", readOnly: false, openHistory: () => undefined, openPicker: () => undefined });
    expect(docOf(ed).content![0].attrs?.kind).toBe("apart");
    expect(docOf(ed).content![0].content!.map((p) => [p.attrs?.textAlign ?? null, p.content![0].text])).toEqual([
      [null, "Dear Ann,"],
      ["right", "Yours, Tom"],
    ]);
  });
});

describe("Ordinary text", () => {
  it("messages get their senders' names in front; taken-out pictures come back with Undo", () => {
    const ed = editorOf([{ type: "passage", attrs: { kind: "texts" }, content: [para("Hi", { sender: "Tom" }), para("On my way", { textAlign: "right", photo: "images/road.png" }), para("", { sender: "Tom" })] }]);
    cursorAtEnd(ed, 0, 0);
    ordinaryText(ed);
    expect(docOf(ed).content!.map((p) => [p.type, p.attrs?.textAlign ?? null, p.attrs?.photo ?? null, (p.content ?? []).map((t) => t.text).join("")])).toEqual([
      ["paragraph", null, null, "Tom: Hi"],
      ["paragraph", null, null, "Me: On my way"],
      ["paragraph", null, null, ""],
    ]);
    const notice = useNotices.getState().notices.at(-1)!;
    expect([notice.title, notice.body]).toEqual(["Pictures taken out", "Ordinary text can’t hold a message’s pictures."]);
    notice.action!.run();
    expect(lines(ed)[1]).toEqual(["me", null, "On my way", "images/road.png"]);
  });

  it("a song loses its title and author with a notice; stanza names and insets go with it", () => {
    const ed = editorOf([{ type: "verse", attrs: { kind: "song", title: "Tide", revaro: "— Ann" }, content: [para("Come in", { section: "Chorus", inset: 2 })] }]);
    cursorAtEnd(ed, 0, 0);
    ordinaryText(ed);
    expect(docOf(ed).content).toEqual([{ type: "paragraph", attrs: expect.objectContaining({ section: null, inset: null }), content: [{ type: "text", text: "Come in" }] }]);
    expect(useNotices.getState().notices.at(-1)).toMatchObject({ title: "Title and names taken out", body: "Ordinary text can’t hold them." });
  });
});

describe("book-wide settings", () => {
  it.each([
    [undefined, true],
    ["owner", true],
    ["cowriter", true],
    ["editor", false],
    ["commenter", false],
    ["viewer", false],
    ["someone", false],
  ])("role %s may change the looks: %s", (role, may) => expect(canChangeLooks(role)).toBe(may));

  it("reads defaults, drops values of the wrong kind and removes openers without words", () => {
    expect(passageLooks({ passages: { letter: "hand", font: "bad font!", texts: "x", textColours: "green", textNames: "below" } })).toEqual({ letter: "hand", font: "caveat", texts: "bubbles", textColours: "green", textNames: "below" });
    let doc = withPassages({ numbering: "decimal" }, { texts: "plain" });
    expect(doc).toMatchObject({ numbering: "decimal", passages: { texts: "plain", letter: "plain" } });
    doc = withOpener(doc, "c1", { line: "Summer, 1969", quote: "", source: "" });
    doc = withOpener(doc, "c2", { line: " ", quote: "", source: "Anon" });
    expect(Object.keys(openersOf(doc))).toEqual(["c1"]);
    expect(Object.keys(doc.openers as object)).toEqual(["c1"]);
    doc = withOpenerLook(doc, "quote", { bold: true, align: "right" });
    expect(openerLookOf(doc)).toEqual({ line: DEFAULT_OPENER_LOOK.line, quote: { ...DEFAULT_OPENER_LOOK.quote, bold: true, align: "right" } });
  });

  it.each([
    { name: "an opener whose quotation is empty drops its source", entry: { line: " Summer ", quote: " \n ", source: "— Anon" }, out: { line: "Summer" } },
    { name: "quoted lines are trimmed and the source loses its dash", entry: { line: "", quote: " The sea \n\n remembers ", source: "– Ann Lee" }, out: { quote: ["The sea", "remembers"], source: "Ann Lee" } },
    { name: "neither line nor quotation gives nothing", entry: { line: "", quote: "", source: "Anon" }, out: null },
  ])("$name", ({ entry, out }) => {
    const o = exportOpener(entry, DEFAULT_OPENER_LOOK, false);
    if (out === null) expect(o).toBeNull();
    else expect(o).toEqual({ ...out, look: DEFAULT_OPENER_LOOK });
  });
});

describe("the block toolbar and the opener for someone who may not change the looks", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  it.each([
    { who: "an owner", canChange: true },
    { who: "a viewer", canChange: false },
  ])("$who sees the book's looks; only an owner or co-writer can change them", async ({ canChange }) => {
    const ed = editorOf([{ type: "passage", attrs: { kind: "texts" }, content: [para("Hi", { sender: "Tom" })] }]);
    cursorAtEnd(ed, 0, 0);
    const changes: unknown[] = [];
    const document_ = { passages: { texts: "plain", textColours: "purple" }, openers: { c1: { line: "Summer", quote: "", source: "" } }, openerLook: { line: { bold: true } } };
    await act(async () =>
      root.render(
        <>
          <SetApartBar editor={ed} folderName="b" document={document_} canChangeLooks={canChange} readOnly={!canChange} onLooks={(c) => changes.push(c)} />
          <ChapterOpener chapterId="c1" document={document_} canChange={canChange} onChange={(e) => changes.push(e)} onLook={(p, c) => changes.push([p, c])} />
        </>,
      ),
    );
    const q = (id: string) => host.querySelector<HTMLButtonElement>(`[data-testid=${id}]`)!;
    // The looks show as they are either way.
    expect(q("texts-look-plain").getAttribute("aria-pressed")).toBe("true");
    expect(q("texts-colour-purple").getAttribute("aria-pressed")).toBe("true");
    expect(q("opener-line-bold").getAttribute("aria-pressed")).toBe("true");
    expect(host.querySelector<HTMLInputElement>("[data-testid=opener-line]")!.value).toBe("Summer");
    for (const id of ["texts-look-bubbles", "texts-colour-green", "opener-line-caps"]) {
      expect(q(id).disabled).toBe(!canChange);
      if (!canChange) expect(q(id).title).toBe(ONLY_OWNERS);
    }
    expect(host.querySelector<HTMLInputElement>("[data-testid=opener-line]")!.readOnly).toBe(!canChange);
    await act(async () => q("texts-look-bubbles").click());
    await act(async () => q("opener-line-caps").click());
    expect(changes).toEqual(canChange ? [{ texts: "bubbles" }, ["line", { caps: true }]] : []);
  });
});

describe("pictures in messages", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
    removeFakeShell();
  });

  it.each([
    { name: "a PNG is stored in the book and becomes the message's picture", type: "image/png", reply: () => jsonReply("images/m1.png"), photo: "images/m1.png", notice: null },
    { name: "a failed store says so and leaves the message as it was", type: "image/png", reply: () => failReply("The disk is full."), photo: null, notice: "That picture couldn't be added" },
    { name: "a picture of another type is not sent", type: "image/bmp", reply: () => jsonReply("images/x.bmp"), photo: null, notice: "That picture couldn't be added" },
  ])("$name", async ({ type, reply, photo, notice }) => {
    const shell = installFakeShell((r) => (r.cmd === "import_manuscript_image_bytes" ? reply() : failReply("no")));
    const ed = editorOf([{ type: "passage", attrs: { kind: "texts" }, content: [para("Look", { sender: "Tom" })] }]);
    cursorAtEnd(ed, 0, 0);
    await act(async () => root.render(<SetApartBar editor={ed} folderName="book-1" document={{}} canChangeLooks readOnly={false} onLooks={() => undefined} />));
    expect(host.querySelector("[data-testid=message-picture]")!.textContent).toBe("Picture");
    const input = host.querySelector<HTMLInputElement>("[data-testid=message-picture-file]")!;
    const file = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], "m.png", { type });
    // This test DOM's files cannot read themselves; the web view's can.
    if (!file.arrayBuffer) Object.defineProperty(file, "arrayBuffer", { value: async () => new Uint8Array([0x89, 0x50, 0x4e, 0x47]).buffer });
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    await act(async () => {
      input.dispatchEvent(new Event("change", { bubbles: true }));
      for (let i = 0; i < 500 && !ed.state.doc.child(0).child(0).attrs.photo && !useNotices.getState().notices.length; i++) await new Promise((r) => setTimeout(r, 10));
    });
    expect(ed.state.doc.child(0).child(0).attrs.photo).toBe(photo);
    expect(useNotices.getState().notices.at(-1)?.title ?? null).toBe(notice);
    expect(shell.received.filter((r) => r.cmd === "import_manuscript_image_bytes")).toHaveLength(type === "image/png" ? 1 : 0);
    if (photo) expect(host.querySelector("[data-testid=message-picture]")!.textContent).toBe("Change picture");
  });
});

describe("the export model", () => {
  const manifest = (document: unknown) => ({ id: "b", title: "Letters", bookType: "fiction", document, structure: [{ id: "c1", title: "One", scenes: [{ id: "s1", title: "" }] }] });
  const scene = {
    type: "doc",
    content: [
      para("Before."),
      { type: "passage", attrs: { kind: "texts" }, content: [para("Hi", { sender: "Tom" }), para("Again", { sender: "Tom" }), para("Hello", { textAlign: "right" }), para("9:15", { textAlign: "center", sender: "x" })] },
      { type: "passage", attrs: { kind: "letter", place: "indent" }, content: [para("Dear Ruth,"), para("Yours, Tom", { textAlign: "right" })] },
      { type: "verse", attrs: { kind: "song", title: "Tide", revaro: "— Ann" }, content: [para("Come in", { section: "Chorus" }), para("come in", { inset: 2 }), para(""), para("Go out"), para("Bridge line", { section: "Bridge" })] },
    ],
  };
  const build = (document: unknown, purpose: "publish" | "submission" = "publish") =>
    buildExportModel({ manifest: manifest(document), scenes: new Map([["s1", scene]]), matter: readBookMatter(null), purpose, pictures: new Map(), year: 2026 });
  const kinds = (blocks: Block[]) => blocks.map((b) => b.kind);

  it("carries messages with their sides and names, letters with look and place, verse in stanzas, and the opener", () => {
    const m = build({ passages: { letter: "hand", font: "dancing-script", textNames: "below", textColours: "green" }, openers: { c1: { line: "", quote: "", source: "Anon" } } });
    const c = m.chapters[0];
    expect(c.opener).toBeUndefined();
    expect(kinds(c.blocks)).toEqual(["paragraph", "messages", "letter", "verse"]);
    const msgs = c.blocks[1] as Extract<Block, { kind: "messages" }>;
    expect(msgs).toMatchObject({ look: "bubbles", names: "below", mine: { ground: "#1c7442", ink: "#ffffff" }, font: "source-sans" });
    expect(msgs.messages.map((x) => [x.side, x.sender, x.showName])).toEqual([["them", "Tom", false], ["them", "Tom", true], ["me", null, false], ["note", null, false]]);
    expect(c.blocks[2]).toMatchObject({ kind: "letter", look: "hand", font: "dancing-script", place: "indent", lines: [{ runs: [{ text: "Dear Ruth," }] }, { align: "right" }] });
    const verse = c.blocks[3] as Extract<Block, { kind: "verse" }>;
    expect([verse.song, verse.title, verse.author, verse.place]).toEqual([true, "Tide", "Ann", "indent"]);
    expect(verse.stanzas.map((s) => [s.name, s.lines.map((l) => [l.runs.map((r) => r.text).join(""), l.inset])])).toEqual([
      ["Chorus", [["Come in", 0], ["come in", 2]]],
      [null, [["Go out", 0]]],
      ["Bridge", [["Bridge line", 0]]],
    ]);
  });

  it("an audiobook still says every line of messages, letters and verse", () => {
    const said = chapterItems(build({}).chapters[0], 0, null)
      .filter((i) => i.type === "speech")
      .map((i) => (i as { text: string }).text);
    expect(said).toEqual(expect.arrayContaining(["Tom: Hi", "Again", "Hello", "9:15", "Dear Ruth,", "Yours, Tom", "Tide", "come in", "Bridge line", "Ann"]));
  });

    it("a submission sets messages, letters and openers plainly", () => {
    const m = build({ passages: { letter: "italic" }, openers: { c1: { line: "Summer", quote: "A line", source: "Anon" } }, openerLook: { line: { bold: true, shade: "grey" } } }, "submission");
    const c = m.chapters[0];
    expect(c.blocks.find((b) => b.kind === "messages")).toMatchObject({ look: "plain" });
    expect(c.blocks.find((b) => b.kind === "letter")).toMatchObject({ look: "plain" });
    expect(c.opener?.look.line).toEqual({ italic: false, bold: false, caps: false, shade: "black", size: "usual" });
    expect(c.opener?.look.quote.italic).toBe(false);
    expect(m.deliveredFonts).toEqual([]);
  });
});

describe("typing in the chapter opener", () => {
  let host: HTMLDivElement;
  let root: Root;
  let record: Record<string, unknown>;
  let chapter: string;
  // Writes the way the editor does: the book's record changes, and the opener is drawn with it next.
  const draw = () =>
    act(async () =>
      root.render(<ChapterOpener chapterId={chapter} document={record} canChange={true} onChange={(e, id) => void (record = withOpener(record, id, e))} onLook={() => undefined} />),
    );
  const field = (id: string) => host.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[data-testid=${id}]`)!;
  async function type(id: string, value: string) {
    const el = field(id);
    await act(async () => {
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!.call(el, value);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  const leave = (id: string) => act(async () => field(id).dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  beforeEach(() => {
    host = document.createElement("div");
    document.body.appendChild(host);
    root = createRoot(host);
    record = {};
    chapter = "c1";
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  it("keeps a source typed before the quote, and stores it with the quote", async () => {
    await draw();
    await type("opener-source", "- Old saying");
    await leave("opener-source");
    await draw();
    expect(field("opener-source").value).toBe("- Old saying");
    await type("opener-quote", "Waste not.");
    await leave("opener-quote");
    await draw();
    expect(openersOf(record).c1).toEqual({ line: "", quote: "Waste not.", source: "- Old saying" });
    expect([field("opener-quote").value, field("opener-source").value]).toEqual(["Waste not.", "- Old saying"]);
  });

  it("shows another chapter's opener, and what someone else stored, but writes what was typed to its own chapter", async () => {
    record = withOpener(withOpener({}, "c1", { line: "One", quote: "", source: "" }), "c2", { line: "Two", quote: "", source: "" });
    await draw();
    await type("opener-line", "One, changed");
    chapter = "c2";
    await draw();
    expect(field("opener-line").value).toBe("Two");
    await type("opener-line", "Two, changed");
    await leave("opener-line");
    expect([openersOf(record).c1?.line, openersOf(record).c2?.line]).toEqual(["One, changed", "Two, changed"]);
    record = withOpener(record, "c2", { line: "From elsewhere", quote: "", source: "" });
    await draw();
    expect(field("opener-line").value).toBe("From elsewhere");
  });
});
