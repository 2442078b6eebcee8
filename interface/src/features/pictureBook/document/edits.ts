// Edits of one page: layouts with their remembered looks, pictures placed by the page's layout,
// and the book's text style. Every edit returns a new document; nothing is changed in place.
import { PAGE_FRAME, fitAspect, keepInside, safeFrame } from "./geometry";
import { DEFAULT_TEXT_STYLE, newTextBox } from "./normalise";
import { STYLE_KEYS, layoutDef, newId, type Fit, type Frame, type LayoutId, type LayoutLook, type Page, type PictureBookDoc, type Picture, type TextBox, type TextStyle } from "./types";

export const pickStyle = (b: TextStyle): TextStyle => {
  const out = {} as Record<string, unknown>;
  for (const k of STYLE_KEYS) out[k] = b[k];
  return out as unknown as TextStyle;
};

export function replacePage(doc: PictureBookDoc, index: number, page: Page): PictureBookDoc {
  const pages = doc.pages.slice();
  pages[index] = page;
  return { ...doc, pages };
}

/** The page as it looks now, to be remembered under its layout. */
function lookOf(page: Page): LayoutLook {
  const box = page.textBoxes[0];
  const def = layoutDef(page.layout);
  const text = box
    ? { ...pickStyle(box), frame: { ...box.frame }, ...(box.ownStyle ? { ownStyle: true } : {}) }
    : { ...DEFAULT_TEXT_STYLE, color: def.color, backing: def.backing, frame: { ...def.text } };
  return { bgColor: page.bgColor, imageFrame: page.image ? { ...page.image.frame } : null, imageFit: page.image?.fit ?? null, text };
}

/** The page switched to `layout`: the old look remembered, the new one restored or defaulted. */
export function changeLayout(doc: PictureBookDoc, index: number, layout: LayoutId): PictureBookDoc {
  const page = doc.pages[index];
  if (!page || page.layout === layout) return doc;
  const memory = { ...(page.layoutMemory ?? {}), [page.layout]: lookOf(page) };
  const def = layoutDef(layout);
  const look = memory[layout];
  let image = page.image;
  let bgColor: string;
  let first: TextBox;
  const box = page.textBoxes[0] ?? newTextBox(def.text, doc.textStyle ?? { ...DEFAULT_TEXT_STYLE, color: def.color, backing: def.backing });
  if (look) {
    bgColor = look.bgColor;
    if (image) {
      image = { ...image };
      if (look.imageFrame && look.imageFrame.w > 0) image.frame = { ...look.imageFrame };
      else if (!def.picture) image.frame = { ...image.frame, w: 0, h: 0 };
      else image.frame = { ...def.picture };
      if (look.imageFit) image.fit = look.imageFit;
    }
    const { frame, ownStyle, ...style } = look.text;
    const keepBook = doc.textStyle && !box.ownStyle;
    first = { ...box, ...(keepBook ? doc.textStyle : style), frame: { ...frame } };
    if (ownStyle) first.ownStyle = true;
  } else {
    bgColor = def.bgColor;
    if (image) image = { ...image, frame: def.picture ? { ...def.picture } : { ...image.frame, w: 0, h: 0 } };
    const keepBook = doc.textStyle && !box.ownStyle;
    first = { ...box, frame: { ...def.text }, ...(keepBook ? doc.textStyle : { color: def.color, backing: def.backing }) };
  }
  const textBoxes = [first, ...page.textBoxes.slice(1)];
  return replacePage(doc, index, { ...page, layout, bgColor, image, textBoxes, layoutMemory: memory });
}

export interface NewPicture {
  path: string;
  naturalW: number;
  naturalH: number;
}

const EXTRA_CORNERS: readonly [number, number][] = [
  [8, 8],
  [52, 8],
  [8, 50],
  [52, 50],
  [30, 29],
];

/** A frame of the page's size centred on `at`, kept inside the page. */
export function centreOn(frame: Frame, at: { x: number; y: number }): Frame {
  return keepInside({ ...frame, x: at.x - frame.w / 2, y: at.y - frame.h / 2 }, PAGE_FRAME);
}

/**
 * A picture added to a page: the first fills the layout's picture frame (a page without a
 * picture layout becomes "full"); later ones go to the extras, fitted into a 40 % box in turn.
 * `at` (percent) centres a picture dropped onto a page that already has pictures.
 */
export function addPicture(doc: PictureBookDoc, index: number, pic: NewPicture, at?: { x: number; y: number }): PictureBookDoc {
  let d = doc;
  let page = d.pages[index];
  if (!page) return doc;
  if (!page.image) {
    if (!layoutDef(page.layout).picture) {
      d = changeLayout(d, index, "full");
      page = d.pages[index];
    }
    // The full layout's picture reaches the trim, so the print's bleed carries it past the edge.
    const frame = { ...layoutDef(page.layout).picture! };
    const image: Picture = { id: newId(), path: pic.path, fit: "fill", frame, naturalW: pic.naturalW, naturalH: pic.naturalH };
    return replacePage(d, index, { ...page, image });
  }
  const extras = page.extraImages ?? [];
  const [cx, cy] = EXTRA_CORNERS[extras.length % EXTRA_CORNERS.length];
  let frame = fitAspect({ x: cx, y: cy, w: 40, h: 40 }, pic.naturalW, pic.naturalH, d.format);
  if (at) frame = centreOn(frame, at);
  const extra: Picture = { id: newId(), path: pic.path, fit: "stretch", frame, naturalW: pic.naturalW, naturalH: pic.naturalH };
  return replacePage(d, index, { ...page, extraImages: [...extras, extra] });
}

/**
 * Several pictures dropped at once: one a page from `start` on through the pages of `scope`
 * (indexes in reading order), new pages made after the scope's last page, in its scene.
 */
export function dropPictures(doc: PictureBookDoc, scope: readonly number[], start: number, pics: readonly NewPicture[]): PictureBookDoc {
  let d = doc;
  const targets = scope.filter((i) => i >= start);
  let last = scope.length ? scope[scope.length - 1] : d.pages.length - 1;
  pics.forEach((pic, k) => {
    let index: number;
    if (k < targets.length) index = targets[k];
    else {
      const prev = d.pages[last];
      const page: Page = { ...blankLike(d, prev), sceneId: prev.sceneId };
      const pages = d.pages.slice();
      pages.splice(last + 1, 0, page);
      d = { ...d, pages };
      index = last + 1;
      last = index;
    }
    d = addPicture(d, index, pic);
  });
  return d;
}

/** An empty page in the layout of `like`. */
export function blankLike(doc: PictureBookDoc, like: Page | undefined): Page {
  const layout = like?.layout ?? "full";
  const def = layoutDef(layout);
  const style = doc.textStyle ?? { ...DEFAULT_TEXT_STYLE, color: def.color, backing: def.backing };
  return { id: newId(), layout, bgColor: def.bgColor, image: null, textBoxes: [newTextBox(def.text, style)], beat: "", brief: "", sceneId: like?.sceneId ?? doc.sections[0]?.scenes[0]?.id ?? "" };
}

/** Frames a picture can be set to with one press. */
export function framePicture(doc: PictureBookDoc, pic: Picture, how: "margin" | "bleed" | "stretch" | "fitPage"): Picture {
  const keepStretch = (f: Fit): Fit => (f === "stretch" ? "stretch" : "fill");
  switch (how) {
    case "margin":
      return { ...pic, frame: safeFrame(doc.format, doc.pages.length), fit: keepStretch(pic.fit) };
    case "bleed":
      return { ...pic, frame: { ...PAGE_FRAME }, fit: keepStretch(pic.fit) };
    case "stretch":
      return { ...pic, frame: { ...PAGE_FRAME }, fit: "stretch" };
    case "fitPage":
      return { ...pic, frame: { ...PAGE_FRAME }, fit: "fit" };
  }
}

/** Every box that follows the book style, in boxes and remembered looks, given `style`. */
function applyBookStyle(doc: PictureBookDoc, style: TextStyle): PictureBookDoc {
  const pages = doc.pages.map((p) => {
    const textBoxes = p.textBoxes.map((b) => (b.ownStyle ? b : { ...b, ...style }));
    let layoutMemory = p.layoutMemory;
    if (layoutMemory) {
      layoutMemory = Object.fromEntries(
        Object.entries(layoutMemory).map(([k, m]) => [k, m && !m.text.ownStyle ? { ...m, text: { ...m.text, ...style } } : m]),
      ) as Page["layoutMemory"];
    }
    return { ...p, textBoxes, layoutMemory };
  });
  return { ...doc, textStyle: { ...style }, pages };
}

/**
 * A style change of one box: while the book style is on and the box follows it, the book style
 * changes and every following box with it; otherwise only the box.
 */
export function setBoxStyle(doc: PictureBookDoc, index: number, boxId: string, patch: Partial<TextStyle>): PictureBookDoc {
  const page = doc.pages[index];
  const box = page?.textBoxes.find((b) => b.id === boxId);
  if (!box) return doc;
  if (doc.textStyle && !box.ownStyle) return applyBookStyle(doc, { ...doc.textStyle, ...patch });
  return replacePage(doc, index, { ...page, textBoxes: page.textBoxes.map((b) => (b.id === boxId ? { ...b, ...patch } : b)) });
}

/** The book style turned on from a box's style, or off. */
export function setBookStyle(doc: PictureBookDoc, on: boolean, from?: TextBox): PictureBookDoc {
  if (!on) {
    const { textStyle: _gone, ...rest } = doc;
    return rest as PictureBookDoc;
  }
  return applyBookStyle(doc, pickStyle(from ?? doc.pages[0]?.textBoxes[0] ?? DEFAULT_TEXT_STYLE));
}

/** Changes fields of one box (text, frame, ownStyle and the like). */
export function updateBox(doc: PictureBookDoc, index: number, boxId: string, patch: Partial<TextBox>): PictureBookDoc {
  const page = doc.pages[index];
  if (!page) return doc;
  return replacePage(doc, index, { ...page, textBoxes: page.textBoxes.map((b) => (b.id === boxId ? { ...b, ...patch } : b)) });
}

/** A copy of a page with new ids for it, its boxes and its pictures. */
export function copyPage(page: Page): Page {
  return {
    ...structuredClone(page),
    id: newId(),
    image: page.image ? { ...structuredClone(page.image), id: newId() } : null,
    extraImages: page.extraImages?.map((x) => ({ ...structuredClone(x), id: newId() })),
    textBoxes: page.textBoxes.map((b) => ({ ...structuredClone(b), id: newId() })),
  };
}
