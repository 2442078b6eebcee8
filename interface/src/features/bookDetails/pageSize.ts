// A new picture book's trim, from the picture book's own sizes, and the document it starts with.
import { newUuid } from "../../shared/ids";
import { customInches } from "../pictureBook/document/normalise";
import { CUSTOM_LABEL, DEFAULT_FORMAT, PRESETS } from "../pictureBook/document/types";

export const CUSTOM_PRESET = { id: "custom", label: CUSTOM_LABEL } as const;
export const DEFAULT_PRESET = DEFAULT_FORMAT.presetId;
export const START_PAGES = 24;

export interface PageFormat {
  presetId: string;
  widthIn: number;
  heightIn: number;
}

/** The trim for a preset id; an unknown id falls back to the default square. */
export function pageFormat(presetId: string, customWidth: number, customHeight: number): PageFormat {
  if (presetId === CUSTOM_PRESET.id) return { presetId, widthIn: customInches(customWidth), heightIn: customInches(customHeight) };
  const p = PRESETS.find((x) => x.id === presetId) ?? PRESETS[0];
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
