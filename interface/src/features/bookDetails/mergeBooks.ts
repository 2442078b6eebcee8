// A new book made of books the user already has. Everything that can fail on
// the sources is read before the new book exists; once it exists, any failure
// removes it again, so a failed merge leaves the shelf as it was.
import {
  deleteProject,
  mergeProjects,
  readBookMatter,
  readManifest,
  readPictureBook,
  writeBookMatter,
  writeManifest,
  writePictureBook,
  writeScene,
  type BookManifest,
  type DocNode,
} from "../../bridge/commands";
import type { BookFields } from "./importDocument";
import { errorText } from "./importSources";
import { countWords } from "../../shared/wordCount";
import { mergedMatter, parseMatter, type MergedBookInfo } from "./mergeMatter";
import { pagesToChapters, withBookPages, type RedrawnBook, type RedrawnChapter } from "./mergePages";

export interface MergeOptions {
  /** The word above each book's part page ("Volume" when empty). */
  label: string;
  titlePage: boolean;
  cover: boolean;
  contents: boolean;
  /** "designed": picture-book pages keep their pictures when they become chapters; otherwise only their words. */
  pictures: string;
}

export const TOO_FEW_BOOKS = "Choose at least two books to put together.";

export const pagesUnreadable = (title: string) => `The pages of “${title}” couldn't be read.`;

/** The kind of book a merge makes: the sources' shared kind, else non-fiction. */
export function mergedKind(types: string[]): string {
  return types.every((t) => t === types[0]) ? (types[0] ?? "fiction") : "nonfiction";
}

interface SourceBook {
  folderName: string;
  manifest: BookManifest;
  redrawn: RedrawnBook | null;
}

interface MergedPartReply {
  title?: string;
  revaro?: string;
  chapterIds?: string[];
  coverPath?: string | null;
  firstPageId?: string | null;
}

type Chapter = { id: string; title: string; scenes: { id: string; title: string }[] };

export async function mergeBooks(
  sources: string[],
  options: MergeOptions,
  fields: BookFields,
): Promise<{ folderName: string; manifest: BookManifest }> {
  if (sources.length < 2) throw TOO_FEW_BOOKS;

  // 1. The sources, and the pages of picture books joining another kind.
  const books: SourceBook[] = [];
  try {
    for (const folderName of sources) books.push({ folderName, manifest: await readManifest(folderName), redrawn: null });
  } catch (e) {
    throw errorText(e);
  }
  const kind = mergedKind(books.map((b) => String(b.manifest.bookType ?? "fiction")));
  if (kind !== "children") {
    for (const book of books) {
      if (book.manifest.bookType !== "children") continue;
      let doc: unknown;
      try {
        doc = await readPictureBook(book.folderName);
      } catch {
        throw pagesUnreadable(book.manifest.title);
      }
      book.redrawn = pagesToChapters(doc, book.manifest.title, options.pictures === "designed");
    }
  }
  // The look comes from the first book of the resulting kind, else the first that is not a picture book.
  const look =
    books.find((b) => b.manifest.bookType === kind) ?? books.find((b) => b.manifest.bookType !== "children") ?? null;
  let lookMatter: Record<string, unknown> | null = null;
  if (look) {
    try {
      lookMatter = parseMatter(await readBookMatter(look.folderName));
    } catch (e) {
      throw errorText(e);
    }
  }

  // 2. The new book.
  const redrawn: Record<string, RedrawnChapter[]> = {};
  for (const b of books) if (b.redrawn) redrawn[b.folderName] = b.redrawn.chapters;
  let result: Awaited<ReturnType<typeof mergeProjects>>;
  try {
    result = await mergeProjects(fields.title, sources, Object.keys(redrawn).length ? redrawn : null);
  } catch (e) {
    throw errorText(e);
  }
  const folderName = result.folderName;

  try {
    const parts = (Array.isArray(result.books) ? result.books : []) as MergedPartReply[];
    const structure = (Array.isArray(result.manifest.structure) ? result.manifest.structure : []) as Chapter[];
    await writeRedrawnScenes(folderName, books, parts, structure);

    const manifest: BookManifest = {
      ...result.manifest,
      title: fields.title,
      subtitle: fields.subtitle,
      revaro: fields.revaro,
      synopsis: fields.synopsis,
    };
    await writeManifest(folderName, manifest);

    const infos: MergedBookInfo[] = parts.map((p) => ({
      title: String(p.title ?? ""),
      chapterIds: Array.isArray(p.chapterIds) ? p.chapterIds : [],
      coverPath: typeof p.coverPath === "string" && p.coverPath ? p.coverPath : null,
    }));
    const carried = {
      parts: Array.isArray(result.parts) ? result.parts : [],
      inserts: Array.isArray(result.inserts) ? result.inserts : [],
    };
    const pictureBook = manifest.bookType === "children";
    if (pictureBook) {
      const doc = await readPictureBook(folderName);
      const starts = parts.map((p) => ({
        title: String(p.title ?? ""),
        revaro: String(p.revaro ?? ""),
        coverPath: typeof p.coverPath === "string" && p.coverPath ? p.coverPath : null,
        firstPageId: typeof p.firstPageId === "string" ? p.firstPageId : null,
      }));
      const next = withBookPages(doc, starts, options.cover, options.titlePage);
      if (next !== doc) await writePictureBook(folderName, next);
    }
    const matter = mergedMatter(lookMatter, infos, options, carried, !pictureBook);
    await writeBookMatter(folderName, JSON.stringify(matter));
    return { folderName, manifest };
  } catch (e) {
    await deleteProject(folderName).catch(() => undefined);
    throw errorText(e);
  }
}

/**
 * Writes the scenes of the chapters made from picture-book pages. The merge may
 * give chapters new ids, so each is found through where its book's chapters
 * ended up, by position.
 */
async function writeRedrawnScenes(folderName: string, books: SourceBook[], parts: MergedPartReply[], structure: Chapter[]) {
  const byId = new Map(structure.map((ch) => [ch.id, ch]));
  for (let i = 0; i < books.length; i++) {
    const made = books[i].redrawn;
    if (!made) continue;
    const ids = parts[i]?.chapterIds ?? [];
    let doc = 0;
    for (let c = 0; c < made.chapters.length; c++) {
      const mine = made.chapters[c];
      const theirs = byId.get(ids[c] ?? mine.id) ?? byId.get(mine.id);
      for (let s = 0; s < mine.scenes.length; s++) {
        const content = made.docs[doc++];
        const sceneId = theirs?.scenes[s]?.id;
        if (!sceneId) throw `The pages of “${books[i].manifest.title}” couldn't be put into the new book.`;
        const body: DocNode = { type: "doc", content };
        await writeScene(folderName, {
          schemaVersion: 1,
          id: sceneId,
          wordCount: countWords(body),
          doc: body,
        });
      }
    }
  }
}
