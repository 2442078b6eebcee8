// The cover document: defaults, reading (a stored or opened file is outside input) and writing.
import { DEFAULT_TRIM, clampPages, type PaperId } from "./geometry";

export type CoverKind = "ebook" | "paperback";
export type SmartStyle = "off" | "blur" | "mesh" | "aurora" | "bokeh";

export interface Smart {
  style: SmartStyle;
  seed: number;
  blur: number;
  darken: number;
}

export interface BookText {
  title: string;
  revaro: string;
  words: number;
  paraLengths: number[];
  headings: number;
}

export interface CanvasJson {
  background?: string;
  objects: Record<string, unknown>[];
}

export interface CoverDoc {
  v: 2;
  kind: CoverKind;
  bg: string;
  autoBg: boolean;
  smart: Smart;
  canvas: CanvasJson;
  // eBook
  title?: string;
  revaro?: string;
  sizeId?: "ideal" | "hd" | "xhd";
  format?: "jpeg" | "png";
  border?: boolean;
  // paperback
  book?: BookText;
  trimId?: string;
  paper?: PaperId;
  pages?: number;
  pagesAuto?: boolean;
  autoText?: boolean;
  template?: BackTemplate;
  blurb?: string;
  bio?: string;
  photoUrl?: string | null;
  overrideOn?: boolean;
  overrideW?: string;
}

export type BackTemplate = "none" | "blurb" | "blurb-bio" | "blurb-bio-photo";

export const BACK_TEMPLATES: { id: BackTemplate; label: string }[] = [
  { id: "none", label: "None (blank back)" },
  { id: "blurb", label: "Back description only" },
  { id: "blurb-bio", label: "Description + author bio" },
  { id: "blurb-bio-photo", label: "Description + bio + author photo" },
];

export const DEFAULT_SMART: Smart = { style: "off", seed: 1, blur: 40, darken: 10 };

export function newEbookDoc(title: string, revaro: string): CoverDoc {
  return {
    v: 2, kind: "ebook", bg: "#1e2a3a", autoBg: false, smart: { ...DEFAULT_SMART }, canvas: { objects: [] },
    title, revaro, sizeId: "ideal", format: "jpeg", border: false,
  };
}

export function newPaperbackDoc(book: BookText, pages: number, pagesAuto: boolean, trimId = DEFAULT_TRIM): CoverDoc {
  return {
    v: 2, kind: "paperback", bg: "#1e2a3a", autoBg: true, smart: { ...DEFAULT_SMART }, canvas: { objects: [] },
    book, trimId, paper: "cream", pages: clampPages(pages), pagesAuto, autoText: true, template: "blurb",
    blurb: "", bio: "", photoUrl: null, overrideOn: false, overrideW: "",
  };
}

/** Object types the designer itself makes; anything else in a file is refused. */
const OBJECT_TYPES = new Set(["rect", "circle", "ellipse", "line", "textbox", "itext", "i-text", "text", "image", "group", "path", "polygon", "fxtext"]);
/** Types that appear inside objects: fills and picture filters. */
const INNER_TYPES = new Set(["linear", "radial", "blur", "saturation", "brightness", "contrast"]);

export class CoverFileError extends Error {}

/**
 * The most objects (groups' members included) a design may hold. Far beyond any cover; a file
 * with thousands would hold the page for many seconds and take gigabytes before showing anything.
 */
export const MAX_COVER_OBJECTS = 1000;

/** A design with more objects than a design may hold: its message says so in full. */
export class CoverTooLargeError extends CoverFileError {
  constructor(count: number) {
    super(`This cover design holds ${count.toLocaleString("en-US")} objects, more than the ${MAX_COVER_OBJECTS.toLocaleString("en-US")} a design may hold, so it was not opened. The file was left as it is.`);
  }
}

/** Whether a picture source may be loaded: inline data, or this program's own files. */
export function safeImageSource(src: string, origin: string): boolean {
  if (/^data:image\/(png|jpeg|webp|gif);base64,[A-Za-z0-9+/=\s]*$/i.test(src)) return true;
  try {
    const u = new URL(src, origin);
    return u.origin === new URL(origin).origin && !/^(javascript|data):/i.test(src);
  } catch {
    return false;
  }
}

function checkObject(o: unknown, origin: string, depth: number, topLevel: boolean): void {
  if (depth > 24) throw new CoverFileError("too deeply nested");
  if (Array.isArray(o)) {
    for (const x of o) checkObject(x, origin, depth + 1, topLevel);
    return;
  }
  if (o === null || typeof o !== "object") return;
  const rec = o as Record<string, unknown>;
  if ("type" in rec) {
    const t = String(rec.type).toLowerCase();
    if (!(topLevel ? OBJECT_TYPES.has(t) : OBJECT_TYPES.has(t) || INNER_TYPES.has(t))) throw new CoverFileError(`object type ${String(rec.type)}`);
  } else if (topLevel) {
    throw new CoverFileError("an object without a type");
  }
  for (const [k, v] of Object.entries(rec)) {
    if (k === "__proto__" || k === "constructor" || k === "prototype") throw new CoverFileError(`key ${k}`);
    if ((k === "src" || k === "source") && v !== null && v !== undefined) {
      if (typeof v !== "string" || !safeImageSource(v, origin)) throw new CoverFileError("picture source");
    }
    if (k === "objects") checkObject(v, origin, depth + 1, true);
    else if (v && typeof v === "object") checkObject(v, origin, depth + 1, false);
  }
}

/**
 * How many objects a list holds at every depth: the members of groups, clip paths and anything
 * else nested in an object (the file is already parsed, so this costs no more than reading it).
 */
function countAll(list: unknown[]): number {
  let n = 0;
  const stack: { v: unknown; depth: number }[] = list.map((v) => ({ v, depth: 0 }));
  while (stack.length) {
    const { v, depth } = stack.pop()!;
    if (!v || typeof v !== "object" || depth > 24) continue;
    if (Array.isArray(v)) {
      for (const x of v) stack.push({ v: x, depth: depth + 1 });
      continue;
    }
    const rec = v as Record<string, unknown>;
    if ("type" in rec && OBJECT_TYPES.has(String(rec.type).toLowerCase())) n++;
    for (const k of Object.keys(rec)) {
      const inner = rec[k];
      if (inner && typeof inner === "object") stack.push({ v: inner, depth: depth + 1 });
    }
  }
  return n;
}

/** Refuses canvas content the designer does not make, before the canvas library sees it. */
export function checkCanvasJson(canvas: unknown, origin: string): CanvasJson {
  if (!canvas || typeof canvas !== "object") return { objects: [] };
  const c = canvas as Record<string, unknown>;
  const objects = Array.isArray(c.objects) ? c.objects : [];
  // Counted before anything else looks at them.
  const count = countAll(objects);
  if (count > MAX_COVER_OBJECTS) throw new CoverTooLargeError(count);
  checkObject(objects, origin, 0, true);
  if (c.backgroundImage !== undefined) throw new CoverFileError("background picture");
  const out: CanvasJson = { objects: objects as Record<string, unknown>[] };
  if (typeof c.background === "string") out.background = c.background;
  return out;
}

const str = (v: unknown, d: string) => (typeof v === "string" ? v : d);
const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);
const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
const oneOf = <T extends string>(v: unknown, all: readonly T[], d: T): T => (all.includes(v as T) ? (v as T) : d);

/** Reads a document; fails with CoverFileError when it is not a cover project at all. */
export function parseCoverDoc(text: string, origin: string): CoverDoc {
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    throw new CoverFileError("not JSON");
  }
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) throw new CoverFileError("not an object");
  const r = raw as Record<string, unknown>;
  const kind: CoverKind | null = r.kind === "ebook" || r.kind === "paperback" ? r.kind : null;
  if (!kind) throw new CoverFileError("kind");
  const s = (r.smart ?? {}) as Record<string, unknown>;
  const smart: Smart = {
    style: oneOf(s.style, ["off", "blur", "mesh", "aurora", "bokeh"] as const, "off"),
    seed: Math.round(num(s.seed, 1)),
    blur: Math.min(100, Math.max(0, num(s.blur, 40))),
    darken: Math.min(100, Math.max(0, num(s.darken, 10))),
  };
  const base = {
    v: 2 as const, kind, bg: str(r.bg, "#1e2a3a"), autoBg: bool(r.autoBg, kind === "paperback"), smart,
    canvas: checkCanvasJson(r.canvas, origin),
  };
  if (kind === "ebook") {
    return {
      ...base, title: str(r.title, ""), revaro: str(r.revaro, ""),
      sizeId: oneOf(r.sizeId, ["ideal", "hd", "xhd"] as const, "ideal"), format: oneOf(r.format, ["jpeg", "png"] as const, "jpeg"),
      border: bool(r.border, false),
    };
  }
  const b = (r.book ?? {}) as Record<string, unknown>;
  const photo = typeof r.photoUrl === "string" && safeImageSource(r.photoUrl, origin) ? r.photoUrl : null;
  return {
    ...base,
    book: {
      title: str(b.title, ""), revaro: str(b.revaro, ""), words: Math.max(0, num(b.words, 0)),
      paraLengths: Array.isArray(b.paraLengths) ? b.paraLengths.filter((n): n is number => typeof n === "number" && n >= 0) : [],
      headings: Math.max(0, num(b.headings, 0)),
    },
    trimId: str(r.trimId, DEFAULT_TRIM), paper: oneOf(r.paper, ["white", "cream", "premium-color", "standard-color"] as const, "cream"),
    pages: clampPages(num(r.pages, 200)), pagesAuto: bool(r.pagesAuto, false), autoText: bool(r.autoText, true),
    template: oneOf(r.template, ["none", "blurb", "blurb-bio", "blurb-bio-photo"] as const, "blurb"),
    blurb: str(r.blurb, ""), bio: str(r.bio, ""), photoUrl: photo, overrideOn: bool(r.overrideOn, false), overrideW: String(r.overrideW ?? ""),
  };
}

/** The compact text stored in the book or a ".tcc" file. */
export function serializeCoverDoc(doc: CoverDoc): string {
  return JSON.stringify(doc);
}
