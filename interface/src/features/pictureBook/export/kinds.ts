// The picture book's six export products, what each is for, and the file names proposed for them.

export type ExportKind = "kindle" | "print" | "pdf" | "images" | "ebook" | "video";

export const EXPORT_KINDS: readonly { id: ExportKind; label: string; hint: string }[] = [
  {
    id: "kindle",
    label: "Kindle eBook (EPUB)",
    hint: "For uploading to Amazon KDP as the eBook (it wants an EPUB or KPF, not the print PDF). Every page keeps its picture and words exactly as designed. No narration.",
  },
  { id: "print", label: "Print-ready PDF (with bleed)", hint: "For Amazon KDP and print-on-demand. Pictures run 0.125″ past the edge so nothing shows white after trimming." },
  { id: "pdf", label: "PDF (no bleed)", hint: "For proofs, sharing and e-readers that take a PDF." },
  { id: "images", label: "Page pictures (PNG, zipped)", hint: "One image per page, for printers who want them, or for the web." },
  {
    id: "ebook",
    label: "Read-along ebook (EPUB)",
    hint: "The words light up as they are read aloud, and children can tap a sentence to hear it. Works in readers that support EPUB read-aloud (Apple Books, Thorium, Book Creator and others).",
  },
  {
    id: "video",
    label: "Read-aloud video",
    hint: "A video of the book: pictures slowly moving, the words appearing as they are read, pages turning, with narration. For YouTube, schools and social media.",
  },
];

export type Purpose = "video" | "screen" | "print";

export type PreviewDevice = "spread" | "tablet" | "phone";
export const previewDeviceOf = (k: ExportKind): PreviewDevice => (k === "print" ? "spread" : k === "images" ? "phone" : "tablet");

export const narrated = (k: ExportKind): boolean => k === "ebook" || k === "video";

const SUFFIX: Partial<Record<ExportKind, string>> = { print: " (print)", ebook: " (read-along)", kindle: " (Kindle)" };
const EXT: Record<ExportKind, string> = { images: "zip", kindle: "epub", ebook: "epub", video: "mp4", print: "pdf", pdf: "pdf" };
const FILTER: Record<ExportKind, string> = { images: "ZIP", kindle: "EPUB", ebook: "EPUB", video: "Video", print: "PDF", pdf: "PDF" };

/** The proposed file name: the title with the characters file systems refuse replaced, then the kind's ending. */
export function proposedName(title: string, kind: ExportKind): string {
  const base = title.replace(/[\\/:*?"<>|]/g, "_").trim() || "Picture book";
  return `${base}${SUFFIX[kind] ?? ""}.${EXT[kind]}`;
}

export const saveFilter = (kind: ExportKind) => ({ name: FILTER[kind], extensions: [EXT[kind]] });
