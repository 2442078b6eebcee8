// The matter pages around a picture book's story, made fresh for every export and never stored:
// the title page, copyright and dedication before it, about the author and other books after.
import { newId } from "../document/types";
import type { Align, Frame, Page, Picture, TextBox, VAlign } from "../document/types";
import type { ExportKind } from "./kinds";
import { PAGE_TITLES, defaultCopyright, otherBooksHeading, type BookMatter } from "../../../document/bookMatter";

export interface PictureBookMatter {
  title: string;
  subtitle?: string;
  author?: string;
  illustrator?: string;
  /** A book-relative picture for the title page, with its natural size. */
  titlePicture?: { path: string; naturalW: number; naturalH: number } | null;
  logo?: { path: string; naturalW: number; naturalH: number } | null;
  publisher?: string;
  /** Each enabled page's text; absent when the page is off. */
  copyright?: string | null;
  dedication?: string | null;
  about?: { heading: string; text: string } | null;
  otherBooks?: { heading: string; titles: string[] } | null;
  /** The matter's own font, or null for "Same as the story". */
  font?: string | null;
  titlePageOn?: boolean;
}

const INK = "#1f1f1f";

/** The font matter pages use: the matter's own, else the story's first box with text, else Lora. */
export function matterFont(story: readonly Page[], own?: string | null): string {
  if (own) return own;
  for (const p of story) for (const b of p.textBoxes) if (b.text.trim()) return b.fontFamily;
  return "Lora";
}

function box(text: string, frame: Frame, fontFamily: string, fontSize: number, o: { bold?: boolean; italic?: boolean; align?: Align; valign?: VAlign } = {}): TextBox {
  return { id: newId(), text, frame, fontFamily, fontSize, color: INK, align: o.align ?? "center", valign: o.valign ?? "middle", bold: o.bold ?? false, italic: o.italic ?? false, backing: "none", ownStyle: true };
}

const frame = (x: number, y: number, w: number, h: number): Frame => ({ x, y, w, h });

function matterPage(name: string, textBoxes: TextBox[], narrated: boolean, image: Picture | null = null, extraImages?: Picture[]): Page {
  return {
    matterName: name,
    id: newId(),
    layout: "text",
    bgColor: "#ffffff",
    image,
    ...(extraImages?.length ? { extraImages } : {}),
    textBoxes,
    beat: "",
    brief: "",
    sceneId: "",
    isMatter: true,
    ...(narrated ? {} : { noNarration: true }),
  };
}

function titlePage(m: PictureBookMatter, font: string): Page {
  const credits = [m.author ? `Written by ${m.author}` : "", m.illustrator ? `Illustrated by ${m.illustrator}` : ""].filter(Boolean).join("\n");
  const boxes: TextBox[] = [];
  let image: Picture | null = null;
  const pic = m.titlePicture;
  if (pic) {
    image = { path: pic.path, fit: "fit", frame: frame(15, 5, 70, 34), naturalW: pic.naturalW, naturalH: pic.naturalH };
    boxes.push(box(m.title, frame(8, 42, 84, 14), font, 34, { bold: true }));
    if (m.subtitle?.trim()) boxes.push(box(m.subtitle, frame(10, 57, 80, 7), font, 16, { italic: true, valign: "top" }));
    if (credits) boxes.push(box(credits, frame(10, 67, 80, 11), font, 14));
  } else {
    boxes.push(box(m.title, frame(8, 24, 84, 26), font, 40, { bold: true, valign: "bottom" }));
    if (m.subtitle?.trim()) boxes.push(box(m.subtitle, frame(10, 51, 80, 8), font, 18, { italic: true, valign: "top" }));
    if (credits) boxes.push(box(credits, frame(10, 66, 80, 14), font, 16));
  }
  const extra: Picture[] = [];
  if (m.logo) extra.push({ path: m.logo.path, fit: "fit", frame: frame(38, 80, 24, 10), naturalW: m.logo.naturalW, naturalH: m.logo.naturalH });
  if (m.publisher?.trim()) boxes.push(box(m.publisher, m.logo ? frame(10, 91, 80, 5) : frame(10, 88, 80, 5), font, 11));
  if (!image && extra.length) return matterPage("The title page", boxes, true, extra[0]);
  return matterPage("The title page", boxes, true, image, extra);
}

/** The pages to export: matter around the story; for print with even pages, a blank page when the count is odd. */
export function exportPages(story: readonly Page[], m: PictureBookMatter, kind: ExportKind, evenPages: boolean): Page[] {
  const font = matterFont(story, m.font);
  const video = kind === "video";
  const before: Page[] = [];
  const after: Page[] = [];
  if (m.titlePageOn) before.push(titlePage(m, font));
  if (m.copyright != null && !video)
    before.push(matterPage("The copyright page", [box(m.copyright.split(/\n\s*\n|\n/).join("\n\n"), frame(10, 14, 80, 72), font, 9, { align: "left", valign: "bottom" })], false));
  if (m.dedication != null) before.push(matterPage("The dedication", [box(m.dedication, frame(12, 30, 76, 40), font, 20, { italic: true })], true));
  if (m.about)
    after.push(
      matterPage("About the author", [box(m.about.heading, frame(10, 10, 80, 12), font, 22, { bold: true }), box(m.about.text, frame(10, 24, 80, 66), font, 14, { align: "left", valign: "top" })], true),
    );
  if (m.otherBooks && !video)
    after.push(matterPage("Other books", [box(m.otherBooks.heading, frame(10, 10, 80, 12), font, 22, { bold: true }), box(m.otherBooks.titles.join("\n"), frame(10, 24, 80, 66), font, 16, { valign: "top" })], false));
  const pages = [...before, ...story, ...after];
  if (kind === "print" && evenPages && pages.length % 2 === 1) pages.push(matterPage("The blank last page", [], false));
  return pages;
}

/**
 * The book matter as a picture book's matter pages use it. The step before export switches the
 * title page and copyright on when none of the four pages is on (the caller saves that).
 */
export function pictureBookMatter(
  m: BookMatter,
  book: { title: string; subtitle?: string; author: string; bookType: string },
  year: number,
  pictures: { title?: PictureBookMatter["titlePicture"]; logo?: PictureBookMatter["logo"] } = {},
): PictureBookMatter {
  const e = m.enabled;
  return {
    title: book.title,
    subtitle: book.subtitle,
    author: book.author,
    illustrator: m.illustrator,
    titlePicture: pictures.title ?? null,
    logo: pictures.logo ?? null,
    publisher: m.publisher,
    titlePageOn: e.titlePage,
    copyright: e.copyright ? (m.copyrightText.trim() ? m.copyrightText : defaultCopyright(book.bookType || "children", book.author, m.illustrator.trim(), year).join("\n\n")) : null,
    dedication: e.dedication ? m.dedicationText : null,
    about: e.aboutRevaro ? { heading: PAGE_TITLES.aboutRevaro, text: m.aboutText } : null,
    otherBooks: e.otherBooks ? { heading: otherBooksHeading(m, book.author), titles: m.otherBooksList.split("\n").map((t) => t.trim()).filter(Boolean) } : null,
  };
}

/** Whether the step before export must switch the title page and copyright on. */
export const needsDefaultMatter = (m: BookMatter) => !(m.enabled.titlePage || m.enabled.copyright || m.enabled.dedication || m.enabled.aboutRevaro);

/**
 * How many pages the print export makes: the matter around the story (as the step before export
 * would switch it on), the page count made even. The paperback cover's spine is measured from it.
 */
export function printPageCount(story: readonly Page[], stored: BookMatter): number {
  const m = needsDefaultMatter(stored) ? { ...stored, enabled: { ...stored.enabled, titlePage: true, copyright: true } } : stored;
  return exportPages(story, pictureBookMatter(m, { title: "", author: "", bookType: "children" }, 0), "print", true).length;
}

/** The matter pages' text, part of the video plan's key. */
export const matterText = (m: PictureBookMatter) => JSON.stringify([m.title, m.subtitle, m.author, m.illustrator, m.publisher, m.copyright, m.dedication, m.about, m.otherBooks, m.font]);
