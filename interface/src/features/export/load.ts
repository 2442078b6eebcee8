// Reading a book for export.
import { listResearchEntries, readAllScenes, readBookMatter as readMatterText, readManifest, readProjectImage, type BookManifest } from "../../bridge/commands";
import { flushPendingSaves } from "../../shared/pendingSaves";
import { readBookMatter, type BookMatter } from "../../document/bookMatter";
import { buildExportModel, picturePaths, type ExportModel } from "./model";
import type { Purpose } from "./bookBuilder";
import { pictureFromDataUrl } from "./modelHelpers";
import type { Picture } from "./blocks";
import { sourceOf, type Source } from "../../shared/numbering";
import type { ExportFont, ExportFontFile } from "./exportFont";
import { typefaceFiles, typefaceOf } from "../../data/typefaces";
import { isDeliveredFont } from "../../document/page/fonts";
import { readStyles } from "../../document/page/styles";
import { MESSAGE_FONT, handFontOf, passageLooks } from "../../document/setApart";
import { figureArts, type FigureArt } from "../../document/figures/exportArt";
import { equationArts, type EquationArt } from "../../document/equations/exportArt";

export interface LoadedBook {
  manifest: BookManifest;
  scenes: Map<string, unknown>;
  matter: BookMatter;
  pictures: Map<string, Picture | null>;
  cover: Picture | null;
  sources: Source[];
  /** The delivered faces the book may use: its typeface, its letters' and messages' faces, and those marks and styles name. */
  deliveredFonts: Map<string, ExportFont>;
  /** The book's drawn figures and typeset formulas. */
  figures?: Map<string, FigureArt | null>;
  equations?: Map<string, EquationArt>;
}

/** WebP pictures become PNG where the page can draw them: EPUB readers and pdf-lib need core types. */
async function corePicture(p: Picture): Promise<Picture> {
  if (p.ext !== "webp" || typeof createImageBitmap !== "function" || typeof OffscreenCanvas === "undefined") return p;
  try {
    const bmp = await createImageBitmap(new Blob([p.data as BlobPart], { type: "image/webp" }));
    const canvas = new OffscreenCanvas(bmp.width, bmp.height);
    canvas.getContext("2d")!.drawImage(bmp, 0, 0);
    const data = new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer());
    return { data, ext: "png", mime: "image/png", width: bmp.width, height: bmp.height };
  } catch {
    return p;
  }
}

export async function readPicture(folderName: string, path: string): Promise<Picture | null> {
  try {
    const p = pictureFromDataUrl(await readProjectImage(folderName, path));
    return p ? await corePicture(p) : null;
  } catch {
    return null;
  }
}

const deliveredFaces = new Map<string, Promise<ExportFont | null>>();

/**
 * A delivered face's files (each style it has), fetched on first use and kept for the run; null
 * for an id the catalogue lacks or when its regular file cannot be read.
 */
export function loadDeliveredFont(id: string): Promise<ExportFont | null> {
  const face = typefaceOf(id);
  if (!face) return Promise.resolve(null);
  let p = deliveredFaces.get(id);
  if (!p) {
    p = (async () => {
      const fetchFile = async (path: string, subset: string, range: string): Promise<ExportFontFile | null> => {
        try {
          const res = await fetch(path);
          return res.ok ? { data: new Uint8Array(await res.arrayBuffer()), ext: "woff", ...(subset ? { subset, range } : {}) } : null;
        } catch {
          // A file that cannot be read is left out: its letters come from the fallback faces.
          return null;
        }
      };
      const styles = await Promise.all(
        face.styles.map(async (style) => {
          const [main, ...rest] = await Promise.all(typefaceFiles(face, style).map((f) => fetchFile(f.path, f.subset, f.range)));
          return main ? ([style, main, rest.filter((f): f is ExportFontFile => f !== null)] as const) : null;
        }),
      );
      const files: ExportFont["files"] = {};
      const subsets: NonNullable<ExportFont["subsets"]> = {};
      for (const s of styles) {
        if (!s) continue;
        files[s[0]] = s[1];
        if (s[2].length) subsets[s[0]] = s[2];
      }
      return files.regular ? { id, label: face.label, files, ...(Object.keys(subsets).length ? { subsets } : {}) } : null;
    })();
    deliveredFaces.set(id, p);
    p.then((f) => f ?? deliveredFaces.delete(id), () => deliveredFaces.delete(id));
  }
  return p;
}

/** The delivered faces a book names: its typeface, the letters' handwriting, the bubbles' face, marks, styles and the drop cap. */
async function loadDeliveredFonts(manifest: BookManifest, scenes: Map<string, unknown>, matter: BookMatter): Promise<Map<string, ExportFont>> {
  const kinds = new Set<string>();
  // Shipped faces that words (a font mark) or the book's styles are set in.
  const named = new Set<string>();
  const walk = (n: unknown) => {
    if (!n || typeof n !== "object") return;
    const node = n as { type?: unknown; attrs?: { kind?: unknown }; content?: unknown; marks?: unknown };
    if (node.type === "passage") kinds.add(typeof node.attrs?.kind === "string" ? node.attrs.kind : "letter");
    if (Array.isArray(node.marks))
      for (const m of node.marks as { type?: unknown; attrs?: { font?: unknown } }[]) if (m?.type === "textFont" && isDeliveredFont(m.attrs?.font)) named.add(String(m.attrs?.font));
    if (Array.isArray(node.content)) node.content.forEach(walk);
  };
  for (const doc of scenes.values()) walk(doc);
  if (manifest.bookType === "nonfiction") for (const st of Object.values(readStyles(manifest.document))) if (st?.font && isDeliveredFont(st.font)) named.add(st.font);
  // The book's typeface and the drop cap's own face, when they are delivered ones.
  if (isDeliveredFont(matter.advanced.fontId)) named.add(matter.advanced.fontId);
  const dropCapFont = matter.advanced.dropCapFontId;
  if (typeof dropCapFont === "string" && isDeliveredFont(dropCapFont)) named.add(dropCapFont);
  const looks = passageLooks(manifest.document);
  const ids = [...(kinds.has("letter") && looks.letter === "hand" ? [handFontOf(looks.font)] : []), ...(kinds.has("texts") && looks.texts === "bubbles" ? [MESSAGE_FONT.id] : []), ...named];
  const out = new Map<string, ExportFont>();
  for (const id of ids) {
    const f = await loadDeliveredFont(id);
    if (f) out.set(id, f);
  }
  return out;
}

// Builds run one at a time: a second export waits for the first.
let queue: Promise<unknown> = Promise.resolve();

/** Flushes pending saves and reads everything an export needs from the book. */
export function loadBook(folderName: string): Promise<LoadedBook> {
  const run = queue.then(async () => {
    const failures = await flushPendingSaves();
    if (failures.length) throw failures[0];
    const [manifest, all, matterText] = await Promise.all([readManifest(folderName), readAllScenes(folderName), readMatterText(folderName)]);
    const scenes = new Map<string, unknown>();
    for (const s of all ?? []) scenes.set(s.sceneId, (s.scene as { doc?: unknown } | null)?.doc ?? null);
    const matter = readBookMatter(matterText);
    const pictures = new Map<string, Picture | null>();
    for (const path of picturePaths(scenes, matter)) pictures.set(path, await readPicture(folderName, path));
    const coverPath = manifest.coverImage?.kind === "uploaded" ? manifest.coverImage.path : null;
    const cover = coverPath ? await readPicture(folderName, coverPath) : null;
    let sources: Source[] = [];
    if (manifest.bookType === "nonfiction") {
      try {
        const entries = await listResearchEntries(folderName);
        sources = (entries ?? []).map(sourceOf).filter((s): s is Source => !!s);
      } catch {
        sources = [];
      }
    }
    const figures = await figureArts(scenes.values());
    const equations = await equationArts(scenes.values());
    return { manifest, scenes, matter, pictures, cover, sources, deliveredFonts: await loadDeliveredFonts(manifest, scenes, matter), figures, equations };
  });
  // The queue's tail carries no value: holding the finished run itself would keep the whole
  // book's text alive until the next export.
  queue = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

export interface ModelChoice {
  purpose: Purpose;
  greyscale?: boolean;
  /** The matter document as edited in the export window (else the stored one). */
  matter?: BookMatter;
  /** The user's font the page settings name, when it is one of theirs. */
  userFont?: ExportFont | null;
}

export function modelOf(book: LoadedBook, choice: ModelChoice): ExportModel {
  return buildExportModel({
    manifest: book.manifest,
    scenes: book.scenes,
    matter: choice.matter ?? book.matter,
    purpose: choice.purpose,
    greyscale: choice.greyscale,
    pictures: book.pictures,
    cover: book.cover,
    sources: book.sources,
    year: new Date().getFullYear(),
    userFont: choice.userFont ?? null,
    deliveredFonts: book.deliveredFonts,
    figures: book.figures,
    equations: book.equations,
  });
}
