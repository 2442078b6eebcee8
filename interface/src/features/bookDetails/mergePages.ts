// Picture books joining a book of another kind: their pages become chapters of
// scenes (each page one scene: its pictures as picture pages, its words as
// paragraphs). A merge whose result is a picture book instead gets cover and
// title pages put into its page document.
import type { DocNode } from "../../bridge/commands";
import { emptyParagraph } from "./importWalk";
import { newUuid } from "../../shared/ids";

export interface RedrawnChapter {
  id: string;
  title: string;
  scenes: { id: string; title: string }[];
}

export interface RedrawnBook {
  chapters: RedrawnChapter[];
  /** Each scene's document, in the order of the chapters' scenes. */
  docs: DocNode[][];
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown, d = 0) => (typeof v === "number" && Number.isFinite(v) ? v : d);

function frameOf(v: unknown) {
  const f = isObj(v) ? v : {};
  return { x: num(f.x), y: num(f.y), w: num(f.w, 100), h: num(f.h, 100) };
}

function picturePage(pic: unknown): DocNode | null {
  if (!isObj(pic) || typeof pic.path !== "string" || !pic.path) return null;
  const f = frameOf(pic.frame);
  if (f.w <= 0 || f.h <= 0) return null; // a hidden picture
  return { type: "imagePage", attrs: { path: pic.path } };
}

function pageBlocks(page: Obj, keepPictures: boolean): DocNode[] {
  const blocks: DocNode[] = [];
  if (keepPictures) {
    for (const pic of [page.image, ...(Array.isArray(page.extraImages) ? page.extraImages : [])]) {
      const node = picturePage(pic);
      if (node) blocks.push(node);
    }
  }
  const boxes = (Array.isArray(page.textBoxes) ? page.textBoxes : []).filter(isObj);
  // Reading order: top to bottom, then left to right.
  boxes.sort((a, b) => frameOf(a.frame).y - frameOf(b.frame).y || frameOf(a.frame).x - frameOf(b.frame).x);
  for (const box of boxes) {
    const marks = [...(box.bold === true ? [{ type: "bold" }] : []), ...(box.italic === true ? [{ type: "italic" }] : [])];
    for (const line of String(box.text ?? "").split("\n")) {
      const text = line.replace(/\s+/g, " ").trim();
      if (!text) continue;
      const node: DocNode = { type: "text", text };
      if (marks.length) node.marks = marks;
      blocks.push({ type: "paragraph", content: [node] });
    }
  }
  return blocks.length ? blocks : [emptyParagraph()];
}

/**
 * The chapters a picture book's pages make: one chapter per storyboard section
 * that holds pages (one chapter named after the book when there is only one),
 * one scene "Page N" per page. `doc` is what the page-document read replied.
 */
export function pagesToChapters(doc: unknown, bookTitle: string, keepPictures: boolean): RedrawnBook {
  const pages = (isObj(doc) && Array.isArray(doc.pages) ? doc.pages : []).filter(isObj).filter((p) => p.isMatter !== true);
  const sections = (isObj(doc) && Array.isArray(doc.sections) ? doc.sections : []).filter(isObj);
  const sectionOfScene = new Map<string, number>();
  sections.forEach((s, i) => {
    for (const sc of Array.isArray(s.scenes) ? s.scenes : []) if (isObj(sc) && typeof sc.id === "string") sectionOfScene.set(sc.id, i);
  });
  const groups = new Map<number, Obj[]>();
  for (const page of pages) {
    const at = typeof page.sceneId === "string" ? (sectionOfScene.get(page.sceneId) ?? 0) : 0;
    if (!groups.has(at)) groups.set(at, []);
    groups.get(at)!.push(page);
  }
  const ordered = [...groups.entries()].sort((a, b) => a[0] - b[0]);
  const title = bookTitle.trim() || "Untitled";
  if (!ordered.length) ordered.push([0, []]);

  const chapters: RedrawnChapter[] = [];
  const docs: DocNode[][] = [];
  let pageNumber = 0;
  for (const [at, group] of ordered) {
    const sectionTitle = ordered.length > 1 ? String(sections[at]?.title ?? "").trim() || `Section ${at + 1}` : title;
    const chapter: RedrawnChapter = { id: newUuid(), title: sectionTitle, scenes: [] };
    for (const page of group) {
      chapter.scenes.push({ id: newUuid(), title: `Page ${++pageNumber}` });
      docs.push(pageBlocks(page, keepPictures));
    }
    if (!group.length) {
      chapter.scenes.push({ id: newUuid(), title: "Page 1" });
      docs.push([emptyParagraph()]);
    }
    chapters.push(chapter);
  }
  return { chapters, docs };
}

const SAFE_TEXT_FRAME = { x: 12, y: 22, w: 76, h: 56 };

/** A full-page picture of a book's cover, for a picture book made by a merge. */
export function coverPage(path: string, sceneId: unknown): Obj {
  return {
    id: newUuid(),
    layout: "full",
    bgColor: "#ffffff",
    image: { id: newUuid(), path, fit: "fill", frame: { x: 0, y: 0, w: 100, h: 100 }, naturalW: 0, naturalH: 0 },
    textBoxes: [],
    beat: "",
    brief: "",
    ...(typeof sceneId === "string" ? { sceneId } : {}),
  };
}

/** A text-only page with a book's title (and its writer's name under it). */
export function titlePage(title: string, revaro: string, sceneId: unknown): Obj {
  const text = revaro.trim() ? `${title}\n\n${revaro.trim()}` : title;
  return {
    id: newUuid(),
    layout: "text",
    bgColor: "#fffaf0",
    image: null,
    textBoxes: [
      {
        id: newUuid(),
        text,
        frame: { ...SAFE_TEXT_FRAME },
        fontFamily: "Lora",
        fontSize: 32,
        color: "#1f1f1f",
        align: "center",
        valign: "middle",
        bold: true,
        italic: false,
        backing: "none",
      },
    ],
    beat: "",
    brief: "",
    ...(typeof sceneId === "string" ? { sceneId } : {}),
  };
}

export interface BookStart {
  title: string;
  revaro: string;
  coverPath: string | null;
  firstPageId: string | null;
}

/**
 * The merged page document with, before each source book's first page, its
 * cover (with `cover`) and a title page (with `titlePage`). Unchanged when the
 * document has no pages.
 */
export function withBookPages(doc: unknown, books: BookStart[], cover: boolean, withTitle: boolean): unknown {
  if (!isObj(doc) || !Array.isArray(doc.pages)) return doc;
  const pages: unknown[] = [...doc.pages];
  for (const book of books) {
    if (!book.firstPageId) continue;
    const at = pages.findIndex((p) => isObj(p) && p.id === book.firstPageId);
    if (at < 0) continue;
    const sceneId = (pages[at] as Obj).sceneId;
    const added: Obj[] = [];
    if (cover && book.coverPath) added.push(coverPage(book.coverPath, sceneId));
    if (withTitle) added.push(titlePage(book.title, book.revaro, sceneId));
    pages.splice(at, 0, ...added);
  }
  return { ...doc, pages };
}
