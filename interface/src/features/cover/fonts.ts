// Faces the designer and its looks name, shipped with the program so it works offline, and
// fonts fetched by name when the author asks for one. A fetched font is outside input: it
// must parse as a font before the page may use it.
import { TYPEFACES, typefaceFiles, typefaceOf, type TypefaceStyle } from "../../data/typefaces";

type Face = [family: string, url: string, weight: string, style: string, range: string];

const STYLE_OF: Record<TypefaceStyle, [weight: string, style: string]> = { regular: ["400", "normal"], bold: ["700", "normal"], italic: ["400", "italic"], boldItalic: ["700", "italic"] };

/** A catalogue face under a family name, in the styles named: each style in every script subset it ships in. */
const catalogue = (family: string, id: string, styles: TypefaceStyle[]): Face[] =>
  styles.flatMap((st) => typefaceFiles(typefaceOf(id)!, st).map((f): Face => [family, f.path, ...STYLE_OF[st], f.range]));

// "Georgia" is not on every desktop; a metric-compatible face stands in under its name.
const FACES: Face[] = [
  ...catalogue("Montserrat", "montserrat", ["regular", "bold"]),
  ...catalogue("Playfair Display", "playfair-display", ["regular", "bold", "italic"]),
  ...catalogue("Georgia", "gelasio", ["regular", "bold", "italic"]),
  ...catalogue("Bebas Neue", "bebas-neue", ["regular"]),
  ...catalogue("Cinzel", "cinzel", ["regular", "bold"]),
  ...catalogue("Creepster", "creepster", ["regular"]),
  ...catalogue("Special Elite", "special-elite", ["regular"]),
  ...catalogue("Orbitron", "orbitron", ["regular", "bold"]),
  ...catalogue("Pacifico", "pacifico", ["regular"]),
  ...catalogue("Uncial Antiqua", "uncial-antiqua", ["regular"]),
  ...catalogue("Anton", "anton", ["regular"]),
  // The program's own decorative capitals, from the interface's generated files.
  ...TYPEFACES.filter((t) => t.category === "decorative").flatMap((t) => catalogue(t.label, t.id, ["regular"])),
];

export const SHIPPED_FAMILIES = [...new Set(FACES.map((f) => f[0]))];

let shipped: Promise<void> | null = null;

/** Registers the shipped faces once and waits until they can be drawn. */
export function loadShippedFonts(): Promise<void> {
  shipped ??= Promise.all(
    FACES.map(async ([family, url, weight, style, range]) => {
      // Each subset for the letters it holds, so a title outside basic Latin keeps its face.
      const face = new FontFace(family, `url(${url})`, { weight, style, ...(range ? { unicodeRange: range } : {}) });
      document.fonts.add(await face.load());
    }),
  ).then(() => undefined, () => undefined);
  return shipped;
}

/** The web-font service; tests point it at their own. */
let fontService = "https://fonts.googleapis.com";
export function setFontService(base: string): void {
  fontService = base.replace(/\/+$/, "");
}

export const FONT_MESSAGES = {
  badName: 'Enter a font name like "Oswald".',
  notFound: (name: string) => `"${name}" wasn't found on Google Fonts.`,
  unreadable: "Could not read that font.",
  download: "Font download failed.",
  offline: "Could not reach Google Fonts (are you online?).",
};

export class FontError extends Error {}

export function validFontName(name: string): boolean {
  return /^[A-Za-z0-9 ]{2,40}$/.test(name.trim());
}

/** Whether the bytes are a font (TrueType, OpenType, WOFF or WOFF2) whose tables parse. */
export async function isFont(bytes: Uint8Array): Promise<boolean> {
  if (bytes.length < 12) return false;
  const sig = String.fromCharCode(bytes[0], bytes[1], bytes[2], bytes[3]);
  const known = sig === "wOFF" || sig === "wOF2" || sig === "OTTO" || sig === "true" || (bytes[0] === 0 && bytes[1] === 1 && bytes[2] === 0 && bytes[3] === 0);
  if (!known) return false;
  if (sig === "wOF2") return true; // checked by the page's own parser when loaded below
  try {
    const fontkit = (await import("@pdf-lib/fontkit")).default as unknown as { create: (b: Uint8Array) => { numGlyphs: number } };
    return fontkit.create(bytes).numGlyphs > 0;
  } catch {
    return false;
  }
}

/** The face address the service's CSS names for the latin subset, else the first. */
export function pickFaceUrl(css: string): string | null {
  const blocks = [...css.matchAll(/(?:\/\*\s*([\w-]+)\s*\*\/\s*)?@font-face\s*{([^}]*)}/g)];
  const urlOf = (b: string) => /url\((['"]?)([^'")]+)\1\)/.exec(b)?.[2] ?? null;
  const latin = blocks.find((m) => m[1] === "latin");
  return latin ? urlOf(latin[2]) : blocks.length > 0 ? urlOf(blocks[0][2]) : null;
}

export interface FetchedFont {
  family: string;
  bytes: Uint8Array;
}

/** Looks a family up by name, downloads its face and checks it is a font. */
export async function fetchWebFont(name: string, get: typeof fetch = fetch): Promise<FetchedFont> {
  const family = name.trim().replace(/\s+/g, " ");
  if (!validFontName(family)) throw new FontError(FONT_MESSAGES.badName);
  let css: string;
  try {
    const res = await get(`${fontService}/css2?family=${family.replace(/ /g, "+")}:wght@400&display=swap`);
    if (res.status === 400 || res.status === 404) throw new FontError(FONT_MESSAGES.notFound(family));
    if (!res.ok) throw new FontError(FONT_MESSAGES.download);
    css = await res.text();
  } catch (e) {
    throw e instanceof FontError ? e : new FontError(FONT_MESSAGES.offline);
  }
  const url = pickFaceUrl(css);
  if (!url) throw new FontError(FONT_MESSAGES.notFound(family));
  let bytes: Uint8Array;
  try {
    const res = await get(new URL(url, fontService + "/").toString());
    if (!res.ok) throw new Error(String(res.status));
    bytes = new Uint8Array(await res.arrayBuffer());
  } catch {
    throw new FontError(FONT_MESSAGES.download);
  }
  if (!(await isFont(bytes))) throw new FontError(FONT_MESSAGES.unreadable);
  return { family, bytes };
}

/** Registers checked font bytes with the page; a face the page cannot parse is refused. */
export async function registerFont(font: FetchedFont): Promise<void> {
  try {
    const face = new FontFace(font.family, font.bytes.slice().buffer);
    document.fonts.add(await face.load());
  } catch {
    throw new FontError(FONT_MESSAGES.unreadable);
  }
}

// Fetched fonts are kept in IndexedDB: a face is far too large for local storage.
const DB = "vernaco-cover-fonts";
const STORE = "fonts";

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(DB, 1);
    req.onupgradeneeded = () => req.result.createObjectStore(STORE, { keyPath: "family" });
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

/** Keeps a font, replacing one of the same family. */
export async function keepFont(font: FetchedFont): Promise<void> {
  const db = await openDb();
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction(STORE, "readwrite");
    tx.objectStore(STORE).put({ family: font.family, bytes: font.bytes });
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

/** Registers every kept font again (each is checked once more: the store is outside input too). */
export async function restoreKeptFonts(): Promise<string[]> {
  if (typeof indexedDB === "undefined") return [];
  let rows: FetchedFont[] = [];
  try {
    const db = await openDb();
    rows = await new Promise<FetchedFont[]>((resolve, reject) => {
      const req = db.transaction(STORE).objectStore(STORE).getAll();
      req.onsuccess = () => resolve(req.result as FetchedFont[]);
      req.onerror = () => reject(req.error);
    });
    db.close();
  } catch {
    return [];
  }
  const out: string[] = [];
  for (const r of rows) {
    if (!r || typeof r.family !== "string" || !(r.bytes instanceof Uint8Array) || !validFontName(r.family)) continue;
    if (!(await isFont(r.bytes))) continue;
    try {
      await registerFont(r);
      out.push(r.family);
    } catch {
      /* a face the page refuses stays out */
    }
  }
  return out;
}
