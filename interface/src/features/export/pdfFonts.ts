// The PDF's standard faces, fetched once from the interface's own files, and the shared job queues.
import { TWEMOJI_ARCHIVE_PATH, liberationFontPath, wideFontPath, type PdfFontFamily, type PdfFontStyle } from "../../data/staticData";
import { emojiPictures, withEmojiCredit } from "./emoji";
import type { ExportModel } from "./model";
import { FACE_FILES, STYLE_FILES, WIDE_FILES, type FaceFamily, type FaceStyle, type PdfFontFiles } from "./pdfFaces";
import { PdfJobs, type WorkerLike } from "./pdfJobs";

const FAMILY: Record<FaceFamily, PdfFontFamily> = { serif: "Liberation Serif", sans: "Liberation Sans", mono: "Liberation Mono" };
const STYLE: Record<FaceStyle, PdfFontStyle> = { regular: "normal", bold: "bold", italic: "italics", boldItalic: "bolditalics" };

let loading: Promise<PdfFontFiles> | null = null;

export function loadPdfFonts(): Promise<PdfFontFiles> {
  loading ??= (async () => {
    const out = {} as PdfFontFiles;
    for (const family of Object.keys(FACE_FILES) as FaceFamily[]) {
      out[family] = {} as Record<FaceStyle, Uint8Array>;
      for (const style of Object.keys(STYLE_FILES) as FaceStyle[]) {
        const res = await fetch(liberationFontPath(FAMILY[family], STYLE[style]));
        if (!res.ok) throw `The PDF fonts couldn't be loaded (${res.status}).`;
        out[family][style] = new Uint8Array(await res.arrayBuffer());
      }
    }
    // The wide face stands behind the standard ones; without it those letters print as "?".
    out.wide = {};
    for (const style of Object.keys(WIDE_FILES) as (keyof typeof WIDE_FILES)[]) {
      const res = await fetch(wideFontPath(style));
      if (res.ok) out.wide[style] = new Uint8Array(await res.arrayBuffer());
    }
    return out;
  })();
  loading.catch(() => (loading = null));
  return loading;
}

let jobs: PdfJobs | null = null;

/** The run's one pair of PDF queues. */
export function pdfJobs(): PdfJobs {
  jobs ??= new PdfJobs({
    startWorker: () => (typeof Worker === "function" ? (new Worker(new URL("./pdfWorker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike) : null),
    // The writer itself is large: the page loads it only when no worker can run.
    buildHere: async (model, fonts, emoji) => (await import("./pdf")).buildPdf(model, fonts, emoji),
    fonts: loadPdfFonts,
  });
  return jobs;
}

/** The emoji pictures a model needs, read from the interface's emoji archive. */
function loadEmojiPictures(model: ExportModel): Promise<Record<string, string>> {
  return emojiPictures(model, async () => {
    const res = await fetch(TWEMOJI_ARCHIVE_PATH);
    if (!res.ok) throw `The emoji pictures couldn't be loaded (${res.status}).`;
    return new Uint8Array(await res.arrayBuffer());
  });
}

/** A model ready for the PDF: its emoji pictures, and their credit on the copyright page when any is drawn. */
export async function withEmojiPictures(model: ExportModel): Promise<{ model: ExportModel; emoji: Record<string, string> }> {
  const emoji = await loadEmojiPictures(model);
  return { model: withEmojiCredit(model, emoji), emoji };
}
