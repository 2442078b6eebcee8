// Cut, copy, paste, duplicate and delete of the chosen picture or text box, and the other item
// edits the stage and the keys share.
import { notify } from "../../../stores/notices";
import { addPicture } from "../document/edits";
import { copyHeld, insertItem, itemOf, moveItemToPage, pasteFrame, removeItem, setItemFrame, type Held, type ItemRef } from "../document/items";
import { newTextBox } from "../document/normalise";
import { layoutDef, type Frame } from "../document/types";
import type { Ed } from "./context";
import { importPictures } from "./pictures";

export interface ItemActions {
  cut(): void;
  copy(): void;
  duplicate(): void;
  remove(): void;
  paste(at?: { x: number; y: number }): void;
  canPaste(): boolean;
  addBox(frame: Frame): void;
  setFrame(item: ItemRef, frame: Frame): void;
  choosePictures(at?: { x: number; y: number }): void;
  /** The item moved (or copied) to another page of the book. */
  moveTo(item: ItemRef, page: number, copy: boolean): void;
}

// One clipboard for the editor, with the number of pastes since the copy.
let clipboard: { held: Held; pastes: number } | null = null;

export function itemActions(ed: () => Ed): ItemActions {
  const held = () => {
    const e = ed();
    return e.selected ? itemOf(e.doc.pages[e.index], e.selected) : null;
  };
  const placeNew = (h: Held) => {
    const e = ed();
    const next = insertItem(e.current(), e.index, h);
    e.change(next, false);
    if (h.kind === "box") e.select({ kind: "box", id: h.box.id });
    else {
      const page = next.pages[e.index];
      const count = (page.image ? 1 : 0) + (page.extraImages?.length ?? 0);
      e.select({ kind: "picture", index: count - 1 });
    }
  };
  const remove = (announce: boolean) => {
    const e = ed();
    if (!e.selected || e.readOnly) return;
    const index = e.index;
    const pageId = e.doc.pages[index]?.id;
    const r = removeItem(e.current(), index, e.selected);
    if (!r) return;
    e.change(r.doc, false);
    e.select(null);
    if (!announce) return;
    notify.undo(r.held.kind === "picture" ? "Picture removed" : "Text box removed", "It was taken off the page.", () => {
      const now = ed();
      const at = now.current().pages.findIndex((p) => p.id === pageId);
      if (at < 0) return;
      now.change(insertItem(now.current(), at, r.held, r.at), false);
    });
  };
  return {
    copy() {
      const h = held();
      if (h) clipboard = { held: h, pastes: 0 };
    },
    cut() {
      const h = held();
      if (!h || ed().readOnly) return;
      clipboard = { held: h, pastes: 0 };
      remove(false);
    },
    duplicate() {
      const h = held();
      if (!h || ed().readOnly) return;
      placeNew(copyHeld(h, pasteFrame(h, 1)));
    },
    remove: () => remove(true),
    paste(at) {
      if (!clipboard || ed().readOnly) return;
      clipboard.pastes++;
      placeNew(copyHeld(clipboard.held, pasteFrame(clipboard.held, clipboard.pastes, at)));
    },
    canPaste: () => clipboard !== null,
    addBox(frame) {
      const e = ed();
      if (e.readOnly) return;
      const box = boxFor(e, frame);
      placeNew({ kind: "box", box });
      e.typeInto(box.id);
    },
    setFrame(item, frame) {
      const e = ed();
      e.change(setItemFrame(e.current(), e.index, item, frame));
    },
    moveTo(item, to, copy) {
      const e = ed();
      if (e.readOnly) return;
      const from = e.index;
      const before = e.current();
      const next = moveItemToPage(before, from, item, to, copy);
      if (!next) return;
      e.change(next, false);
      e.select(null);
      notify.undo(`${copy ? "Copied" : "Moved"} to page ${to + 1}`, undefined, () => ed().change(before, false));
    },
    choosePictures(at) {
      const input = document.createElement("input");
      input.type = "file";
      input.accept = "image/png,image/jpeg,image/webp,image/gif";
      input.multiple = true;
      input.onchange = async () => {
        const e = ed();
        const index = e.index;
        try {
          const pics = await importPictures(e.folderName, [...(input.files ?? [])]);
          let d = ed().current();
          for (const p of pics) d = addPicture(d, index, p, at && d.pages[index]?.image ? at : undefined);
          if (pics.length) ed().change(d, false);
        } catch (err) {
          notify.error("The picture could not be added", err);
        }
      };
      input.click();
    },
  };
}

/** A new box for the page, in the book style or the layout's look. */
function boxFor(ed: Ed, frame: Frame) {
  const page = ed.doc.pages[ed.index];
  const def = layoutDef(page.layout);
  return newTextBox(frame, ed.doc.textStyle ?? { fontFamily: "Lora", fontSize: 20, color: def.color, align: "center", valign: "middle", bold: false, italic: false, backing: def.backing });
}
