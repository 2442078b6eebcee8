// What a picture book's paperback cover takes from the book: its trim and the page count its
// print export makes (matter included). The cover designer is handed this, so the cover
// feature needs nothing of the picture book's.
import { readBookMatter, readPictureBook } from "../../../bridge/commands";
import { readBookMatter as readMatter } from "../../../document/bookMatter";
import { parseStored } from "../document/normalise";
import { printPageCount } from "./matterPages";

export interface PrintedBook {
  size: { w: number; h: number };
  /** The print export's page count, before the cover's printer rules (even, at least its least). */
  pages: number;
}

/** Null for a book that is not a picture book, or one without a trim. */
export async function pictureBookPrint(folderName: string): Promise<PrintedBook | null> {
  const stored = parseStored(await readPictureBook(folderName).catch(() => null));
  if (stored.kind !== "doc") return null;
  const { format, pages } = stored.doc;
  if (!(format.widthIn > 0 && format.heightIn > 0)) return null;
  const matter = readMatter(await readBookMatter(folderName).catch(() => null));
  return { size: { w: format.widthIn, h: format.heightIn }, pages: printPageCount(pages, matter) };
}
