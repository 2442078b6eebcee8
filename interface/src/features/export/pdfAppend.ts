// A page added at the end of a PDF in constant time. pdf-lib's addPage walks the whole page list
// to find where the new page goes, so a book of N pages costs N² steps; appending to the page
// tree's root does exactly what addPage does for the last place, without the walk.
import { PDFName, PDFPage, PDFRef, type PDFDocument } from "pdf-lib";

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
