// The markup of one XHTML file of an EPUB: the reflowable book's pages and the fixed-layout
// picture books' pages and navigation all come from here, so every page declares itself the same way.
import { escapeXml as esc } from "./escape";

export interface EpubPageParts {
  title: string;
  body: string;
  /** The body's own epub:type, if any. */
  bodyType?: string;
  /** The page's stylesheet, next to it in the package. */
  stylesheet?: string;
  /** Further head elements, written before the title (a fixed-layout page's viewport). */
  meta?: string[];
  /** Declares the epub: namespace, for pages that use epub:type. */
  epubTypes?: boolean;
  /** Head elements and the body's content each on a line of their own; otherwise written together. */
  lines?: boolean;
}

export function epubPage(p: EpubPageParts): string {
  const head = [
    `<meta charset="UTF-8"/>`,
    ...(p.meta ?? []),
    `<title>${esc(p.title)}</title>`,
    ...(p.stylesheet ? [`<link rel="stylesheet" type="text/css" href="${esc(p.stylesheet)}"/>`] : []),
  ];
  const nl = p.lines ? "\n" : "";
  return `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml"${p.epubTypes ? ` xmlns:epub="http://www.idpf.org/2007/ops"` : ""} xml:lang="en" lang="en">
<head>${nl}${head.join(nl)}${nl}</head>
<body${p.bodyType ? ` epub:type="${esc(p.bodyType)}"` : ""}>${nl}${p.body}${nl}</body>
</html>
`;
}

/** A time in ISO 8601 without fractions, as dcterms:modified wants it. */
export const epubModified = (d: Date): string => d.toISOString().replace(/\.\d{3}Z$/, "Z");
