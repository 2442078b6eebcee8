// The picture-book page document ("picturebook.json"): the interface owns its shape; the back
// end stores it as sent. Positions are percentages of the trim, so a change of size keeps them.
import { PICTURE_BOOK_FACES } from "../../../data/typefaces";
import { newUuid } from "../../../shared/ids";

export type LayoutId = "full" | "top" | "bottom" | "left" | "right" | "text";
export type Fit = "fill" | "fit" | "stretch" | "center";
export type Align = "left" | "center" | "right";
export type VAlign = "top" | "middle" | "bottom";
export type Backing = "none" | "light" | "dark" | "shadow" | "outline";

export interface Frame {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Picture {
  id?: string;
  path: string;
  fit: Fit;
  frame: Frame;
  naturalW: number;
  naturalH: number;
  /** Its file was refused (a path outside the book): shown as a marked box until replaced, never printed. */
  missing?: true;
}

export interface Span {
  start: number;
  end: number;
  bold?: boolean;
  italic?: boolean;
  color?: string;
  fontFamily?: string;
}

export interface TextStyle {
  fontFamily: string;
  fontSize: number;
  color: string;
  align: Align;
  valign: VAlign;
  bold: boolean;
  italic: boolean;
  backing: Backing;
}

export interface TextBox extends TextStyle {
  id: string;
  text: string;
  frame: Frame;
  spans?: Span[];
  ownStyle?: boolean;
}

/** How a page looked the last time it used a layout. */
export interface LayoutLook {
  bgColor: string;
  imageFrame: Frame | null;
  imageFit: Fit | null;
  text: TextStyle & { frame: Frame; ownStyle?: boolean };
}

export interface Page {
  id: string;
  layout: LayoutId;
  bgColor: string;
  image: Picture | null;
  extraImages?: Picture[];
  textBoxes: TextBox[];
  beat: string;
  brief: string;
  sceneId: string;
  layoutMemory?: Partial<Record<LayoutId, LayoutLook>>;
  noNarration?: boolean;
  isMatter?: boolean;
  /** What a generated matter page is, as the export's warnings name it (never stored). */
  matterName?: string;
}

export interface Scene {
  id: string;
  title: string;
}
export interface Section {
  id: string;
  title: string;
  scenes: Scene[];
}

export interface Format {
  presetId: string;
  widthIn: number;
  heightIn: number;
}

/** Pages taken out of the book with what went with them, kept so they can be brought back. */
export interface DeletedPages {
  id: string;
  deletedAt: string;
  what: "page" | "scene" | "section";
  /** The scene's or section's title, or the page's number ("Page 3"). */
  title: string;
  /** The section the pages were in, with its place in the book. */
  section: { id: string; title: string; index: number };
  /** Scenes deleted with the pages (none for a single page), each with its place in the section. */
  scenes: (Scene & { index: number })[];
  /** The pages in book order, each with its place in its scene. */
  pages: { page: Page; index: number }[];
}

export interface PictureBookDoc {
  schemaVersion: 1;
  format: Format;
  pages: Page[];
  sections: Section[];
  textStyle?: TextStyle;
  /** Deletions, newest first. */
  deletedPages?: DeletedPages[];
  /** Anything else a newer version stored, kept as it was. */
  [other: string]: unknown;
}

export const STYLE_KEYS = ["fontFamily", "fontSize", "color", "align", "valign", "bold", "italic", "backing"] as const;

/** The families picture-book text may be set in: the names of the picture-book faces of the one table of faces. */
export const FONTS: readonly string[] = PICTURE_BOOK_FACES.map((f) => f.label);

export interface Preset {
  id: string;
  label: string;
  widthIn: number;
  heightIn: number;
}

export const PRESETS: readonly Preset[] = [
  { id: "8.5x8.5", label: "8.5\u2033 \u00d7 8.5\u2033 \u2014 square", widthIn: 8.5, heightIn: 8.5 },
  { id: "8x8", label: "8\u2033 \u00d7 8\u2033 \u2014 square", widthIn: 8, heightIn: 8 },
  { id: "7.5x7.5", label: "7.5\u2033 \u00d7 7.5\u2033 \u2014 small square", widthIn: 7.5, heightIn: 7.5 },
  { id: "8x10", label: "8\u2033 \u00d7 10\u2033 \u2014 portrait", widthIn: 8, heightIn: 10 },
  { id: "8.5x11", label: "8.5\u2033 \u00d7 11\u2033 \u2014 tall portrait", widthIn: 8.5, heightIn: 11 },
  { id: "6x9", label: "6\u2033 \u00d7 9\u2033 \u2014 slim portrait", widthIn: 6, heightIn: 9 },
  { id: "10x8", label: "10\u2033 \u00d7 8\u2033 \u2014 landscape", widthIn: 10, heightIn: 8 },
  { id: "11x8.5", label: "11\u2033 \u00d7 8.5\u2033 \u2014 wide landscape", widthIn: 11, heightIn: 8.5 },
];
export const CUSTOM_LABEL = "Custom size\u2026";
export const DEFAULT_FORMAT: Format = { presetId: "8.5x8.5", widthIn: 8.5, heightIn: 8.5 };
/** A custom trim side's range and grid, in inches. */
export const MIN_INCHES = 4;
export const MAX_INCHES = 14;
export const INCH_STEP = 0.125;

export interface LayoutDef {
  id: LayoutId;
  label: string;
  picture: Frame | null;
  text: Frame;
  bgColor: string;
  backing: Backing;
  color: string;
}

const f = (x: number, y: number, w: number, h: number): Frame => ({ x, y, w, h });

export const LAYOUTS: readonly LayoutDef[] = [
  { id: "full", label: "Full picture", picture: f(0, 0, 100, 100), text: f(8, 68, 84, 24), bgColor: "#ffffff", backing: "outline", color: "#ffffff" },
  { id: "top", label: "Picture on top", picture: f(0, 0, 100, 68), text: f(8, 72, 84, 22), bgColor: "#ffffff", backing: "none", color: "#1f1f1f" },
  { id: "bottom", label: "Picture below", picture: f(0, 32, 100, 68), text: f(8, 6, 84, 22), bgColor: "#ffffff", backing: "none", color: "#1f1f1f" },
  { id: "left", label: "Picture left", picture: f(0, 0, 55, 100), text: f(58, 12, 34, 76), bgColor: "#ffffff", backing: "none", color: "#1f1f1f" },
  { id: "right", label: "Picture right", picture: f(45, 0, 55, 100), text: f(8, 12, 33, 76), bgColor: "#ffffff", backing: "none", color: "#1f1f1f" },
  { id: "text", label: "Text only", picture: null, text: f(12, 22, 76, 56), bgColor: "#fffaf0", backing: "none", color: "#1f1f1f" },
];

export const layoutDef = (id: LayoutId): LayoutDef => LAYOUTS.find((l) => l.id === id) ?? LAYOUTS[0];
export const isLayoutId = (v: unknown): v is LayoutId => LAYOUTS.some((l) => l.id === v);

/** A fresh random id. */
export const newId = (): string => newUuid();
