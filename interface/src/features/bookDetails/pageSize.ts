// Picture-book trim sizes and the document a new picture book starts with.
import { newUuid } from "../../shared/ids";

export interface PagePreset {
  id: string;
  label: string;
  widthIn: number;
  heightIn: number;
}

export const PAGE_PRESETS: readonly PagePreset[] = [
  { id: "8.5x8.5", label: "8.5″ × 8.5″ — square", widthIn: 8.5, heightIn: 8.5 },
  { id: "8x8", label: "8″ × 8″ — square", widthIn: 8, heightIn: 8 },
  { id: "7.5x7.5", label: "7.5″ × 7.5″ — small square", widthIn: 7.5, heightIn: 7.5 },
  { id: "8x10", label: "8″ × 10″ — portrait", widthIn: 8, heightIn: 10 },
  { id: "8.5x11", label: "8.5″ × 11″ — tall portrait", widthIn: 8.5, heightIn: 11 },
  { id: "6x9", label: "6″ × 9″ — slim portrait", widthIn: 6, heightIn: 9 },
  { id: "10x8", label: "10″ × 8″ — landscape", widthIn: 10, heightIn: 8 },
  { id: "11x8.5", label: "11″ × 8.5″ — wide landscape", widthIn: 11, heightIn: 8.5 },
];
export const CUSTOM_PRESET = { id: "custom", label: "Custom size…" } as const;
export const DEFAULT_PRESET = "8.5x8.5";
export const MIN_INCHES = 4;
export const MAX_INCHES = 14;
export const INCH_STEP = 0.125;
export const START_PAGES = 24;

/** A custom side kept between 4 and 14 inches on the 0.125 grid; unreadable input gives 8.5. */
export function clampInches(value: number): number {
  if (!Number.isFinite(value)) return 8.5;
  const stepped = Math.round(value / INCH_STEP) * INCH_STEP;
  return Math.min(MAX_INCHES, Math.max(MIN_INCHES, stepped));
}

export interface PageFormat {
  presetId: string;
  widthIn: number;
  heightIn: number;
}

/** The trim for a preset id; an unknown id falls back to the default square. */
export function pageFormat(presetId: string, customWidth: number, customHeight: number): PageFormat {
  if (presetId === CUSTOM_PRESET.id) return { presetId, widthIn: clampInches(customWidth), heightIn: clampInches(customHeight) };
  const p = PAGE_PRESETS.find((x) => x.id === presetId) ?? PAGE_PRESETS[0];
  return { presetId: p.id, widthIn: p.widthIn, heightIn: p.heightIn };
}

/** A "full" page with the layout's white, outlined text box. */
function fullPage(sceneId: string) {
  return {
    id: newUuid(),
    layout: "full",
    bgColor: "#ffffff",
    image: null,
    extraImages: [],
    textBoxes: [
      {
        id: newUuid(),
        text: "",
        frame: { x: 8, y: 68, w: 84, h: 24 },
        fontFamily: "Lora",
        fontSize: 20,
        color: "#ffffff",
        align: "center",
        valign: "middle",
        bold: false,
        italic: false,
        backing: "outline",
      },
    ],
    beat: "",
    brief: "",
    sceneId,
    layoutMemory: {},
  };
}

/** The picture-book document of a new book: its trim, 24 blank pages in one section and scene. */
export function newPictureBook(format: PageFormat, pages = START_PAGES) {
  const sceneId = newUuid();
  return {
    schemaVersion: 1,
    format: { presetId: format.presetId, widthIn: format.widthIn, heightIn: format.heightIn },
    pages: Array.from({ length: pages }, () => fullPage(sceneId)),
    sections: [{ id: newUuid(), title: "Section 1", scenes: [{ id: sceneId, title: "Scene 1" }] }],
  };
}
