// File names and save-dialog filters of exports.

export type ExportFormat = "docx" | "pdf" | "epub" | "md" | "html";

/** A title as a plain file name: the characters file systems refuse are dropped. */
export function cleanTitle(title: string): string {
  return title.replace(/[\\/:*?"<>|]/g, "").trim() || "Untitled";
}

/** The file name the save dialog proposes. */
export function proposedFileName(title: string, extension: string, submission: boolean): string {
  return `${cleanTitle(title)}${submission ? " - manuscript" : ""}.${extension}`;
}

/** The formats offered: EPUB never for a submission; Markdown and web page for non-fiction. */
export function offeredFormats(submission: boolean, nonFiction: boolean): ExportFormat[] {
  const out: ExportFormat[] = submission ? ["docx", "pdf"] : ["docx", "pdf", "epub"];
  if (nonFiction) out.push("md", "html");
  return out;
}

export const FORMAT_LABELS: Record<ExportFormat, string> = {
  docx: "Word",
  pdf: "PDF",
  epub: "EPUB",
  md: "Markdown",
  html: "Web page",
};

/** The dialog filter and the extension of a format; Markdown with pictures is a zip. */
export function formatFilter(format: ExportFormat, hasPictures: boolean): { name: string; extension: string } {
  switch (format) {
    case "docx":
      return { name: "Word Document", extension: "docx" };
    case "pdf":
      return { name: "PDF Document", extension: "pdf" };
    case "epub":
      return { name: "EPUB e-book", extension: "epub" };
    case "md":
      return hasPictures ? { name: "Markdown and pictures", extension: "zip" } : { name: "Markdown", extension: "md" };
    case "html":
      return { name: "Web page", extension: "html" };
  }
}
