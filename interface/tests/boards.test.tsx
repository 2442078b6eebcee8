// The planning boards' rules (drops, column removal, templates, filters, cards sent from a canvas),
// the to-do rules (overdue, filters, order, home card sources, board order) and the home card,
// which reads nothing while no source is chosen.
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { createTestRoot } from "./roots";
import type { BeatCard, BoardColumn, TodoBoard, TodoItem } from "../src/bridge/commands";
import {
  UNASSIGNED,
  applyTemplate,
  beatsFromCanvas,
  cardsByColumn,
  columnDeletedBody,
  deleteColumn,
  filterCards,
  moveCard,
  moveCards,
  newBeat,
  restoreRows,
} from "../src/features/boards/boardModel";
import { ARGUMENT_TEMPLATES, BEAT_TEMPLATES } from "../src/features/boards/templates";
import { boardTemplatesOf, templateFromBoard } from "../src/features/boards/customTemplates";
import { normaliseCustomTemplates } from "../src/features/templates/customTemplates";
import { cardSourceLabel, cardTodos, isOverdue, passes, reorderBoards, shownSummary, keptSummary, sortBoards, sortTodos, newTodo } from "../src/features/todos/todoModel";
import { fieldKey, newNote } from "../src/features/notes/notesModel";
import { CanvasHistory, UNDO_STEPS, alignGuides, canvasFromTemplate, canvasSettings, readCanvasTemplate, templateFromCanvas, canvasColour, canvasText, cardParts, clearSpot, copyChosen, frameAround, inFrame, newCanvas, newCard, normaliseFreeform, pasteClip, type Canvas, type CanvasCard } from "../src/features/canvas/freeformModel";
import { keepUnchanged } from "../src/features/canvas/keepNodes";
import { TodoCard } from "../src/features/todos/TodoCard";
import { installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const COLS: BoardColumn[] = [
  { id: "a", title: "Act I" },
  { id: "b", title: "Act II" },
];

function beat(id: string, columnId: string | null, boardOrder: number, timelineOrder = 0): BeatCard {
  return { ...newBeat(columnId, boardOrder, timelineOrder, id), id, createdAt: "2026-01-01T00:00:00Z" };
}

const board = () => [beat("a0", "a", 0), beat("a1", "a", 1), beat("a2", "a", 2), beat("b0", "b", 0), beat("u0", null, 0), beat("gone", "deleted-column", 0)];
const order = (cards: BeatCard[]) => [...cardsByColumn(cards, COLS)].map(([k, l]) => `${k}:${l.map((c) => c.id).join(",")}`);

describe("board drops", () => {
  it.each([
    ["down within a column", "a0", "a", 2, ["a1", "a2", "a0"], ["a0", "a1", "a2"]],
    ["up within a column", "a2", "a", 0, ["a2", "a0", "a1"], ["a0", "a1", "a2"]],
    ["onto its own place", "a1", "a", 1, ["a0", "a1", "a2"], []],
  ])("%s: the column's new order, and rows only for cards that moved", (_n, id, col, at, column, changed) => {
    const { cards, updates } = moveCard(board(), COLS, id, col, at, true);
    expect(cardsByColumn(cards, COLS).get("a")!.map((c) => c.id)).toEqual(column);
    expect(updates.map((u) => u.id).sort()).toEqual(changed);
    for (const u of updates) expect(u).toEqual({ id: u.id, columnId: "a", boardOrder: column.indexOf(u.id), timelineOrder: 0 });
  });

  it("across columns renumbers both and leaves a third alone", () => {
    const { cards, updates } = moveCard(board(), COLS, "a0", "b", 0, true);
    expect(order(cards)).toEqual([`${UNASSIGNED}:gone,u0`, "a:a1,a2", "b:a0,b0"]);
    expect(updates.map((u) => [u.id, u.columnId, u.boardOrder])).toEqual([
      ["a0", "b", 0],
      ["a1", "a", 0],
      ["a2", "a", 1],
      ["b0", "b", 1],
    ]);
  });

  it("a card whose column no longer exists stands in Unassigned and gets a null column when it moves", () => {
    const { updates } = moveCard(board(), COLS, "gone", UNASSIGNED, 5, false);
    expect(updates).toContainEqual({ id: "gone", columnId: null, boardOrder: 1 });
  });

  it("several chosen cards go to the end of a column in their order", () => {
    const { cards } = moveCards(board(), COLS, ["b0", "a1"], UNASSIGNED, true);
    expect(cardsByColumn(cards, COLS).get(UNASSIGNED)!.map((c) => c.id)).toEqual(["gone", "u0", "a1", "b0"]);
    expect(cardsByColumn(cards, COLS).get("a")!.map((c) => [c.id, c.boardOrder])).toEqual([["a0", 0], ["a2", 1]]);
  });
});

describe("removing a column", () => {
  it("moves its cards to the end of Unassigned in their order, and the undo rows put them back", () => {
    const before = board();
    const plan = deleteColumn(before, COLS, "a", true);
    expect(plan.columns.map((c) => c.id)).toEqual(["b"]);
    expect(plan.index).toBe(0);
    expect(plan.moved).toBe(3);
    expect(cardsByColumn(plan.cards, plan.columns).get(UNASSIGNED)!.map((c) => c.id)).toEqual(["gone", "u0", "a0", "a1", "a2"]);
    expect(plan.updates.every((u) => u.columnId === null)).toBe(true);
    expect(columnDeletedBody("Act I", plan.moved)).toBe('"Act I" was removed; 3 cards moved to Unassigned.');
    expect(columnDeletedBody("", 1)).toBe('"Untitled" was removed; 1 card moved to Unassigned.');
    const back = restoreRows(before, plan.cards, true);
    expect(back.map((r) => [r.id, r.columnId, r.boardOrder]).sort()).toEqual([
      ["a0", "a", 0],
      ["a1", "a", 1],
      ["a2", "a", 2],
      ["gone", "deleted-column", 0],
      ["u0", null, 0],
    ].sort());
  });
});

describe("templates", () => {
  it("add new columns after the existing ones and their cards, touching nothing on the board", () => {
    const cards = board();
    const copy = JSON.parse(JSON.stringify(cards));
    const t = BEAT_TEMPLATES.find((x) => x.id === "three-act")!;
    const { columns, added } = applyTemplate(COLS, cards, t, "beats");
    expect(cards).toEqual(copy);
    expect(columns.slice(0, 2)).toEqual(COLS);
    expect(columns.slice(2).map((c) => c.title)).toEqual(["Act I", "Act II", "Act III"]);
    // Same titles as existing columns still get columns of their own.
    expect(new Set(columns.map((c) => c.id)).size).toBe(5);
    expect(added).toHaveLength(t.cards.length);
    const byCol = cardsByColumn(added, columns);
    expect(byCol.get(columns[2].id)!.map((c) => c.boardOrder)).toEqual([0, 1, 2]);
    expect((added as BeatCard[]).map((c) => c.timelineOrder)).toEqual(t.cards.map((_, i) => 1 + i));
  });
});

describe("built-in and custom templates", () => {
  it("offer the twelve beat templates and the four non-fiction ones, each with cards in named columns", () => {
    expect(BEAT_TEMPLATES.map((t) => t.id)).toEqual(["fichtean-curve", "save-the-cat", "seven-point", "heros-journey", "three-act", "freytag", "story-circle", "kishotenketsu", "mystery", "romance", "character-arc", "subplots"]);
    expect(ARGUMENT_TEMPLATES.map((t) => t.name)).toEqual(["Report", "User manual", "Business plan", "Proposal"]);
    for (const t of [...BEAT_TEMPLATES, ...ARGUMENT_TEMPLATES]) {
      expect(t.category && t.summary && t.cards.length, t.id).toBeTruthy();
      for (const c of t.cards) expect(c.title && c.summary && c.column, `${t.id}: ${c.title}`).toBeTruthy();
    }
  });

  it("a board kept as a template brings back its columns (empty ones too) and its cards in order, unassigned ones after the board's own", () => {
    const cols: BoardColumn[] = [...COLS, { id: "c", title: "Empty" }];
    const kept = templateFromBoard("  Mine ", cols, board());
    expect(kept.name).toBe("Mine");
    expect(kept.summary).toBe("3 columns, 6 cards");
    const onto = [beat("z0", null, 0), beat("z1", null, 1)];
    const { columns, added } = applyTemplate([], onto, kept, "beats");
    expect(columns.map((c) => c.title)).toEqual(["Act I", "Act II", "Empty"]);
    const lists = cardsByColumn([...onto, ...added], columns);
    expect([...lists.values()].map((l) => l.map((c) => c.title))).toEqual([["z0", "z1", "gone", "u0"], ["a0", "a1", "a2"], ["b0"], []]);
    // Stored and read back, it is the same template.
    const doc = normaliseCustomTemplates({ board: [JSON.parse(JSON.stringify(kept))] });
    expect(boardTemplatesOf(doc, "beats")).toEqual([{ ...kept, category: "Your templates" }]);
  });

  it("the stored document reads leniently and keeps the lists and keys it does not use", () => {
    expect(normaliseCustomTemplates(null)).toEqual({ schemaVersion: 1, board: [], arguments: [], freeform: [], characters: [] });
    const doc = normaliseCustomTemplates({ schemaVersion: 1, characters: [{ id: "hero" }], arguments: "broken", extra: 7, board: [{ id: "no-cards" }, 3, { id: "ok", name: "", cards: [{ title: "T" }] }] });
    expect(doc.characters).toEqual([{ id: "hero" }]);
    expect(doc.arguments).toEqual([]);
    expect(doc.extra).toBe(7);
    expect(boardTemplatesOf(doc, "beats")).toEqual([{ id: "ok", name: "Untitled template", category: "Your templates", summary: "", cards: [{ title: "T", summary: "", column: "" }] }]);
  });
});

describe("filters and cards sent from a canvas", () => {
  it("searches every word and every chosen tag", () => {
    const cards = [{ ...beat("x", null, 0), title: "The storm", tags: ["weather"] }, { ...beat("y", null, 1), summary: "A storm at sea", tags: [] }];
    expect(filterCards(cards, "storm", []).map((c) => c.id)).toEqual(["x", "y"]);
    expect(filterCards(cards, "storm sea", []).map((c) => c.id)).toEqual(["y"]);
    expect(filterCards(cards, "", ["weather"]).map((c) => c.id)).toEqual(["x"]);
  });

  it("sent cards land in Unassigned after its cards and after every card in the timeline", () => {
    const existing = [beat("u0", null, 3, 7), beat("a0", "a", 9, 2)];
    const sent = beatsFromCanvas(existing, COLS, [{ title: "One", rest: "" }, { title: "", rest: "more" }]);
    expect(sent.map((c) => [c.columnId, c.boardOrder, c.timelineOrder, c.title])).toEqual([
      [null, 4, 8, "One"],
      [null, 5, 9, "Untitled"],
    ]);
  });
});

function todo(id: string, patch: Partial<TodoItem> = {}): TodoItem {
  return { ...newTodo({ title: id })!, id, createdAt: `2026-01-0${id.length}T00:00:00Z`, ...patch };
}

describe("to-dos", () => {
  const today = "2026-03-10";
  it.each([
    ["due yesterday, open", { dueDate: "2026-03-09" }, true],
    ["due yesterday, done", { dueDate: "2026-03-09", done: true }, false],
    ["due today", { dueDate: today }, false],
    ["no date", { dueDate: null }, false],
    ["a date the interface cannot read", { dueDate: "soon" }, false],
  ])("overdue: %s", (_n, patch, overdue) => {
    expect(isOverdue(todo("t", patch as Partial<TodoItem>), today)).toBe(overdue);
  });

  it("filters let done ones through and read dates as local days", () => {
    const list = [todo("late", { dueDate: "2026-03-01" }), todo("now", { dueDate: today }), todo("next", { dueDate: "2026-04-01" }), todo("none"), todo("done", { done: true, dueDate: "2026-01-01" })];
    const ids = (f: Parameters<typeof passes>[1]) => list.filter((t) => passes(t, f, today)).map((t) => t.id);
    expect(ids("overdue")).toEqual(["late", "done"]);
    expect(ids("today")).toEqual(["now", "done"]);
    expect(ids("upcoming")).toEqual(["next", "done"]);
    expect(ids("none")).toEqual(["none", "done"]);
  });

  it("orders dated open ones by date, then undated by creation, then done ones newest change first", () => {
    const list = [
      todo("d1", { done: true, updatedAt: "2026-01-01" }),
      todo("u", {}),
      todo("b", { dueDate: "2026-05-01" }),
      todo("d2", { done: true, updatedAt: "2026-02-01" }),
      todo("a", { dueDate: "2026-04-01" }),
    ];
    expect(sortTodos(list).map((t) => t.id)).toEqual(["a", "b", "u", "d2", "d1"]);
  });

  it.each([
    [{ everything: false, due: false, pinned: false, boards: [] }, [], "off"],
    [{ everything: true, due: false, pinned: false, boards: [] }, ["late", "pin", "onb", "plain"], "everything"],
    [{ everything: false, due: true, pinned: false, boards: [] }, ["late"], "1 source"],
    [{ everything: false, due: false, pinned: true, boards: ["b1"] }, ["pin", "onb"], "2 sources"],
  ])("home card sources %#", (choice, shown, label) => {
    const list = [
      todo("late", { dueDate: "2026-03-01" }),
      todo("pin", { showOnHome: true }),
      todo("onb", { boardId: "b1" }),
      todo("plain"),
      todo("donepin", { showOnHome: true, done: true, dueDate: "2026-03-01" }),
    ];
    expect(cardTodos(list, choice, today).map((t) => t.id).sort()).toEqual([...shown].sort());
    expect(cardSourceLabel(choice)).toBe(label);
  });

  it("boards sort by order then creation, and reordering writes only the boards that moved", () => {
    const b = (id: string, order: number | undefined, createdAt: string): TodoBoard => ({ id, name: id, bookFolder: null, createdAt, order });
    expect(sortBoards([b("c", undefined, "1"), b("b", 1, "2"), b("a", 0, "3")]).map((x) => x.id)).toEqual(["a", "b", "c"]);
    const { boards, changed } = reorderBoards([b("a", 0, "1"), b("c", 2, "3"), b("b", 1, "2")]);
    expect(boards.map((x) => x.order)).toEqual([0, 1, 2]);
    expect(changed.map((x) => x.id)).toEqual(["c", "b"]);
  });

  it("a new to-do needs a title; a checklist marker is hidden when shown and kept when saved", () => {
    expect(newTodo({ title: "   " })).toBeNull();
    expect(newTodo({ title: "  Call  " })!.title).toBe("Call");
    const stored = "Check figures [checklist:book-1]";
    expect(shownSummary(stored)).toBe("Check figures");
    expect(keptSummary(stored, "Check tables")).toBe("Check tables [checklist:book-1]");
    expect(keptSummary("plain", "edited")).toBe("edited");
  });
});

describe("notes", () => {
  it("a book idea starts with its fields keyed from their labels", () => {
    expect(fieldKey("Series name (if applicable)")).toBe("bookidea-series-name-if-applicable");
    expect(fieldKey("Status (idea / outlining / researching...)")).toBe("bookidea-status-idea-outlining-researching");
    expect(fieldKey("Part of a series?")).toBe("bookidea-part-of-a-series");
    const idea = newNote("bookIdea");
    expect(idea.title).toBe("New Book Idea");
    expect(idea.fields.map((f) => f.key)).toEqual(["bookidea-genre", "bookidea-part-of-a-series", "bookidea-series-name-if-applicable", "bookidea-one-line-premise", "bookidea-status-idea-outlining-researching"]);
    expect(newNote("general")).toMatchObject({ title: "New Note", fields: [] });
  });
});

describe("home to-do card", () => {
  afterEach(() => {
    removeFakeShell();
    localStorage.clear();
  });

  async function mountCard() {
    const host = document.createElement("div");
    document.body.appendChild(host);
    const root = createTestRoot(host);
    await act(async () => root.render(<TodoCard />));
    for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
    return { host, done: async () => (await act(async () => root.unmount()), host.remove()) };
  }

  it("with every source off shows nothing and reads no list", async () => {
    const shell = installFakeShell(() => jsonReply([todo("t", { dueDate: "2000-01-01" })]));
    const { host, done } = await mountCard();
    expect(host.querySelector('[data-testid="home-todo-card"]')).toBeNull();
    expect(shell.received.map((r) => r.cmd)).toEqual([]);
    await done();
  });

  it("shows at most four rows and the rest as more", async () => {
    localStorage.setItem("tamsu:todo-card-v2", JSON.stringify({ everything: true, due: false, pinned: false, boards: [] }));
    const shell = installFakeShell(() => jsonReply(["a", "bb", "ccc", "dddd", "eeeee", "ffffff"].map((id) => todo(id))));
    const { host, done } = await mountCard();
    expect(shell.received.map((r) => r.cmd)).toEqual(["list_todos"]);
    expect(host.querySelectorAll('[data-testid="home-todo-row"]')).toHaveLength(4);
    expect(host.querySelector('[data-testid="home-todo-more"]')?.textContent).toBe("+2 more");
    await done();
  });
});

describe("freeform document", () => {
  it("a new card asked for where cards lie goes below them, covering none", () => {
    const cards: CanvasCard[] = [];
    for (let i = 0; i < 4; i++) {
      const p = clearSpot(cards, 300, 200);
      const card = newCard(p.x, p.y);
      for (const c of cards) expect(Math.abs(c.x - card.x) >= 160 || Math.abs(c.y - card.y) >= 60, `card ${i} covers another`).toBe(true);
      cards.push(card);
    }
    expect(cards.map((c) => [c.x, c.y])).toEqual([[220, 176], [220, 252], [220, 328], [220, 404]]);
    // A clear point is kept as asked.
    expect(clearSpot(cards, 900, 200)).toEqual({ x: 900, y: 200 });
  });

  it.each([[null], [{}], [{ schemaVersion: 1, canvases: [], tags: [] }], [{ canvases: "x" }]])("%j reads as one empty canvas named Canvas 1", (raw) => {
    const doc = normaliseFreeform(raw);
    expect(doc.canvases).toHaveLength(1);
    expect(doc.canvases[0]).toMatchObject({ name: "Canvas 1", colour: "#a78bfa", cards: [], links: [], viewport: { x: 0, y: 0, zoom: 1 } });
  });

  it("keeps what it does not know, colours canvases by index unless they carry their own, and drops broken cards and links", () => {
    const doc = normaliseFreeform({
      schemaVersion: 1,
      extra: 7,
      canvases: [
        { id: "c1", name: "Plot", cards: [{ id: "k", text: "A\nB", x: 5, y: 6, kind: "event", frames: 1 }, { text: "no id" }], links: [{ id: "l", from: "k", to: "k" }, { id: "bad" }], settings: { snap: true } },
        { id: "c2", name: "Mine", colour: "#000000" },
        { id: "c3", name: "Third" },
      ],
    });
    expect(doc.extra).toBe(7);
    expect(doc.canvases.map((c) => c.colour)).toEqual(["#a78bfa", "#000000", "#34d399"]);
    expect(doc.canvases[0].cards).toEqual([{ id: "k", text: "A\nB", x: 5, y: 6, kind: "event", frames: 1, tagIds: [], color: null }]);
    expect(doc.canvases[0].links).toEqual([{ id: "l", from: "k", to: "k", direction: "forward" }]);
    expect(doc.canvases[0].settings).toEqual({ snap: true });
    expect(canvasColour(9)).toBe("#fbbf24");
    expect(newCanvas(1).name).toBe("Canvas 2");
  });

  it("a new card is centred where it was asked for, and its first line is its title", () => {
    const c = newCard(200, 100, "place", "Harbour\nfoggy\nat dawn");
    expect([c.x, c.y, c.color]).toEqual([120, 76, "#34d399"]);
    expect(cardParts(c)).toEqual({ title: "Harbour", rest: "foggy\nat dawn" });
  });
});

describe("canvas settings and templates", () => {
  it.each([
    [undefined, { snap: false, guides: true, minimap: false, background: "none", boardTheme: "theme" }],
    [{ snap: true, guides: false, minimap: true, background: "cross", boardTheme: "parchment" }, { snap: true, guides: false, minimap: true, background: "cross", boardTheme: "parchment" }],
    [{ snap: "yes", guides: 0, background: "stripes", boardTheme: "neon" }, { snap: false, guides: true, minimap: false, background: "none", boardTheme: "theme" }],
  ])("settings %j read as %j", (settings, want) => {
    expect(canvasSettings({ settings: settings as never })).toEqual(want);
  });

  it("a dragged card lines up with the nearest edge or middle within reach, along each axis apart", () => {
    const other = { x: 100, y: 100, width: 160, height: 60 };
    // Left edges 4 apart, tops far: a vertical guide only.
    expect(alignGuides({ x: 104, y: 300, width: 160, height: 60 }, [other])).toEqual({ x: 100, y: null, dx: -4, dy: 0 });
    // Its middle with the other's right edge, its bottom with the other's top.
    expect(alignGuides({ x: 212, y: 38, width: 100, height: 60 }, [other])).toEqual({ x: 260, y: 100, dx: -2, dy: 2 });
    expect(alignGuides({ x: 120, y: 300, width: 160, height: 60 }, [other])).toEqual({ x: null, y: null, dx: 0, dy: 0 });
    // The nearer of two.
    expect(alignGuides({ x: 500, y: 203, width: 160, height: 60 }, [other, { x: 0, y: 201, width: 160, height: 60 }]).y).toBe(201);
  });

  it("a canvas kept as a template starts a new canvas with its cards, links, frames and settings under new ids", () => {
    const canvas: Canvas = {
      ...newCanvas(0),
      name: "Plot",
      settings: { minimap: true, background: "dots" },
      cards: [newCard(100, 100, "event", "Storm"), newCard(400, 100, "place", "Harbour")],
      links: [],
      frames: [frameAround([], { x: 0, y: 0 })],
    };
    canvas.links = [{ id: "l", from: canvas.cards[0].id, to: canvas.cards[1].id, direction: "both", label: "after" }];
    const kept = templateFromCanvas("  Mystery web ", canvas);
    expect(kept).toMatchObject({ name: "Mystery web", summary: "2 cards, 1 link" });
    // Stored as JSON and read back.
    const read = readCanvasTemplate(JSON.parse(JSON.stringify(kept)))!;
    expect(read).toEqual(kept);
    const made = canvasFromTemplate(read, 3);
    expect(made.name).toBe("Mystery web");
    expect(made.colour).toBe(canvasColour(3));
    expect(made.cards.map((c) => [c.text, c.x, c.y, c.kind])).toEqual(canvas.cards.map((c) => [c.text, c.x, c.y, c.kind]));
    expect(made.cards.some((c) => canvas.cards.some((o) => o.id === c.id))).toBe(false);
    expect(made.links).toMatchObject([{ from: made.cards[0].id, to: made.cards[1].id, direction: "both", label: "after" }]);
    expect(made.frames).toHaveLength(1);
    expect(canvasSettings(made)).toMatchObject({ minimap: true, background: "dots", guides: true });
    // Changing the new canvas leaves the template as it was.
    made.cards[0].text = "Changed";
    expect(read.cards[0].text).toBe("Storm");
    expect(readCanvasTemplate({ id: "x" })).toBeNull();
  });
});

describe("canvas frames, copy and paste, undo and text", () => {
  const card = (id: string, x: number, y: number, text = id, kind: CanvasCard["kind"] = "note"): CanvasCard => ({ id, text, x, y, tagIds: [], color: null, kind });
  const canvas = (patch: Partial<Canvas> = {}): Canvas => ({ id: "cv", name: "Plot", colour: "#a78bfa", cards: [], links: [], viewport: { x: 0, y: 0, zoom: 1 }, ...patch });

  it("a frame wraps the chosen cards with room for its title, or starts empty in the middle; a card belongs where its point lies", () => {
    const f = frameAround([card("a", 100, 200), card("b", 400, 260)], { x: 0, y: 0 });
    expect([f.x, f.y, f.width, f.height, f.title]).toEqual([60, 136, 540, 224, "Group"]);
    expect(frameAround([], { x: 1000, y: 500 })).toMatchObject({ x: 740, y: 330, width: 520, height: 340 });
    // The point 80 right and 30 down of the corner decides, not the whole card.
    expect(inFrame(f, card("edge", 600 - 80, 360 - 30))).toBe(true);
    expect(inFrame(f, card("out", 600 - 79, 200))).toBe(false);
    // Stored frames read with their defaults; a canvas without frames stays without.
    const doc = normaliseFreeform({ canvases: [{ id: "c", frames: [{ id: "f", x: 1 }, { no: "id" }] }, { id: "d" }] });
    expect(doc.canvases[0].frames).toEqual([{ id: "f", title: "Group", x: 1, y: 0, width: 400, height: 280, color: null }]);
    expect(doc.canvases[1].frames).toBeUndefined();
  });

  it("copies the chosen cards (a chosen frame brings its own) with the links between them, and pastes them anew", () => {
    const frame = { id: "f", title: "Harbour", x: 0, y: 0, width: 400, height: 280, color: null };
    const c = canvas({ cards: [card("a", 10, 10), card("b", 100, 100), card("c", 900, 900)], links: [{ id: "ab", from: "a", to: "b", direction: "both" }, { id: "bc", from: "b", to: "c", direction: "forward" }], frames: [frame] });
    const clip = copyChosen(c, new Set(["f"]))!;
    expect(clip.cards.map((x) => x.id)).toEqual(["a", "b"]);
    expect(clip.links.map((l) => l.id)).toEqual(["ab"]);
    expect(copyChosen(c, new Set())).toBeNull();
    const { canvas: next, ids } = pasteClip(c, clip, 24, 24);
    expect(next.cards).toHaveLength(5);
    expect(next.frames).toHaveLength(2);
    const pasted = next.cards.slice(3);
    expect(pasted.map((x) => [x.text, x.x, x.y])).toEqual([["a", 34, 34], ["b", 124, 124]]);
    expect(ids).toEqual([...pasted.map((x) => x.id), next.frames![1].id]);
    expect(ids.some((id) => ["a", "b", "f"].includes(id))).toBe(false);
    const link = next.links[2];
    expect([link.from, link.to, link.direction]).toEqual([pasted[0].id, pasted[1].id, "both"]);
    // The original is untouched, and the clip can be pasted again.
    expect(c.cards).toHaveLength(3);
    expect(pasteClip(next, clip, 48, 48).canvas.cards).toHaveLength(7);
  });

  it("undo steps back one change at a time, typing into one thing is one step, and at most a hundred are kept", () => {
    const h = new CanvasHistory<number>();
    h.record(0);
    h.record(1, "text:a");
    h.record(2, "text:a");
    h.record(3, "text:b");
    expect(h.undo(4)).toBe(3);
    expect(h.undo(3)).toBe(1);
    expect(h.redo(1)).toBe(3);
    expect(h.undo(3)).toBe(1);
    expect(h.undo(1)).toBe(0);
    expect(h.undo(0)).toBeNull();
    expect(h.canRedo).toBe(true);
    h.record(0);
    expect(h.canRedo).toBe(false);
    const long = new CanvasHistory<number>();
    for (let i = 0; i < UNDO_STEPS + 20; i++) long.record(i);
    let n = 0;
    let at = 999;
    for (let v = long.undo(at); v !== null; v = long.undo(at)) {
      at = v;
      n++;
    }
    expect([n, at]).toEqual([UNDO_STEPS, 20]);
  });

  it("as text lists each frame's cards in rows, then the others, then the links", () => {
    const c = canvas({
      cards: [card("b", 200, 10, "Second\nmore about it", "event"), card("a", 20, 40, "First"), card("o", 900, 900, "Outside"), { ...card("q", 900, 0, "Who?", "question"), chapterId: "ch1" }],
      frames: [{ id: "f", title: "", x: 0, y: 0, width: 500, height: 200, color: null }],
      links: [{ id: "1", from: "a", to: "b", direction: "forward", label: "leads to" }, { id: "2", from: "o", to: "a", direction: "none" }],
    });
    expect(canvasText(c, (id) => (id === "ch1" ? "Chapter One" : null))).toBe(
      [
        "Plot",
        "",
        "Group",
        "- First",
        "  Type: Note",
        "- Second",
        "  more about it",
        "  Type: Event",
        "",
        "Other cards",
        "- Who?",
        "  Type: Question",
        "  Chapter: Chapter One",
        "- Outside",
        "  Type: Note",
        "",
        "Connections",
        "How the cards link together.",
        "- First → Second (leads to)",
        "- Outside — First",
        "",
      ].join("\n"),
    );
    expect(canvasText(canvas({ cards: [card("a", 0, 0, "Only")] }))).toBe("Plot\n\nCards\n- Only\n  Type: Note\n");
  });
});

describe("canvas nodes rebuilt from the document", () => {
  type TestNode = { id: string; position: { x: number; y: number }; selected: boolean; data: { label: string }; style: { width: number; borderColor?: string }; measured?: { width: number; height: number }; dragging?: boolean };
  const node = (id: string, x: number, label = id, selected = false): TestNode => ({ id, position: { x, y: 0 }, selected, data: { label }, style: { width: 160, borderColor: undefined } });

  it("keeps unchanged nodes as the same objects and the measured size on changed ones", () => {
    const measured = { width: 160, height: 52 };
    const old: TestNode[] = [node("a", 0), node("b", 10), node("c", 20)].map((n) => ({ ...n, measured, dragging: false }));
    const next = keepUnchanged(old, [node("a", 0), node("b", 99), node("c", 20, "renamed"), node("d", 30)]);
    expect(next[0]).toBe(old[0]);
    expect(next[1]).toMatchObject({ position: { x: 99, y: 0 }, measured });
    expect(next[2]).toMatchObject({ data: { label: "renamed" }, measured });
    expect(next[3]).toEqual(node("d", 30));
    // A change of choice, colour or a style key counts as a change too.
    expect(keepUnchanged(old, [node("a", 0, "a", true)])[0]).not.toBe(old[0]);
    expect(keepUnchanged(old, [{ ...node("a", 0), style: { width: 160, borderColor: "#f00" } }])[0]).not.toBe(old[0]);
    expect(keepUnchanged(old, [{ ...node("a", 0), style: { width: 160 } }])[0]).not.toBe(old[0]);
  });
});
