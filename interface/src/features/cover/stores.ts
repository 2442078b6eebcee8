// Where designs live: in a book (its cover folder), in memory while a book is being created,
// or in ".tcc" files for the standalone designer.
import { readAllScenes, readCoverProject, readManifest, writeCoverProject } from "../../bridge/commands";
import type { CoverKind } from "./project";
import { bookStats } from "./stats";
import type { ManuscriptStats } from "./geometry";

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
