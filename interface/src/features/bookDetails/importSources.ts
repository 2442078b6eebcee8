// Reads the files an import accepts into HTML: Word documents through Mammoth, Markdown (alone,
// or a zip of Markdown and pictures) through marked, each in a worker; the page parses the HTML a
// piece at a time, giving itself turns between. Names inside a document or zip only ever select
// bytes inside that same file.
import { WorkerCalls } from "../../shared/workerCalls";
import { pacer } from "../../shared/yieldToPage";
import type { WordHtml } from "./wordHtml";
import { PICTURE_PREFIX, WORD_REFUSALS } from "./wordImportTexts";
import { openOutsideZip } from "../../shared/outsideZip";
import { UnpackBudget, zipEntryPath } from "../../shared/zipLimits";

import { PICTURE_MAX_BYTES } from "../../shared/importLimits";

export { pictureKind } from "../../shared/importLimits";

/** The converted document, and the bytes of a picture by its `src` (null: not there). */
export interface ConvertedDocument {
  body: HTMLElement;
  picture(src: string): Uint8Array | null;
}

export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error && e.message) return e.message;
  return String(e);
}

function parseBody(html: string): HTMLElement {
  // A detached document: nothing in it runs or loads.
  return new DOMParser().parseFromString(`<!DOCTYPE html><html><body>${html}</body></html>`, "text/html").body;
}

const WORKER_FAILED = "\u0000word import worker failed";
const wordCalls = new WorkerCalls<Uint8Array, WordHtml>(() => new Worker(new URL("./wordImportWorker.ts", import.meta.url), { type: "module" }), WORKER_FAILED);

/** The document as HTML, read in the Word import worker (in place where there are no workers). */
async function readWordHtml(bytes: Uint8Array): Promise<WordHtml> {
  if (typeof Worker === "undefined") return (await import("./wordHtml")).wordHtml(bytes);
  // A worker that died (out of memory on a hostile file, say) means the file couldn't be read.
  return wordCalls.call(bytes).catch((e: unknown) => Promise.reject(e === WORKER_FAILED ? WORD_REFUSALS.unreadable : e));
}

export async function convertWord(bytes: Uint8Array): Promise<ConvertedDocument> {
  const { html, pictures } = await readWordHtml(bytes);
  const byKey = new Map(pictures.map((p, i) => [PICTURE_PREFIX + i, p]));
  return { body: parseBody(html), picture: (src) => byKey.get(src) ?? null };
}

const MARKDOWN_WORKER_FAILED = "\u0000markdown import worker failed";
const MARKDOWN_UNREADABLE = "This Markdown file can't be read.";
// Ended once it has answered: it holds the manuscript's text and tokens.
const markdownCalls = new WorkerCalls<Uint8Array, string[]>(
  () => new Worker(new URL("./markdownImportWorker.ts", import.meta.url), { type: "module" }),
  MARKDOWN_WORKER_FAILED,
  true,
);

/** The Markdown file's HTML in pieces of whole blocks, read in the Markdown import worker (in place where there are no workers). */
async function readMarkdownHtml(bytes: Uint8Array): Promise<string[]> {
  if (typeof Worker === "undefined") {
    const { markdownHtmlPieces, markdownText } = await import("./markdownHtml");
    return markdownHtmlPieces(markdownText(bytes));
  }
  return markdownCalls.call(bytes).catch((e: unknown) => Promise.reject(e === MARKDOWN_WORKER_FAILED ? MARKDOWN_UNREADABLE : e));
}

/**
 * The pieces parsed into one body, in order; `each` sees every piece's elements before they
 * join it. The page gets a turn between pieces once a slice of time is used up.
 */
async function parsePieces(pieces: string[], body: HTMLElement, each?: (part: HTMLElement) => Promise<void>): Promise<HTMLElement> {
  const pace = pacer(30);
  for (const piece of pieces) {
    const part = parseBody(piece);
    if (each) await each(part);
    while (part.firstChild) body.appendChild(part.firstChild);
    await pace();
  }
  return body;
}

/** Pictures given inline as data: addresses (PNG or JPEG only). */
function dataPicture(src: string): Uint8Array | null {
  const m = /^data:image\/[a-z0-9.+-]+;base64,([A-Za-z0-9+/=\s]+)$/i.exec(src.trim());
  if (!m) return null;
  try {
    const bin = atob(m[1].replace(/\s+/g, ""));
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

export async function convertMarkdown(bytes: Uint8Array): Promise<ConvertedDocument> {
  return { body: await parsePieces(await readMarkdownHtml(bytes), parseBody("")), picture: dataPicture };
}

/**
 * The path a picture reference names inside the zip, seen from the folder of the
 * Markdown file; null for addresses elsewhere and for paths that climb out.
 */
export function zipPath(folder: string, src: string): string | null {
  let s = src.trim().replace(/[?#].*$/, "");
  if (!s || /^[a-z][a-z0-9+.-]*:/i.test(s) || s.startsWith("//")) return null;
  try {
    s = decodeURIComponent(s);
  } catch {
    // Keep it as written.
  }
  return zipEntryPath(folder, s, { backslash: true }) || null;
}

const ZIP_TOO_LARGE = "This zip is too large to import (more than 256 MB unpacked).";
const ZIP_REFUSALS = { unreadable: "This zip can't be read", tooLarge: ZIP_TOO_LARGE, badName: "This zip can't be read: it names a file outside itself." };
const MARKDOWN = /\.(md|markdown)$/i;

const hidden = (name: string) => name.split("/").some((p) => p.startsWith(".") || p === "__MACOSX");

export async function convertMarkdownZip(bytes: Uint8Array): Promise<ConvertedDocument> {
  const zip = await openOutsideZip(bytes, ZIP_REFUSALS);
  const budget = new UnpackBudget(ZIP_REFUSALS);
  const files = Object.values(zip.files).filter((f) => !f.dir && !hidden(f.name));
  const texts = files
    .filter((f) => MARKDOWN.test(f.name))
    .sort((a, b) => a.name.localeCompare(b.name, undefined, { numeric: true, sensitivity: "base" }));
  if (!texts.length) throw "There is no Markdown file (.md) in this zip.";

  const byName = new Map(files.map((f) => [f.name, f]));
  const byLower = new Map(files.map((f) => [f.name.toLowerCase(), f]));
  const pictures = new Map<string, Uint8Array>();
  const body = parseBody("");
  const keyOfPath = new Map<string, string>();
  let counter = 0;
  const datas: Uint8Array[] = [];
  for (const file of texts) datas.push(await budget.bytes(file));
  // All asked for at once: the worker, ended once no call waits on it, then starts only once.
  const htmls = await Promise.all(datas.map(readMarkdownHtml));
  for (const [i, file] of texts.entries()) {
    const folder = file.name.includes("/") ? file.name.slice(0, file.name.lastIndexOf("/")) : "";
    await parsePieces(htmls[i], body, async (part) => {
      for (const img of Array.from(part.querySelectorAll("img"))) {
        const src = img.getAttribute("src") ?? "";
        const inline = dataPicture(src);
        const key = PICTURE_PREFIX + counter++;
        img.setAttribute("src", key);
        if (inline) {
          pictures.set(key, inline);
          continue;
        }
        const path = zipPath(folder, src);
        const entry = path ? (byName.get(path) ?? byLower.get(path.toLowerCase())) : undefined;
        if (!entry) continue;
        // A picture used twice is stored once.
        const known = keyOfPath.get(entry.name);
        if (known) {
          img.setAttribute("src", known);
          continue;
        }
        keyOfPath.set(entry.name, key);
        // One larger than any picture the book keeps is not unpacked whole.
        const pic = await budget.bytesUpTo(entry, PICTURE_MAX_BYTES);
        if (pic) pictures.set(key, pic);
      }
    });
  }
  return { body, picture: (src) => pictures.get(src) ?? null };
}
