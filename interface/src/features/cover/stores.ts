// Where designs live: in a book (its cover folder), in memory while a book is being created,
// or in ".tcc" files for the standalone designer.
import { readAllScenes, readBookMatter, readCoverProject, readManifest, readPictureBook, writeCoverProject } from "../../bridge/commands";
import type { CoverKind } from "./project";
import { bookStats } from "./stats";
import { clampPages, type ManuscriptStats } from "./geometry";
import { parseStored } from "../pictureBook/document/normalise";
import { printPageCount } from "../pictureBook/export/matterPages";
import { readBookMatter as readMatter } from "../export/matter";

export interface CoverStore {
  load(kind: CoverKind): Promise<string | null>;
  save(kind: CoverKind, text: string): Promise<void>;
  /** A standalone store saves only when asked. */
  readonly autosave: boolean;
}

export function bookStore(folderName: string): CoverStore {
  return {
    autosave: true,
    load: (kind) => readCoverProject(folderName, kind),
    save: async (kind, text) => {
      await writeCoverProject(folderName, kind, text);
    },
  };
}

export function memoryStore(): CoverStore & { texts: Partial<Record<CoverKind, string>> } {
  const texts: Partial<Record<CoverKind, string>> = {};
  return {
    texts,
    autosave: true,
    load: async (kind) => texts[kind] ?? null,
    save: async (kind, text) => {
      texts[kind] = text;
    },
  };
}

/** The statistics of a book's manuscript, as the page-count estimate reads them. */
export async function statsOfBook(folderName: string): Promise<ManuscriptStats & { title: string; revaro: string; paraLengths: number[]; headings: number }> {
  const [manifest, scenes] = await Promise.all([readManifest(folderName), readAllScenes(folderName)]);
  const structure = manifest.structure as { chapters?: unknown[] } | undefined;
  const chapters = Array.isArray(structure?.chapters) ? structure.chapters.length : 0;
  return { ...bookStats(scenes, chapters), title: manifest.title ?? "", revaro: manifest.revaro ?? "" };
}

/**
 * A picture book's trim and the page count its paperback cover takes: the count the print export
 * makes (matter included, even), at least the printer's least. Null for any other book.
 */
export async function pictureBookPrint(folderName: string): Promise<{ size: { w: number; h: number }; pages: number } | null> {
  const stored = parseStored(await readPictureBook(folderName).catch(() => null));
  if (stored.kind !== "doc") return null;
  const { format, pages } = stored.doc;
  if (!(format.widthIn > 0 && format.heightIn > 0)) return null;
  const matter = readMatter(await readBookMatter(folderName).catch(() => null));
  return { size: { w: format.widthIn, h: format.heightIn }, pages: clampPages(printPageCount(pages, matter)) };
}
