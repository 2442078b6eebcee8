// Loading a stored picture book: every field checked and defaulted, old 0.125-inch "fill" frames
// moved to the safe frame, and the storyboard's sections and scenes made sure of.
import { BLEED_IN, safeFrame } from "./geometry";
import { DELETIONS_KEPT } from "./deleted";
import { cleanSpans } from "./spans";
import {
  DEFAULT_FORMAT,
  INCH_STEP,
  MAX_INCHES,
  MIN_INCHES,
  PRESETS,
  isLayoutId,
  layoutDef,
  newId,
  type Align,
  type Backing,
  type DeletedPages,
  type Fit,
  type Format,
  type Frame,
  type LayoutId,
  type LayoutLook,
  type Page,
  type PictureBookDoc,
  type Picture,
  type Section,
  type TextBox,
  type TextStyle,
  type VAlign,
} from "./types";

const COLOUR = /^#[0-9a-fA-F]{6}$/;
const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const str = (v: unknown, d = "") => (typeof v === "string" ? v : d);
const colour = (v: unknown, d: string) => (typeof v === "string" && COLOUR.test(v) ? v : d);
const oneOf = <T extends string>(v: unknown, list: readonly T[], d: T): T => (list.includes(v as T) ? (v as T) : d);

const FITS: readonly Fit[] = ["fill", "fit", "stretch", "center"];
const ALIGNS: readonly Align[] = ["left", "center", "right"];
const VALIGNS: readonly VAlign[] = ["top", "middle", "bottom"];
const BACKINGS: readonly Backing[] = ["none", "light", "dark", "shadow", "outline"];

export const DEFAULT_TEXT_STYLE: TextStyle = {
  fontFamily: "Lora",
  fontSize: 20,
  color: "#1f1f1f",
  align: "center",
  valign: "middle",
  bold: false,
  italic: false,
  backing: "none",
};

/** The back end says the same, with where the damage is, of a file it cannot read as JSON. */
export const DAMAGED_FILE = 'The picture book\'s page file "picturebook.json" could not be read: it is damaged. It was left as it is.';
export const MISSING_PAGES = "This picture book's file has no list of pages, so it was left as it is.";

export function frameOf(v: unknown, d: Frame): Frame {
  if (!isObj(v)) return { ...d };
  return { x: num(v.x, d.x), y: num(v.y, d.y), w: Math.max(0, num(v.w, d.w)), h: Math.max(0, num(v.h, d.h)) };
}

/**
 * A path the picture import gave: plain names joined by "/" inside the book. An absolute path, a
 * parent folder or an address (file:, https:, data:) is not.
 */
export function isBookPath(path: string): boolean {
  if (path === "" || /^[a-z][a-z0-9+.-]*:/i.test(path)) return false;
  return path.split("/").every((part) => part !== "" && part !== "." && part !== ".." && !/[\\\u0000-\u001f]/.test(part));
}

function pictureOf(v: unknown): Picture | null {
  if (!isObj(v) || typeof v.path !== "string") return null;
  // A refused path is dropped, and the picture kept where it stood as a marked box to replace.
  const missing = v.missing === true || (v.path !== "" && !isBookPath(v.path));
  if (v.path === "" && !missing) return null;
  const p: Picture = {
    path: missing ? "" : v.path,
    fit: oneOf(v.fit, FITS, "fill"),
    frame: frameOf(v.frame, { x: 0, y: 0, w: 100, h: 100 }),
    naturalW: Math.max(0, num(v.naturalW, 0)),
    naturalH: Math.max(0, num(v.naturalH, 0)),
  };
  if (missing) p.missing = true;
  if (typeof v.id === "string" && v.id) p.id = v.id;
  return p;
}

export function styleOf(v: Record<string, unknown>, d: TextStyle = DEFAULT_TEXT_STYLE): TextStyle {
  return {
    fontFamily: str(v.fontFamily, d.fontFamily) || d.fontFamily,
    fontSize: Math.max(1, num(v.fontSize, d.fontSize)),
    color: colour(v.color, d.color),
    align: oneOf(v.align, ALIGNS, d.align),
    valign: oneOf(v.valign, VALIGNS, d.valign),
    bold: v.bold === true,
    italic: v.italic === true,
    backing: oneOf(v.backing, BACKINGS, d.backing),
  };
}

function boxOf(v: unknown, layout: LayoutId): TextBox | null {
  if (!isObj(v)) return null;
  const text = str(v.text);
  const box: TextBox = {
    id: str(v.id) || newId(),
    text,
    frame: frameOf(v.frame, layoutDef(layout).text),
    ...styleOf(v),
  };
  const spans = cleanSpans(Array.isArray(v.spans) ? (v.spans as never[]) : [], text.length);
  if (spans.length) box.spans = spans;
  if (v.ownStyle === true) box.ownStyle = true;
  return box;
}

function memoryOf(v: unknown): Page["layoutMemory"] {
  if (!isObj(v)) return undefined;
  const out: Partial<Record<LayoutId, LayoutLook>> = {};
  for (const [k, m] of Object.entries(v)) {
    if (!isLayoutId(k) || !isObj(m)) continue;
    const def = layoutDef(k);
    const t = isObj(m.text) ? m.text : {};
    out[k] = {
      bgColor: colour(m.bgColor, def.bgColor),
      imageFrame: isObj(m.imageFrame) ? frameOf(m.imageFrame, def.picture ?? { x: 0, y: 0, w: 0, h: 0 }) : null,
      imageFit: FITS.includes(m.imageFit as Fit) ? (m.imageFit as Fit) : null,
      text: { ...styleOf(t), frame: frameOf(t.frame, def.text), ...(t.ownStyle === true ? { ownStyle: true } : {}) },
    };
  }
  return out;
}

function pageOf(v: unknown): Page | null {
  if (!isObj(v)) return null;
  const layout: LayoutId = isLayoutId(v.layout) ? v.layout : "full";
  const page: Page = {
    id: str(v.id) || newId(),
    layout,
    bgColor: colour(v.bgColor, layoutDef(layout).bgColor),
    image: pictureOf(v.image),
    textBoxes: (Array.isArray(v.textBoxes) ? v.textBoxes : []).map((b) => boxOf(b, layout)).filter((b): b is TextBox => b !== null),
    beat: str(v.beat),
    brief: str(v.brief),
    sceneId: str(v.sceneId),
  };
  const extras = (Array.isArray(v.extraImages) ? v.extraImages : []).map(pictureOf).filter((p): p is Picture => p !== null);
  if (extras.length) page.extraImages = extras;
  const memory = memoryOf(v.layoutMemory);
  if (memory && Object.keys(memory).length) page.layoutMemory = memory;
  if (v.noNarration === true) page.noNarration = true;
  return page;
}

function formatOf(v: unknown): Format {
  if (!isObj(v)) return { ...DEFAULT_FORMAT };
  const preset = PRESETS.find((p) => p.id === v.presetId);
  if (preset) return { presetId: preset.id, widthIn: preset.widthIn, heightIn: preset.heightIn };
  return { presetId: "custom", widthIn: customInches(num(v.widthIn, 8.5)), heightIn: customInches(num(v.heightIn, 8.5)) };
}

/** A custom trim side: kept between 4 and 14 inches, in steps of 0.125; unreadable input gives 8.5. */
export function customInches(v: number): number {
  if (!Number.isFinite(v)) return 8.5;
  return Math.min(MAX_INCHES, Math.max(MIN_INCHES, Math.round(v / INCH_STEP) * INCH_STEP));
}

function sectionsOf(v: unknown): Section[] {
  if (!Array.isArray(v)) return [];
  return v.filter(isObj).map((s, i) => ({
    id: str(s.id) || newId(),
    title: str(s.title, `Section ${i + 1}`),
    scenes: (Array.isArray(s.scenes) ? s.scenes : []).filter(isObj).map((c, j) => ({ id: str(c.id) || newId(), title: str(c.title, `Scene ${j + 1}`) })),
  }));
}

/**
 * An old "fill" picture 0.125 inch inside every trim edge (the bleed frame of earlier versions)
 * moves to the safe frame.
 */
function normaliseFrame(p: Picture | null, format: Format, pages: number): Picture | null {
  if (!p || p.fit !== "fill") return p;
  const bx = (BLEED_IN / format.widthIn) * 100;
  const by = (BLEED_IN / format.heightIn) * 100;
  const near = (a: number, b: number) => Math.abs(a - b) <= 0.05;
  const f = p.frame;
  if (near(f.x, bx) && near(f.y, by) && near(f.x + f.w, 100 - bx) && near(f.y + f.h, 100 - by)) return { ...p, frame: safeFrame(format, pages) };
  return p;
}

const WHATS: readonly DeletedPages["what"][] = ["page", "scene", "section"];
const index = (v: unknown) => (typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : 0);

/** The kept deletions: an entry without a page or scene to bring back is dropped. */
function deletionsOf(v: unknown): DeletedPages[] {
  if (!Array.isArray(v)) return [];
  // As many as a deletion keeps, newest first: a file holding thousands reads no more than that.
  return v.filter(isObj).slice(0, DELETIONS_KEPT).flatMap((d) => {
    const sec = isObj(d.section) ? d.section : {};
    const scenes = (Array.isArray(d.scenes) ? d.scenes : []).filter(isObj).map((c, j) => ({ id: str(c.id) || newId(), title: str(c.title, `Scene ${j + 1}`), index: index(c.index) }));
    const pages = (Array.isArray(d.pages) ? d.pages : []).filter(isObj).flatMap((p) => {
      const page = pageOf(p.page);
      return page ? [{ page, index: index(p.index) }] : [];
    });
    if (!pages.length && !scenes.length) return [];
    return [
      {
        id: str(d.id) || newId(),
        deletedAt: str(d.deletedAt),
        what: oneOf(d.what, WHATS, "page"),
        title: str(d.title),
        section: { id: str(sec.id) || newId(), title: str(sec.title, "Section"), index: index(sec.index) },
        scenes,
        pages,
      },
    ];
  });
}

export type Loaded = { kind: "none" } | { kind: "broken"; error: string } | { kind: "doc"; doc: PictureBookDoc };

/** The stored reply read: nothing stored, a document without pages (never overwritten), or the document. */
export function parseStored(reply: unknown): Loaded {
  if (reply === null || reply === undefined) return { kind: "none" };
  let v = reply;
  if (typeof v === "string") {
    try {
      v = JSON.parse(v);
    } catch {
      return { kind: "broken", error: DAMAGED_FILE };
    }
  }
  if (!isObj(v) || !Array.isArray(v.pages)) return { kind: "broken", error: MISSING_PAGES };
  return { kind: "doc", doc: normaliseDoc(v) };
}

/** A document with every field checked; unknown top-level fields are kept. */
export function normaliseDoc(v: Record<string, unknown>): PictureBookDoc {
  const format = formatOf(v.format);
  const pages = (v.pages as unknown[]).map(pageOf).filter((p): p is Page => p !== null);
  const count = pages.length;
  for (const p of pages) {
    p.image = normaliseFrame(p.image, format, count);
    if (p.extraImages) p.extraImages = p.extraImages.map((x) => normaliseFrame(x, format, count)!);
  }
  const doc: PictureBookDoc = { ...v, schemaVersion: 1, format, pages, sections: sectionsOf(v.sections) };
  if (isObj(v.textStyle)) doc.textStyle = styleOf(v.textStyle);
  else delete doc.textStyle;
  const deleted = deletionsOf(v.deletedPages);
  if (deleted.length) doc.deletedPages = deleted;
  else delete doc.deletedPages;
  return doc;
}

/** A new box in the book style (or the defaults) at `frame`. */
export function newTextBox(frame: Frame, style: TextStyle = DEFAULT_TEXT_STYLE): TextBox {
  return { id: newId(), text: "", frame: { ...frame }, ...style };
}

/** A new empty page in `layout` for `sceneId`. */
export function newPage(layout: LayoutId, sceneId: string, bookStyle?: TextStyle): Page {
  const def = layoutDef(layout);
  const style = bookStyle ?? { ...DEFAULT_TEXT_STYLE, color: def.color, backing: def.backing };
  return { id: newId(), layout, bgColor: def.bgColor, image: null, textBoxes: [newTextBox(def.text, style)], beat: "", brief: "", sceneId };
}

/** A new document: the default square trim and one "full" page. */
export function newDocument(): PictureBookDoc {
  const sceneId = newId();
  return {
    schemaVersion: 1,
    format: { ...DEFAULT_FORMAT },
    pages: [newPage("full", sceneId)],
    sections: [{ id: newId(), title: "Section 1", scenes: [{ id: sceneId, title: "Scene 1" }] }],
  };
}

/**
 * Sections made sure of: without any scene, "Section 1" with "Scene 1" is made; pages of no
 * known scene join the first; pages are ordered by their scene (order kept within a scene).
 * `changed` says the file should be written back.
 */
export function ensureSections(doc: PictureBookDoc): { doc: PictureBookDoc; changed: boolean } {
  let sections = doc.sections;
  let changed = false;
  if (!sections.some((s) => s.scenes.length > 0)) {
    sections = [{ id: newId(), title: "Section 1", scenes: [{ id: newId(), title: "Scene 1" }] }];
    changed = true;
  }
  const order = new Map<string, number>();
  for (const s of sections) for (const c of s.scenes) order.set(c.id, order.size);
  const first = sections.find((s) => s.scenes.length > 0)!.scenes[0].id;
  const pages = doc.pages.map((p) => (order.has(p.sceneId) ? p : { ...p, sceneId: first }));
  if (pages.some((p, i) => p !== doc.pages[i])) changed = true;
  const sorted = pages.map((p, i) => ({ p, i })).sort((a, b) => order.get(a.p.sceneId)! - order.get(b.p.sceneId)! || a.i - b.i).map((x) => x.p);
  return { doc: { ...doc, sections, pages: sorted }, changed };
}
