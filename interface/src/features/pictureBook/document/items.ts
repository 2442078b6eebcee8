// Pictures and text boxes as things the editor picks up: taken off a page (and put back at the
// same place in the list), copied, pasted a step further each time, and moved to another page.
import { PAGE_FRAME, keepInside } from "./geometry";
import { replacePage } from "./edits";
import { newId, type Frame, type Page, type PictureBookDoc, type Picture, type TextBox } from "./types";

export type ItemRef = { kind: "picture"; index: number } | { kind: "box"; id: string };
export type Held = { kind: "picture"; picture: Picture } | { kind: "box"; box: TextBox };

/** Pictures in list order: the main one first, then the extras. */
export const picturesOf = (page: Page): Picture[] => [...(page.image ? [page.image] : []), ...(page.extraImages ?? [])];

const withPictures = (page: Page, pics: Picture[]): Page => ({ ...page, image: pics[0] ?? null, extraImages: pics.slice(1) });

export function itemOf(page: Page, ref: ItemRef): Held | null {
  if (ref.kind === "picture") {
    const p = picturesOf(page)[ref.index];
    return p ? { kind: "picture", picture: p } : null;
  }
  const b = page.textBoxes.find((x) => x.id === ref.id);
  return b ? { kind: "box", box: b } : null;
}

/** The item taken off the page, and where it was in its list. */
export function removeItem(doc: PictureBookDoc, index: number, ref: ItemRef): { doc: PictureBookDoc; held: Held; at: number } | null {
  const page = doc.pages[index];
  if (!page) return null;
  const held = itemOf(page, ref);
  if (!held) return null;
  if (ref.kind === "picture") {
    const pics = picturesOf(page).filter((_, i) => i !== ref.index);
    return { doc: replacePage(doc, index, withPictures(page, pics)), held, at: ref.index };
  }
  const at = page.textBoxes.findIndex((b) => b.id === ref.id);
  return { doc: replacePage(doc, index, { ...page, textBoxes: page.textBoxes.filter((b) => b.id !== ref.id) }), held, at };
}

/** An item put (back) into a page's list at `at` (the end when omitted). */
export function insertItem(doc: PictureBookDoc, index: number, held: Held, at?: number): PictureBookDoc {
  const page = doc.pages[index];
  if (!page) return doc;
  if (held.kind === "picture") {
    const pics = picturesOf(page);
    pics.splice(at ?? pics.length, 0, held.picture);
    return replacePage(doc, index, withPictures(page, pics));
  }
  const boxes = page.textBoxes.slice();
  boxes.splice(at ?? boxes.length, 0, held.box);
  return replacePage(doc, index, { ...page, textBoxes: boxes });
}

const frameOfHeld = (h: Held) => (h.kind === "picture" ? h.picture.frame : h.box.frame);

/** A copy with a new id and frame. */
export function copyHeld(h: Held, frame?: Frame): Held {
  if (h.kind === "picture") return { kind: "picture", picture: { ...structuredClone(h.picture), id: newId(), frame: { ...(frame ?? h.picture.frame) } } };
  return { kind: "box", box: { ...structuredClone(h.box), id: newId(), frame: { ...(frame ?? h.box.frame) } } };
}

/** Where the n-th paste since the copy goes: 3 percent further right and down each time, kept inside the page, or centred on a point. */
export function pasteFrame(h: Held, pastes: number, at?: { x: number; y: number }): Frame {
  const f = frameOfHeld(h);
  if (at) return keepInside({ ...f, x: at.x - f.w / 2, y: at.y - f.h / 2 }, PAGE_FRAME);
  return keepInside({ ...f, x: f.x + 3 * pastes, y: f.y + 3 * pastes }, PAGE_FRAME);
}

/** Sets an item's frame. */
export function setItemFrame(doc: PictureBookDoc, index: number, ref: ItemRef, frame: Frame): PictureBookDoc {
  const page = doc.pages[index];
  if (!page) return doc;
  if (ref.kind === "box") return replacePage(doc, index, { ...page, textBoxes: page.textBoxes.map((b) => (b.id === ref.id ? { ...b, frame } : b)) });
  const pics = picturesOf(page).map((p, i) => (i === ref.index ? { ...p, frame } : p));
  return replacePage(doc, index, withPictures(page, pics));
}

/** Replaces one picture of a page. */
export function setPicture(doc: PictureBookDoc, index: number, at: number, pic: Picture): PictureBookDoc {
  const page = doc.pages[index];
  if (!page) return doc;
  const pics = picturesOf(page).map((p, i) => (i === at ? pic : p));
  return replacePage(doc, index, withPictures(page, pics));
}

/** Swaps a picture with the next (+1) or previous (−1) one; the first is the one layouts arrange. */
export function swapPicture(doc: PictureBookDoc, index: number, at: number, by: 1 | -1): PictureBookDoc {
  const page = doc.pages[index];
  const pics = page ? picturesOf(page) : [];
  const to = at + by;
  if (!page || to < 0 || to >= pics.length) return doc;
  [pics[at], pics[to]] = [pics[to], pics[at]];
  return replacePage(doc, index, withPictures(page, pics));
}

/** An item moved (or copied) onto another page, with a new id. */
export function moveItemToPage(doc: PictureBookDoc, from: number, ref: ItemRef, to: number, copy: boolean): PictureBookDoc | null {
  if (from === to || !doc.pages[to]) return null;
  const page = doc.pages[from];
  const held = page && itemOf(page, ref);
  if (!held) return null;
  const base = copy ? doc : removeItem(doc, from, ref)!.doc;
  return insertItem(base, to, copyHeld(held));
}
