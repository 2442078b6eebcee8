// What the page-count estimate reads: a book's scenes, or a manuscript file.
import type { ManuscriptStats } from "./geometry";
import { matchTrim } from "./geometry";

interface PmNode {
  type?: string;
  text?: string;
  content?: PmNode[];
}

function textOf(n: PmNode): string {
  if (typeof n.text === "string") return n.text;
  return (n.content ?? []).map(textOf).join("");
}

/** Paragraph lengths and headings of one scene document. */
export function walkDoc(doc: unknown, out: { paraLengths: number[]; headings: number }): void {
  const visit = (n: PmNode) => {
    if (!n || typeof n !== "object") return;
    if (n.type === "paragraph" || n.type === "heading" || n.type === "chapterTitle") {
      const len = textOf(n).length;
      if (len > 0) {
        out.paraLengths.push(len);
        if (n.type !== "paragraph") out.headings += 1;
      }
      return;
    }
    if (n.type === "sceneBreak") {
      out.paraLengths.push(1);
      return;
    }
    for (const c of n.content ?? []) visit(c);
  };
  visit(doc as PmNode);
}

export function bookStats(scenes: { scene: { wordCount?: number; doc?: unknown } }[], chapters: number): ManuscriptStats & { paraLengths: number[]; headings: number } {
  const out = { words: 0, paraLengths: [] as number[], headings: 0 };
  for (const s of scenes) {
    out.words += typeof s.scene.wordCount === "number" ? s.scene.wordCount : 0;
    walkDoc(s.scene.doc, out);
  }
  out.headings += chapters;
  return out;
}

export interface FileStats extends ManuscriptStats {
  /** A PDF's exact page count. */
  pages?: number;
  trimId?: string;
  pageSize?: { w: number; h: number };
  title?: string;
  revaro?: string;
}

export class EstimateError extends Error {}

export const ESTIMATE_MESSAGES = {
  noKindle: "That Kindle Create file has no readable manuscript.",
  tooShort: "Could not read the manuscript text – enter the page count.",
  unsupported: (ext: string) => `Unsupported file type: .${ext}`,
};

function textStats(raw: string): FileStats {
  const words = raw.split(/\s+/).filter(Boolean).length;
  const paraLengths = raw.split(/\r?\n/).map((l) => l.trim()).filter(Boolean).map((l) => l.length);
  return { words, paraLengths, headings: 0 };
}

async function wordText(bytes: Uint8Array): Promise<string> {
  const mammoth = await import("mammoth");
  const buf = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  const r = await mammoth.extractRawText({ arrayBuffer: buf, buffer: bytes } as unknown as Parameters<typeof mammoth.extractRawText>[0]);
  return r.value;
}

/** Statistics of a manuscript file (PDF, Word or a Kindle Create zip). */
export async function fileStats(name: string, bytes: Uint8Array): Promise<FileStats> {
  const ext = (/\.([^.]+)$/.exec(name)?.[1] ?? "").toLowerCase();
  if (ext === "pdf") {
    const { PDFDocument } = await import("pdf-lib");
    const pdf = await PDFDocument.load(bytes, { ignoreEncryption: true, updateMetadata: false });
    const first = pdf.getPage(0).getSize();
    const w = Math.round((first.width / 72) * 1000) / 1000;
    const h = Math.round((first.height / 72) * 1000) / 1000;
    return {
      words: 0, pages: pdf.getPageCount(), pageSize: { w, h }, trimId: matchTrim(w, h)?.id,
      title: pdf.getTitle() ?? undefined, revaro: pdf.getAuthor() ?? undefined,
    };
  }
  let raw: string;
  if (ext === "docx" || ext === "doc") raw = await wordText(bytes);
  else if (ext === "kpf") {
    const JSZip = (await import("jszip")).default;
    const zip = await JSZip.loadAsync(bytes);
    const entry = Object.values(zip.files).find((f) => !f.dir && /(^|\/)book_1\.docx$/i.test(f.name));
    if (!entry) throw new EstimateError(ESTIMATE_MESSAGES.noKindle);
    raw = await wordText(await entry.async("uint8array"));
  } else throw new EstimateError(ESTIMATE_MESSAGES.unsupported(ext));
  const stats = textStats(raw);
  if (stats.words < 1000) throw new EstimateError(ESTIMATE_MESSAGES.tooShort);
  return stats;
}
