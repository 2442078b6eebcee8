// The book matter document of a book made by a merge: the defaults, the page
// and heading design of one source book, and a part page and a cover page in
// front of each source book.

import { newUuid } from "../../shared/ids";

type Obj = Record<string, unknown>;

/** The matter document with nothing chosen yet (the page design is left to its default). */
export function defaultMatter(): Obj {
  return {
    version: 1,
    enabled: {
      otherBooks: false,
      titlePage: false,
      copyright: false,
      dedication: false,
      epigraph: false,
      contents: false,
      listOfFigures: false,
      listOfTables: false,
      glossary: false,
      references: false,
      index: false,
      aboutRevaro: false,
      map: false,
      backMap: false,
    },
    publisher: "",
    copyrightText: "",
    dedicationText: "",
    epigraphText: "",
    epigraphSource: "",
    illustrator: "",
    otherBooksHeading: "",
    otherBooksList: "",
    aboutText: "",
    logoPath: "",
    titleImagePath: "",
    pageFonts: {},
    inserts: [],
    parts: [],
    customPages: [],
    map: { path: "", label: "", caption: "" },
    backMap: { path: "", label: "", caption: "" },
    headingStyle: "standard",
    dropCap: false,
    runningHead: true,
    submission: { contactName: "", address: "", phone: "", email: "", extraLine: "", wordCount: "" },
  };
}

/** What a merged book takes over from the source book that sets its look. */
export const COPIED_MATTER_KEYS = ["advanced", "bookPage", "headingStyle", "dropCap", "runningHead", "publisher"] as const;

/** A stored matter document as an object, or null when there is none or it is unreadable. */
export function parseMatter(text: string | null): Obj | null {
  if (!text) return null;
  try {
    const v = JSON.parse(text);
    return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null;
  } catch {
    return null;
  }
}

export interface MergedBookInfo {
  title: string;
  chapterIds: string[];
  coverPath: string | null;
}

export interface PageOptions {
  label: string;
  titlePage: boolean;
  cover: boolean;
  contents: boolean;
}

const shortId = () => newUuid().slice(0, 8);

/**
 * The merged book's matter. `pages` false (a picture book) leaves out the part
 * and picture pages and keeps the title and contents pages off.
 */
export function mergedMatter(
  source: Obj | null,
  books: MergedBookInfo[],
  options: PageOptions,
  carried: { parts: unknown[]; inserts: unknown[] },
  pages: boolean,
): Obj {
  const matter = defaultMatter();
  if (source) for (const key of COPIED_MATTER_KEYS) if (key in source) matter[key] = source[key];
  if (!pages) return matter;

  (matter.enabled as Obj).titlePage = true;
  (matter.enabled as Obj).contents = true;
  const parts: unknown[] = [];
  const inserts: unknown[] = [];
  for (const book of books) {
    const before = book.chapterIds[0];
    if (!before) continue;
    if (options.cover && book.coverPath)
      inserts.push({
        id: shortId(),
        kind: "illustration",
        beforeChapterId: before,
        path: book.coverPath,
        label: "Cover",
        caption: "",
        left: false,
        fit: "fit",
        margin: 0,
        size: 100,
        first: true,
      });
    if (options.titlePage || options.contents)
      parts.push({
        id: shortId(),
        beforeChapterId: before,
        label: options.label.trim() || "Volume",
        title: book.title,
        epigraph: "",
        epigraphSource: "",
        ...(options.contents ? { contents: true } : {}),
      });
  }
  parts.push(...carried.parts);
  inserts.push(...carried.inserts);
  matter.parts = parts;
  matter.inserts = inserts;
  if (parts.length || inserts.length) matter.partsAlways = true;
  return matter;
}
