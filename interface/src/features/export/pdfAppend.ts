// Pages of a long PDF at a constant cost each. pdf-lib's addPage walks the whole page list to find
// where the new page goes, so a book of N pages costs N² steps; appending to the page tree's root
// does exactly what addPage does for the last place, without the walk. And a finished page's
// drawing is kept as the compressed bytes the file will hold, not as pdf-lib's objects for every
// operator until the file is saved: a long book's heap (and the collector's work) stays small.
import { zlibSync } from "fflate";
import { PDFContentStream, PDFName, PDFPage, PDFRawStream, PDFRef, type PDFDocument } from "pdf-lib";

/** The document's own page records, which addPage keeps and this must keep the same way. */
interface PageRecords {
  pageMap: Map<unknown, PDFPage>;
  pageCache: { invalidate(): void };
  pageCount?: number;
}

export function appendPage(pdf: PDFDocument, [width, height]: [number, number]): PDFPage {
  const root = pdf.catalog.get(PDFName.of("Pages"));
  if (!(root instanceof PDFRef)) return pdf.addPage([width, height]);
  const count = pdf.getPageCount();
  const page = PDFPage.create(pdf);
  page.setSize(width, height);
  pdf.catalog.Pages().pushLeafNode(page.ref);
  page.node.setParent(root);
  const records = pdf as unknown as PageRecords;
  records.pageMap.set(page.node, page);
  records.pageCache.invalidate();
  records.pageCount = count + 1;
  return page;
}

/** The page's drawing so far as the bytes saving would write; a later drawing starts a new stream. */
export function settlePage(page: PDFPage): void {
  const own = page as unknown as { contentStream?: unknown; contentStreamRef?: unknown };
  const stream = own.contentStream;
  const ref = own.contentStreamRef;
  if (!(stream instanceof PDFContentStream) || !(ref instanceof PDFRef)) return;
  // Compressed as pdf-lib would (zlib's format, the stream already says FlateDecode), by the faster
  // of the two deflaters the interface carries.
  const flate = stream.dict.get(PDFName.of("Filter")) === PDFName.of("FlateDecode");
  page.doc.context.assign(ref, PDFRawStream.of(stream.dict, flate ? zlibSync(stream.getUnencodedContents(), { level: 6 }) : stream.getContents()));
  own.contentStream = undefined;
  own.contentStreamRef = undefined;
}

/**
 * Draws on top of everything the page has and will have: into a stream of its own after the
 * page's drawing stream, which the drawing after this goes on into.
 */
export async function drawOnTop(page: PDFPage, draw: () => Promise<void>): Promise<void> {
  const own = page as unknown as { contentStream?: unknown; contentStreamRef?: unknown; getContentStream(): unknown };
  own.getContentStream();
  const keep = [own.contentStream, own.contentStreamRef];
  own.contentStream = undefined;
  own.contentStreamRef = undefined;
  try {
    await draw();
    settlePage(page);
  } finally {
    [own.contentStream, own.contentStreamRef] = keep;
  }
}
