// The freeform document of a book: named canvases of cards and links, and the book's canvas tags.
// Read leniently: a missing document, or one without canvases, is one empty canvas "Canvas 1".
import { newUuid } from "../../shared/ids";

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const isRec = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

export const CANVAS_COLOURS = ["#a78bfa", "#fbbf24", "#34d399", "#60a5fa", "#f472b6", "#fb923c", "#2dd4bf", "#94a3b8"];
export const CARD_KINDS = [
  { id: "note", label: "Note", color: null },
  { id: "event", label: "Event", color: "#f59e0b" },
  { id: "character", label: "Character", color: "#a78bfa" },
  { id: "place", label: "Place", color: "#34d399" },
  { id: "question", label: "Question", color: "#38bdf8" },
] as const;
export type CardKind = (typeof CARD_KINDS)[number]["id"];
export const CARD_W = 160;
export const CARD_H = 60;

export interface CanvasCard {
  id: string;
  text: string;
  x: number;
  y: number;
  tagIds: string[];
  color: string | null;
  chapterId?: string;
  kind: CardKind;
  [key: string]: unknown;
}

export type LinkDirection = "forward" | "backward" | "both" | "none";
export interface CanvasLink {
  id: string;
  from: string;
  to: string;
  direction: LinkDirection;
  label?: string;
}

export interface CanvasFrame {
  id: string;
  title: string;
  x: number;
  y: number;
  width: number;
  height: number;
  color: string | null;
}

export interface Canvas {
  id: string;
  name: string;
  colour: string;
  cards: CanvasCard[];
  links: CanvasLink[];
  frames?: CanvasFrame[];
  viewport: { x: number; y: number; zoom: number };
  settings?: Partial<CanvasSettings>;
  [key: string]: unknown;
}

// ---- settings ----------------------------------------------------------------------

export const BACKGROUNDS = [
  { id: "none", label: "Plain" },
  { id: "dots", label: "Dots" },
  { id: "lines", label: "Grid lines" },
  { id: "cross", label: "Crosses" },
] as const;
export type CanvasBackground = (typeof BACKGROUNDS)[number]["id"];

/** The board's colours: the ground and the pattern drawn on it ("App theme" keeps the program's own). */
export const BOARD_THEMES = [
  { id: "theme", label: "App theme", ground: null, pattern: null },
  { id: "midnight", label: "Midnight", ground: "#0b1020", pattern: "#2a3550" },
  { id: "slate", label: "Slate", ground: "#1f2937", pattern: "#475569" },
  { id: "blueprint", label: "Blueprint", ground: "#10315c", pattern: "#3d6aa3" },
  { id: "forest", label: "Forest", ground: "#12251c", pattern: "#2f5a45" },
  { id: "parchment", label: "Parchment", ground: "#f4ecd8", pattern: "#cdbf9f" },
  { id: "paper", label: "Paper", ground: "#fafafa", pattern: "#d4d4d8" },
] as const;
export type BoardTheme = (typeof BOARD_THEMES)[number]["id"];

export interface CanvasSettings {
  snap: boolean;
  guides: boolean;
  minimap: boolean;
  background: CanvasBackground;
  boardTheme: BoardTheme;
}

/** The grid cards snap to, in canvas pixels. */
export const SNAP_GRID = 20;

/** A canvas's settings read leniently: guides are on unless turned off, the rest off, plain, app theme. */
export function canvasSettings(c: Pick<Canvas, "settings">): CanvasSettings {
  const s: Record<string, unknown> = isRec(c.settings) ? c.settings : {};
  return {
    snap: s.snap === true,
    guides: s.guides !== false,
    minimap: s.minimap === true,
    background: BACKGROUNDS.find((b) => b.id === s.background)?.id ?? "none",
    boardTheme: BOARD_THEMES.find((t) => t.id === s.boardTheme)?.id ?? "theme",
  };
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The lines a dragged box lines up with, and how far it moves to sit on them. */
export interface Guides {
  x: number | null;
  y: number | null;
  dx: number;
  dy: number;
}

export const GUIDE_REACH = 6;

/**
 * Where a dragged box lines up with another: its left, middle or right edge with another's
 * (likewise top, middle, bottom), the nearest within reach along each axis.
 */
export function alignGuides(moving: Box, others: readonly Box[], reach = GUIDE_REACH): Guides {
  let bx: { d: number; at: number; dx: number } | null = null;
  let by: { d: number; at: number; dy: number } | null = null;
  const xs = (b: Box) => [b.x, b.x + b.width / 2, b.x + b.width];
  const ys = (b: Box) => [b.y, b.y + b.height / 2, b.y + b.height];
  const mx = xs(moving);
  const my = ys(moving);
  for (const o of others) {
    for (const at of xs(o)) for (const m of mx) {
      const d = Math.abs(at - m);
      if (d <= reach && (!bx || d < bx.d)) bx = { d, at, dx: at - m };
    }
    for (const at of ys(o)) for (const m of my) {
      const d = Math.abs(at - m);
      if (d <= reach && (!by || d < by.d)) by = { d, at, dy: at - m };
    }
  }
  return { x: bx?.at ?? null, y: by?.at ?? null, dx: bx?.dx ?? 0, dy: by?.dy ?? 0 };
}

export interface FreeformDocument {
  schemaVersion: 1;
  canvases: Canvas[];
  tags: unknown[];
  [key: string]: unknown;
}

export const canvasColour = (index: number) => CANVAS_COLOURS[((index % CANVAS_COLOURS.length) + CANVAS_COLOURS.length) % CANVAS_COLOURS.length];

export function newCanvas(index: number): Canvas {
  return { id: newUuid(), name: `Canvas ${index + 1}`, colour: canvasColour(index), cards: [], links: [], viewport: { x: 0, y: 0, zoom: 1 } };
}


function readCard(raw: unknown): CanvasCard | null {
  if (!isRec(raw) || typeof raw.id !== "string") return null;
  const kind = CARD_KINDS.some((k) => k.id === raw.kind) ? (raw.kind as CardKind) : "note";
  return {
    ...raw,
    id: raw.id,
    text: typeof raw.text === "string" ? raw.text : "",
    x: num(raw.x, 0),
    y: num(raw.y, 0),
    tagIds: Array.isArray(raw.tagIds) ? raw.tagIds.filter((t): t is string => typeof t === "string") : [],
    color: typeof raw.color === "string" ? raw.color : null,
    kind,
  };
}

function readLink(raw: unknown): CanvasLink | null {
  if (!isRec(raw) || typeof raw.id !== "string" || typeof raw.from !== "string" || typeof raw.to !== "string") return null;
  const direction = raw.direction === "backward" || raw.direction === "both" || raw.direction === "none" ? raw.direction : "forward";
  return { id: raw.id, from: raw.from, to: raw.to, direction, ...(typeof raw.label === "string" && raw.label ? { label: raw.label } : {}) };
}

export const FRAME_W = 400;
export const FRAME_H = 280;

function readFrame(raw: unknown): CanvasFrame | null {
  if (!isRec(raw) || typeof raw.id !== "string") return null;
  return {
    id: raw.id,
    title: typeof raw.title === "string" ? raw.title : "Group",
    x: num(raw.x, 0),
    y: num(raw.y, 0),
    width: num(raw.width, FRAME_W),
    height: num(raw.height, FRAME_H),
    color: typeof raw.color === "string" ? raw.color : null,
  };
}

/** The stored document as the canvas works with it; unknown keys are kept. */
export function normaliseFreeform(raw: unknown): FreeformDocument {
  const doc = isRec(raw) ? raw : {};
  const list = Array.isArray(doc.canvases) ? doc.canvases : [];
  const canvases: Canvas[] = list.filter(isRec).map((c, i) => {
    const vp = isRec(c.viewport) ? c.viewport : {};
    return {
      ...c,
      id: typeof c.id === "string" && c.id ? c.id : newUuid(),
      name: typeof c.name === "string" ? c.name : `Canvas ${i + 1}`,
      colour: typeof c.colour === "string" && c.colour ? c.colour : canvasColour(i),
      cards: (Array.isArray(c.cards) ? c.cards : []).map(readCard).filter((x): x is CanvasCard => x !== null),
      links: (Array.isArray(c.links) ? c.links : []).map(readLink).filter((x): x is CanvasLink => x !== null),
      ...(Array.isArray(c.frames) ? { frames: c.frames.map(readFrame).filter((x): x is CanvasFrame => x !== null) } : {}),
      viewport: { x: num(vp.x, 0), y: num(vp.y, 0), zoom: num(vp.zoom, 1) },
    };
  });
  return { ...doc, schemaVersion: 1, canvases: canvases.length ? canvases : [newCanvas(0)], tags: Array.isArray(doc.tags) ? doc.tags : [] };
}

/** A new card centred where it was asked for. */
export function newCard(centreX: number, centreY: number, kind: CardKind = "note", text = ""): CanvasCard {
  return { id: newUuid(), text, x: centreX - CARD_W / 2, y: centreY - 24, tagIds: [], color: CARD_KINDS.find((k) => k.id === kind)?.color ?? null, kind };
}

const SPOT_GAP = 16;

/**
 * Where a new card asked for at a centre point goes so that it covers no card: that point when
 * it is clear, else the first clear place below the cards in its way, a gap under them.
 */
export function clearSpot(cards: readonly CanvasCard[], centreX: number, centreY: number, heightOf: (card: CanvasCard) => number = () => CARD_H): { x: number; y: number } {
  // The first card in the way (drawn cards can be taller than the default, with a long first line).
  const inWay = (x: number, y: number) => {
    const left = x - CARD_W / 2;
    const top = y - 24;
    return cards.find((c) => Math.abs(c.x - left) < CARD_W && c.y < top + CARD_H && top < c.y + heightOf(c));
  };
  let y = centreY;
  for (let i = 0, c = inWay(centreX, y); i < 500 && c; i++, c = inWay(centreX, y)) y = c.y + heightOf(c) + SPOT_GAP + 24;
  return { x: centreX, y };
}

/** A card's title (its first line) and the rest. */
export function cardParts(card: CanvasCard): { title: string; rest: string } {
  const [first, ...rest] = card.text.split("\n");
  return { title: first.trim(), rest: rest.join("\n").trim() };
}

export function replaceCanvas(doc: FreeformDocument, canvas: Canvas): FreeformDocument {
  return { ...doc, canvases: doc.canvases.map((c) => (c.id === canvas.id ? canvas : c)) };
}

// ---- frames --------------------------------------------------------------------

const FRAME_SIDE = 40;
const FRAME_TOP = 64;
export const EMPTY_FRAME_W = 520;
export const EMPTY_FRAME_H = 340;

/** A new frame around these cards (with room for its title above them), or empty around a centre point. */
export function frameAround(cards: readonly CanvasCard[], centre: { x: number; y: number }): CanvasFrame {
  if (!cards.length) return { id: newUuid(), title: "Group", x: Math.round(centre.x - EMPTY_FRAME_W / 2), y: Math.round(centre.y - EMPTY_FRAME_H / 2), width: EMPTY_FRAME_W, height: EMPTY_FRAME_H, color: null };
  const left = Math.min(...cards.map((c) => c.x));
  const top = Math.min(...cards.map((c) => c.y));
  const right = Math.max(...cards.map((c) => c.x + CARD_W));
  const bottom = Math.max(...cards.map((c) => c.y + CARD_H));
  return { id: newUuid(), title: "Group", x: left - FRAME_SIDE, y: top - FRAME_TOP, width: right - left + 2 * FRAME_SIDE, height: bottom - top + FRAME_TOP + FRAME_SIDE, color: null };
}

/** Whether a card belongs to a frame: the point 80 right and 30 down of its corner lies inside. */
export function inFrame(frame: CanvasFrame, card: CanvasCard): boolean {
  const px = card.x + CARD_W / 2;
  const py = card.y + 30;
  return px >= frame.x && px <= frame.x + frame.width && py >= frame.y && py <= frame.y + frame.height;
}

// ---- copy and paste ------------------------------------------------------------

/** What was copied: cards, the links between them, and frames. */
export interface CanvasClip {
  cards: CanvasCard[];
  links: CanvasLink[];
  frames: CanvasFrame[];
}

/** The chosen cards and frames; a chosen frame brings its cards, and links come when both ends do. */
export function copyChosen(canvas: Canvas, ids: ReadonlySet<string>): CanvasClip | null {
  const frames = (canvas.frames ?? []).filter((f) => ids.has(f.id));
  const cards = canvas.cards.filter((c) => ids.has(c.id) || frames.some((f) => inFrame(f, c)));
  if (!cards.length && !frames.length) return null;
  const kept = new Set(cards.map((c) => c.id));
  const links = canvas.links.filter((l) => kept.has(l.from) && kept.has(l.to));
  return JSON.parse(JSON.stringify({ cards, links, frames })) as CanvasClip;
}

/** A clip pasted with new ids, moved by an offset; returns the canvas and the ids of what was pasted. */
export function pasteClip(canvas: Canvas, clip: CanvasClip, dx: number, dy: number): { canvas: Canvas; ids: string[] } {
  const ids = new Map<string, string>();
  const fresh = (id: string) => {
    const n = newUuid();
    ids.set(id, n);
    return n;
  };
  const cards = clip.cards.map((c) => ({ ...c, id: fresh(c.id), x: c.x + dx, y: c.y + dy, tagIds: [...c.tagIds] }));
  const frames = clip.frames.map((f) => ({ ...f, id: fresh(f.id), x: f.x + dx, y: f.y + dy }));
  const links = clip.links.map((l) => ({ ...l, id: newUuid(), from: ids.get(l.from)!, to: ids.get(l.to)! }));
  return {
    canvas: { ...canvas, cards: [...canvas.cards, ...cards], links: [...canvas.links, ...links], ...(frames.length || canvas.frames ? { frames: [...(canvas.frames ?? []), ...frames] } : {}) },
    ids: [...cards, ...frames].map((x) => x.id),
  };
}

// ---- undo ------------------------------------------------------------------------

export const UNDO_STEPS = 100;

/**
 * The canvas's undo and redo: each step keeps the document before a change. Changes with the same
 * key in a row (typing into one card) make one step.
 */
export class CanvasHistory<T> {
  private past: T[] = [];
  private future: T[] = [];
  private lastKey: string | null = null;

  record(before: T, key: string | null = null): void {
    if (key !== null && key === this.lastKey && this.past.length) return;
    this.past.push(before);
    if (this.past.length > UNDO_STEPS) this.past.shift();
    this.future = [];
    this.lastKey = key;
  }

  undo(now: T): T | null {
    const prev = this.past.pop();
    if (prev === undefined) return null;
    this.future.push(now);
    this.lastKey = null;
    return prev;
  }

  redo(now: T): T | null {
    const next = this.future.pop();
    if (next === undefined) return null;
    this.past.push(now);
    this.lastKey = null;
    return next;
  }

  get canUndo(): boolean {
    return this.past.length > 0;
  }

  get canRedo(): boolean {
    return this.future.length > 0;
  }
}

// ---- the canvas as text -------------------------------------------------------------

const ARROWS: Record<LinkDirection, string> = { forward: "→", backward: "←", both: "↔", none: "—" };

/**
 * A canvas as plain text: per frame the cards inside it, then the other cards, read in rows of
 * 80 and then across, each with its further lines, type and chapter; then the links.
 */
export function canvasText(canvas: Canvas, chapterTitle: (id: string) => string | null = () => null): string {
  const frames = canvas.frames ?? [];
  const order = (a: CanvasCard, b: CanvasCard) => Math.floor(a.y / 80) - Math.floor(b.y / 80) || a.x - b.x;
  const placed = new Set<string>();
  const out: string[] = [canvas.name || "Untitled"];
  const cardLines = (c: CanvasCard) => {
    const { title, rest } = cardParts(c);
    const lines = [`- ${title || "Untitled"}`];
    for (const l of rest.split("\n").filter((x) => x.trim())) lines.push(`  ${l.trim()}`);
    lines.push(`  Type: ${CARD_KINDS.find((k) => k.id === c.kind)?.label ?? "Note"}`);
    const chapter = c.chapterId ? chapterTitle(c.chapterId) : null;
    if (chapter) lines.push(`  Chapter: ${chapter}`);
    return lines.join("\n");
  };
  for (const f of frames) {
    const inside = canvas.cards.filter((c) => !placed.has(c.id) && inFrame(f, c)).sort(order);
    inside.forEach((c) => placed.add(c.id));
    out.push("", f.title.trim() || "Group", ...inside.map(cardLines));
  }
  const others = canvas.cards.filter((c) => !placed.has(c.id)).sort(order);
  if (others.length || !frames.length) out.push("", frames.length ? "Other cards" : "Cards", ...others.map(cardLines));
  if (canvas.links.length) {
    const titleOf = new Map(canvas.cards.map((c) => [c.id, cardParts(c).title || "Untitled"]));
    out.push("", "Connections", "How the cards link together.");
    for (const l of canvas.links) {
      const from = titleOf.get(l.from);
      const to = titleOf.get(l.to);
      if (from === undefined || to === undefined) continue;
      out.push(`- ${from} ${ARROWS[l.direction]} ${to}${l.label ? ` (${l.label})` : ""}`);
    }
  }
  return out.join("\n") + "\n";
}

// ---- templates ------------------------------------------------------------------------

/** A canvas kept as one of the user's templates: its cards, links, frames and settings. */
export interface CanvasTemplate {
  id: string;
  name: string;
  summary: string;
  cards: CanvasCard[];
  links: CanvasLink[];
  frames: CanvasFrame[];
  settings?: Partial<CanvasSettings>;
}

const templateSummary = (cards: number, links: number) => `${cards} ${cards === 1 ? "card" : "cards"}, ${links} ${links === 1 ? "link" : "links"}`;

export function templateFromCanvas(name: string, canvas: Canvas): CanvasTemplate {
  const copy = JSON.parse(JSON.stringify({ cards: canvas.cards, links: canvas.links, frames: canvas.frames ?? [] })) as CanvasClip;
  return {
    id: `custom-${newUuid()}`,
    name: name.trim() || "Untitled template",
    summary: templateSummary(copy.cards.length, copy.links.length),
    ...copy,
    ...(canvas.settings ? { settings: canvasSettings(canvas) } : {}),
  };
}

/** A stored canvas template, or null when it cannot be used. */
export function readCanvasTemplate(raw: unknown): CanvasTemplate | null {
  if (!isRec(raw) || typeof raw.id !== "string" || !Array.isArray(raw.cards)) return null;
  const cards = raw.cards.map(readCard).filter((x): x is CanvasCard => x !== null);
  const links = (Array.isArray(raw.links) ? raw.links : []).map(readLink).filter((x): x is CanvasLink => x !== null);
  const frames = (Array.isArray(raw.frames) ? raw.frames : []).map(readFrame).filter((x): x is CanvasFrame => x !== null);
  return {
    id: raw.id,
    name: typeof raw.name === "string" && raw.name ? raw.name : "Untitled template",
    summary: templateSummary(cards.length, links.length),
    cards,
    links,
    frames,
    ...(isRec(raw.settings) ? { settings: canvasSettings({ settings: raw.settings }) } : {}),
  };
}

/** A new canvas started from a template: named after it, its contents with ids of their own. */
export function canvasFromTemplate(template: CanvasTemplate, index: number): Canvas {
  const base: Canvas = { ...newCanvas(index), name: template.name, ...(template.settings ? { settings: { ...template.settings } } : {}) };
  return pasteClip(base, { cards: template.cards, links: template.links.filter((l) => template.cards.some((c) => c.id === l.from) && template.cards.some((c) => c.id === l.to)), frames: template.frames }, 0, 0).canvas;
}
