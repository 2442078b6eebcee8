// A new book from a Word document, or for non-fiction from Markdown: the file is
// read and split into chapters and scenes before the book exists, so a file that
// cannot be read creates nothing; a failure after that removes the new book again.
import {
  createProject,
  deleteProject,
  deleteScene,
  importManuscriptImageBytes,
  writeManifest,
  writeScene,
  type BookManifest,
  type DocNode,
  type SceneContent,
} from "../../bridge/commands";
import { convertMarkdown, convertMarkdownZip, convertWord, errorText, pictureKind, type ConvertedDocument } from "./importSources";
import { emptyParagraph, tidyChapters, walkDocumentSteps, type Flavor, type WalkResult } from "./importWalk";
import { docProblem, plainText } from "../../document/chapterDoc";
import { schemaFor } from "../../document/schema";
import { countWords } from "../../shared/wordCount";
import { newUuid } from "../../shared/ids";
import { inTurns, pacer } from "../../shared/yieldToPage";

// A long manuscript is walked and checked in slices of this much time, the page getting a turn between.
const SLICE_MS = 30;

export interface BookFields {
  title: string;
  subtitle: string;
  revaro: string;
  synopsis: string;
  bookType: "fiction" | "nonfiction" | "children";
}

export interface ImportOutcome {
  folderName: string;
  manifest: BookManifest;
  /** Pictures left out because they are not PNG or JPEG (or were not in the file). */
  skippedPictures: number;
}

export const MARKDOWN_REFUSAL =
  "Markdown can be imported into a non-fiction book. Choose Non-fiction, or pick a Word document.";
export const OLD_WORD_REFUSAL = "Old Word documents (.doc) can't be read. Save it in Word as a .docx document and import that.";
export const PICTURE_BOOK_REFUSAL =
  "A document can be imported into a fiction or non-fiction book. A picture book is made page by page.";
export const UNKNOWN_FILE_REFUSAL =
  "Choose a Word document (.docx), or for a non-fiction book a Markdown file (.md) or a zip of Markdown and pictures.";

const WORD = /\.docx$/i;
const MARKDOWN = /\.(md|markdown)$/i;
const ZIP = /\.zip$/i;

function baseName(fileName: string): string {
  const parts = fileName.split(/[/\\]/);
  return parts[parts.length - 1] ?? "";
}

/** The title a book imported from this file starts with: its name without the extension. */
export function defaultImportTitle(fileName: string): string {
  const name = baseName(fileName).trim();
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot).trim() : name;
  return stem || name;
}

/** Why this file cannot be imported into a book of this type, or null when it can. */
export function importRefusal(fileName: string, bookType: string): string | null {
  const name = baseName(fileName);
  // A picture book shows its pages, not scenes: imported words would be out of sight.
  if (bookType === "children" && (WORD.test(name) || /\.doc$/i.test(name))) return PICTURE_BOOK_REFUSAL;
  if (WORD.test(name)) return null;
  if (MARKDOWN.test(name) || ZIP.test(name)) return bookType === "nonfiction" ? null : MARKDOWN_REFUSAL;
  if (/\.doc$/i.test(name)) return OLD_WORD_REFUSAL;
  return UNKNOWN_FILE_REFUSAL;
}

/**
 * A scene's blocks as the editor can open them: a block that does not fit the
 * schema is kept as plain paragraphs of its words, since a scene the editor
 * refuses would hide everything else in it too.
 */
export function readableBlocks(blocks: DocNode[], flavor: Flavor): DocNode[] {
  const schema = schemaFor(flavor);
  if (!docProblem({ type: "doc", content: blocks }, schema)) return blocks;
  const out = blocks.flatMap((block) => {
    if (!docProblem({ type: "doc", content: [block] }, schema)) return [block];
    return plainText({ type: "doc", content: [block] })
      .split("\n")
      .map((line) => line.replace(/\s+/g, " ").trim())
      .filter(Boolean)
      .map((text): DocNode => ({ type: "paragraph", content: [{ type: "text", text }] }));
  });
  return out.length ? out : [emptyParagraph()];
}

async function convert(name: string, bytes: Uint8Array): Promise<ConvertedDocument> {
  if (WORD.test(name)) return convertWord(bytes);
  if (ZIP.test(name)) return convertMarkdownZip(bytes);
  return convertMarkdown(bytes);
}

export async function importDocument(
  file: { name: string; bytes: Uint8Array },
  fields: BookFields,
): Promise<ImportOutcome> {
  const refusal = importRefusal(file.name, fields.bookType);
  if (refusal) throw refusal;
  const flavor: Flavor = fields.bookType === "nonfiction" ? "nonfiction" : "fiction";
  const name = baseName(file.name);
  // The form fills in the title; without one the book is named after the file.
  const title = fields.title.trim() ? fields.title : defaultImportTitle(name);

  const kinds = new Map<string, "png" | "jpg">();
  let converted: ConvertedDocument;
  let walked: WalkResult;
  try {
    converted = await convert(name, file.bytes);
    const doc = converted;
    const accept = (src: string) => {
      const bytes = doc.picture(src);
      const kind = bytes ? pictureKind(bytes) : null;
      if (kind) kinds.set(src, kind);
      return kind !== null;
    };
    walked = await inTurns(walkDocumentSteps(converted.body, flavor, accept, !WORD.test(name), { title }), SLICE_MS);
  } catch (e) {
    // Our own refusals are already worded for the user; anything else (a document
    // nested too deeply, say) is named as what it is.
    throw typeof e === "string" ? e : `This document can't be read: ${errorText(e)}`;
  }
  const chapters = tidyChapters(walked.chapters);

  let created: [BookManifest, string];
  try {
    created = await createProject({
      title,
      subtitle: fields.subtitle,
      revaro: fields.revaro,
      synopsis: fields.synopsis,
      bookType: fields.bookType,
    });
  } catch (e) {
    throw errorText(e);
  }
  const [first, folderName] = created;
  const madeScene = (first.structure as { scenes?: { id?: string }[] }[] | undefined)?.[0]?.scenes?.[0]?.id;

  let manifest: BookManifest;
  try {
    // Each picture is stored once, in document order, however often it is shown.
    const stored = new Map<string, string>();
    for (const ref of walked.pictures) {
      let path = stored.get(ref.src);
      if (path === undefined) {
        path = await importManuscriptImageBytes(folderName, kinds.get(ref.src)!, converted.picture(ref.src)!);
        stored.set(ref.src, path);
      }
      ref.node.attrs = { ...(ref.node.attrs ?? {}), path };
    }
    const label = flavor === "nonfiction" ? "Section" : "Scene";
    const scenes: SceneContent[] = [];
    const structure: { id: string; title: string; scenes: { id: string; title: string }[] }[] = [];
    const pace = pacer(SLICE_MS);
    for (const ch of chapters) {
      const listed = { id: newUuid(), title: ch.title, scenes: [] as { id: string; title: string }[] };
      for (const [i, blocks] of ch.scenes.entries()) {
        const doc: DocNode = { type: "doc", content: readableBlocks(blocks, flavor) };
        const id = newUuid();
        scenes.push({ schemaVersion: 1, id, wordCount: countWords(doc), doc });
        listed.scenes.push({ id, title: `${label} ${i + 1}` });
        await pace();
      }
      structure.push(listed);
    }
    // Scenes first: the manifest never names a scene that is not on disk.
    for (const scene of scenes) await writeScene(folderName, scene);
    manifest = {
      ...first,
      title,
      subtitle: fields.subtitle,
      revaro: fields.revaro,
      synopsis: fields.synopsis,
      structure,
      lastEditPosition: { chapterId: structure[0].id, sceneId: structure[0].scenes[0].id },
    };
    await writeManifest(folderName, manifest);
  } catch (e) {
    await deleteProject(folderName).catch(() => undefined);
    throw errorText(e);
  }
  // The empty scene the new book started with is no longer listed; failing to
  // remove it leaves only an unused file behind, so the import still stands.
  if (madeScene) await deleteScene(folderName, madeScene).catch(() => undefined);
  return { folderName, manifest, skippedPictures: walked.skipped };
}
