// Pages taken out of the book are kept in its document ("deletedPages", newest first) with the
// scenes and section that went with them, so a deletion can be undone from its notice and brought
// back after a restart. Exports and counts read `pages` only, so kept pages never print.
import { readingOrder } from "./sentences";
import { newId, type DeletedPages, type Page, type PictureBookDoc, type Section } from "./types";

export type { DeletedPages };

/** How many deletions a book keeps; older ones are forgotten. */
export const DELETIONS_KEPT = 100;

export const deletionsOf = (doc: PictureBookDoc): DeletedPages[] => doc.deletedPages ?? [];

/** The first words of a page in reading order (at most `count`, "…" when there are more), "" without words. */
export function firstWords(page: Page, count = 6): string {
  const words = readingOrder(page.textBoxes).map((b) => b.text).join(" ").split(/\s+/).filter(Boolean);
  return words.length > count ? `${words.slice(0, count).join(" ")}…` : words.join(" ");
}

const sectionOfScene = (doc: PictureBookDoc, sceneId: string): { section: Section; index: number } | null => {
  const index = doc.sections.findIndex((s) => s.scenes.some((c) => c.id === sceneId));
  return index < 0 ? null : { section: doc.sections[index], index };
};

/**
 * `doc` without the pages at `indexes` (and the scenes in `sceneIds`, and the section `sectionId`
 * when given), keeping what was removed as the newest deletion.
 */
export function withDeletion(doc: PictureBookDoc, what: DeletedPages["what"], title: string, indexes: number[], sceneIds: string[], sectionId?: string): PictureBookDoc {
  const drop = new Set(indexes);
  const place = new Map<string, number>();
  const pages: DeletedPages["pages"] = [];
  doc.pages.forEach((page, i) => {
    const at = place.get(page.sceneId) ?? 0;
    place.set(page.sceneId, at + 1);
    if (drop.has(i)) pages.push({ page, index: at });
  });
  const firstScene = sceneIds[0] ?? pages[0]?.page.sceneId ?? "";
  const where = sectionId ? { section: doc.sections.find((s) => s.id === sectionId)!, index: doc.sections.findIndex((s) => s.id === sectionId) } : sectionOfScene(doc, firstScene);
  const section = where ? { id: where.section.id, title: where.section.title, index: where.index } : { id: newId(), title: "Section", index: doc.sections.length };
  const scenes = sceneIds.flatMap((id) => {
    const s = where?.section.scenes.findIndex((c) => c.id === id) ?? -1;
    return s < 0 ? [] : [{ ...where!.section.scenes[s], index: s }];
  });
  const gone = new Set(sceneIds);
  const entry: DeletedPages = { id: newId(), deletedAt: new Date().toISOString(), what, title, section, scenes, pages };
  return {
    ...doc,
    pages: doc.pages.filter((_, i) => !drop.has(i)),
    sections: doc.sections.filter((s) => s.id !== sectionId).map((s) => (s.scenes.some((c) => gone.has(c.id)) ? { ...s, scenes: s.scenes.filter((c) => !gone.has(c.id)) } : s)),
    deletedPages: [entry, ...deletionsOf(doc)].slice(0, DELETIONS_KEPT),
  };
}

const insertAt = <T>(list: T[], index: number, item: T) => {
  list.splice(Math.max(0, Math.min(list.length, index)), 0, item);
};

/**
 * The deletion `id` put back: its section and scenes where they were (or as near as the book
 * now allows), each page at its old place in its scene. The same document when it is not kept.
 */
export function restoreDeletion(doc: PictureBookDoc, id: string): PictureBookDoc {
  const entry = deletionsOf(doc).find((d) => d.id === id);
  if (!entry) return doc;
  const sections = doc.sections.map((s) => ({ ...s, scenes: s.scenes.slice() }));
  const known = new Set(sections.flatMap((s) => s.scenes.map((c) => c.id)));
  if (entry.scenes.some((c) => !known.has(c.id))) {
    let section = sections.find((s) => s.id === entry.section.id);
    if (!section) {
      section = { id: entry.section.id, title: entry.section.title, scenes: [] };
      insertAt(sections, entry.section.index, section);
    }
    for (const { index, ...scene } of entry.scenes) if (!known.has(scene.id)) insertAt(section.scenes, index, scene);
  }
  const order = new Map<string, number>();
  for (const s of sections) for (const c of s.scenes) order.set(c.id, order.size);
  // A page whose scene went later, not with it, joins the first scene of its section.
  const fallback = sections.find((s) => s.id === entry.section.id)?.scenes[0]?.id ?? sections.flatMap((s) => s.scenes)[0]?.id;
  const present = new Set(doc.pages.map((p) => p.id));
  const pages = doc.pages.slice();
  for (const { page, index: place } of entry.pages) {
    if (present.has(page.id)) continue;
    const own = order.has(page.sceneId) || !fallback;
    const back = own ? page : { ...page, sceneId: fallback };
    const index = own ? place : Number.MAX_SAFE_INTEGER;
    const rank = order.get(back.sceneId) ?? 0;
    const inScene = pages.flatMap((p, i) => (p.sceneId === back.sceneId ? [i] : []));
    let at: number;
    if (index < inScene.length) at = inScene[index];
    else if (inScene.length) at = inScene[inScene.length - 1] + 1;
    else {
      at = pages.findIndex((p) => (order.get(p.sceneId) ?? 0) > rank);
      if (at < 0) at = pages.length;
    }
    pages.splice(at, 0, back);
  }
  const rest = deletionsOf(doc).filter((d) => d.id !== id);
  const { deletedPages: _, ...bare } = doc;
  return rest.length ? { ...bare, sections, pages, deletedPages: rest } : { ...bare, sections, pages };
}
