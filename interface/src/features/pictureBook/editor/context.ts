// What every panel of the picture-book editor works with: the document, the open page, the
// chosen item, and one way to change the document.
import type { PictureBookDoc } from "../document/types";
import type { ItemRef } from "../document/items";
import type { Measurer } from "../render/layout";

export interface Ed {
  folderName: string;
  doc: PictureBookDoc;
  /** The document as it is now (for work that finishes later). */
  current(): PictureBookDoc;
  /** Index of the open page. */
  index: number;
  go(index: number): void;
  /** Replaces the document; `group` false makes it an undo step of its own. */
  change(next: PictureBookDoc, group?: boolean): void;
  selected: ItemRef | null;
  select(item: ItemRef | null): void;
  /** Opens a new text box for typing: its words in the side panel, the caret in them. */
  typeInto(boxId: string): void;
  readOnly: boolean;
  measurer(): Measurer;
  /** Indexes of the pages in the navigation's scope. */
  scope: number[];
  /** The scene chosen in the navigation, which "+ Add page" adds to; null for the book or a section. */
  addTo?: string | null;
  undo(): void;
  redo(): void;
}

let ctx2d: Measurer | null = null;

/** A measuring context of a real canvas (the page's fonts apply). */
export function canvasMeasurer(): Measurer {
  if (!ctx2d) {
    const c = typeof OffscreenCanvas !== "undefined" ? new OffscreenCanvas(1, 1) : document.createElement("canvas");
    const got = c.getContext("2d") as unknown as Measurer | null;
    ctx2d = got ?? {
      font: "",
      measureText: (t: string) => ({ width: t.length * 8 }),
    };
  }
  return ctx2d;
}
