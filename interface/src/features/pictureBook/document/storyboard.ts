// The order of pages and their grouping into sections and scenes. A page always belongs to a
// scene and pages stay in scene order; the book never loses its last page, and deleted pages are
// kept so they can be brought back.
import { withDeletion } from "./deleted";
import { blankLike, copyPage } from "./edits";
import { newId, type LayoutId, type PictureBookDoc } from "./types";
import { layoutDef } from "./types";

export const LAST_ONE = "Can't delete the last one";
export const LAST_ONE_WHY = "A book needs at least one page, so the last section or scene can't be deleted.";

export type Refused = { refused: string; why: string };

/** A new page in `layout` after page `current` in its scene (or at the end of the book). */
export function addPage(doc: PictureBookDoc, current: number, layout?: LayoutId): { doc: PictureBookDoc; index: number } {
  const like = doc.pages[current] ?? doc.pages[doc.pages.length - 1];
  const page = blankLike(doc, like);
  if (layout) {
    page.layout = layout;
    page.bgColor = layoutDef(layout).bgColor;
  }
  const at = doc.pages[current] ? current + 1 : doc.pages.length;
  const pages = doc.pages.slice();
  pages.splice(at, 0, page);
  return { doc: { ...doc, pages }, index: at };
}

/**
 * A new page at the end of scene `sceneId` (its first when it has none, placed by the scene's
 * order in the book), in `layout` or the layout of the page it follows.
 */
export function addPageToScene(doc: PictureBookDoc, sceneId: string, layout?: LayoutId): { doc: PictureBookDoc; index: number } {
  const order = sceneOrder(doc);
  if (!order.has(sceneId)) return addPage(doc, doc.pages.length - 1, layout);
  const rank = order.get(sceneId)!;
  let at = doc.pages.findIndex((p) => (order.get(p.sceneId) ?? 0) > rank);
  if (at < 0) at = doc.pages.length;
  const page = { ...blankLike(doc, doc.pages[at - 1] ?? doc.pages[at]), sceneId };
  if (layout) {
    page.layout = layout;
    page.bgColor = layoutDef(layout).bgColor;
  }
  const pages = doc.pages.slice();
  pages.splice(at, 0, page);
  return { doc: { ...doc, pages }, index: at };
}

/** A copy of the page right after it. */
export function duplicatePage(doc: PictureBookDoc, index: number): { doc: PictureBookDoc; index: number } {
  const page = doc.pages[index];
  if (!page) return { doc, index };
  const pages = doc.pages.slice();
  pages.splice(index + 1, 0, copyPage(page));
  return { doc: { ...doc, pages }, index: index + 1 };
}

/** The page removed (and kept among the deleted ones), unless it is the last one. */
export function deletePage(doc: PictureBookDoc, index: number): PictureBookDoc {
  if (doc.pages.length <= 1 || !doc.pages[index]) return doc;
  return withDeletion(doc, "page", `Page ${index + 1}`, [index], []);
}

/**
 * Page `from` moved to position `to` (its index afterwards); it takes the scene of its new
 * neighbour: the page before it, else the one after.
 */
export function movePage(doc: PictureBookDoc, from: number, to: number): PictureBookDoc {
  const page = doc.pages[from];
  if (!page) return doc;
  const pages = doc.pages.slice();
  pages.splice(from, 1);
  const at = Math.max(0, Math.min(pages.length, to));
  const neighbour = pages[at - 1] ?? pages[at];
  pages.splice(at, 0, neighbour ? { ...page, sceneId: neighbour.sceneId } : page);
  return { ...doc, pages };
}

/** A page moved to the end of a scene (dropped on the scene in the board). */
export function movePageToScene(doc: PictureBookDoc, from: number, sceneId: string): PictureBookDoc {
  const page = doc.pages[from];
  if (!page) return doc;
  const order = sceneOrder(doc);
  if (!order.has(sceneId)) return doc;
  const rest = doc.pages.filter((_, i) => i !== from);
  const rank = order.get(sceneId)!;
  let at = rest.findIndex((p) => (order.get(p.sceneId) ?? 0) > rank);
  if (at < 0) at = rest.length;
  rest.splice(at, 0, { ...page, sceneId });
  return { ...doc, pages: rest };
}

export function sceneOrder(doc: PictureBookDoc): Map<string, number> {
  const order = new Map<string, number>();
  for (const s of doc.sections) for (const c of s.scenes) order.set(c.id, order.size);
  return order;
}

export function addSection(doc: PictureBookDoc): PictureBookDoc {
  const n = doc.sections.length + 1;
  return { ...doc, sections: [...doc.sections, { id: newId(), title: `Section ${n}`, scenes: [{ id: newId(), title: "Scene 1" }] }] };
}

export function addScene(doc: PictureBookDoc, sectionId: string): PictureBookDoc {
  return {
    ...doc,
    sections: doc.sections.map((s) => (s.id === sectionId ? { ...s, scenes: [...s.scenes, { id: newId(), title: `Scene ${s.scenes.length + 1}` }] } : s)),
  };
}

export function renameSection(doc: PictureBookDoc, id: string, title: string): PictureBookDoc {
  return { ...doc, sections: doc.sections.map((s) => (s.id === id ? { ...s, title } : s)) };
}

export function renameScene(doc: PictureBookDoc, id: string, title: string): PictureBookDoc {
  return { ...doc, sections: doc.sections.map((s) => ({ ...s, scenes: s.scenes.map((c) => (c.id === id ? { ...c, title } : c)) })) };
}

function dropScenes(doc: PictureBookDoc, what: "scene" | "section", title: string, sceneIds: string[], sectionId?: string): PictureBookDoc | Refused {
  const ids = new Set(sceneIds);
  const indexes = doc.pages.flatMap((p, i) => (ids.has(p.sceneId) ? [i] : []));
  if (indexes.length === doc.pages.length) return { refused: LAST_ONE, why: LAST_ONE_WHY };
  return withDeletion(doc, what, title, indexes, sceneIds, sectionId);
}

/** A section and its pages deleted (and kept among the deleted ones), refused when no page would be left. */
export function deleteSection(doc: PictureBookDoc, sectionId: string): PictureBookDoc | Refused {
  const section = doc.sections.find((s) => s.id === sectionId);
  if (!section) return doc;
  return dropScenes(doc, "section", section.title, section.scenes.map((c) => c.id), sectionId);
}

/** A scene and its pages deleted (and kept among the deleted ones), refused when no page would be left. */
export function deleteScene(doc: PictureBookDoc, sceneId: string): PictureBookDoc | Refused {
  const scene = doc.sections.flatMap((s) => s.scenes).find((c) => c.id === sceneId);
  if (!scene) return doc;
  return dropScenes(doc, "scene", scene.title, [sceneId]);
}

export const isRefused = (v: PictureBookDoc | Refused): v is Refused => "refused" in v;

/** Indexes of the pages in a scope: the whole book, a section or a scene. */
export function scopePages(doc: PictureBookDoc, scope: Scope): number[] {
  if (scope.kind === "all") return doc.pages.map((_, i) => i);
  const scenes =
    scope.kind === "scene" ? new Set([scope.id]) : new Set(doc.sections.find((s) => s.id === scope.id)?.scenes.map((c) => c.id) ?? []);
  return doc.pages.flatMap((p, i) => (scenes.has(p.sceneId) ? [i] : []));
}

export type Scope = { kind: "all" } | { kind: "section"; id: string } | { kind: "scene"; id: string };

