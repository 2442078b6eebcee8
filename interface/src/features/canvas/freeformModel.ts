// The freeform document of a book: named canvases of cards and links, and the book's canvas tags.
// Read leniently: a missing document, or one without canvases, is one empty canvas "Canvas 1".
import { newUuid } from "../../stores/prefs";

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

export interface Canvas {
  id: string;
  name: string;
  colour: string;
  cards: CanvasCard[];
  links: CanvasLink[];
  viewport: { x: number; y: number; zoom: number };
  [key: string]: unknown;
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

const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const isRec = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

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
      viewport: { x: num(vp.x, 0), y: num(vp.y, 0), zoom: num(vp.zoom, 1) },
    };
  });
  return { ...doc, schemaVersion: 1, canvases: canvases.length ? canvases : [newCanvas(0)], tags: Array.isArray(doc.tags) ? doc.tags : [] };
}

/** A new card centred where it was asked for. */
export function newCard(centreX: number, centreY: number, kind: CardKind = "note", text = ""): CanvasCard {
  return { id: newUuid(), text, x: centreX - CARD_W / 2, y: centreY - 24, tagIds: [], color: CARD_KINDS.find((k) => k.id === kind)?.color ?? null, kind };
}

/** A card's title (its first line) and the rest. */
export function cardParts(card: CanvasCard): { title: string; rest: string } {
  const [first, ...rest] = card.text.split("\n");
  return { title: first.trim(), rest: rest.join("\n").trim() };
}

export function replaceCanvas(doc: FreeformDocument, canvas: Canvas): FreeformDocument {
  return { ...doc, canvases: doc.canvases.map((c) => (c.id === canvas.id ? canvas : c)) };
}
