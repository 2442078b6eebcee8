// Opening "Adjust picture" on a manuscript picture and storing what it makes: a new picture
// with the record of how it was made, or, with nothing adjusted, the picture it was added as.
import type { Editor } from "@tiptap/core";
import { importManuscriptImageBytes, readProjectImage } from "../../../../bridge/commands";
import { notify } from "../../../../stores/notices";
import { isPlain, outputType, plainRecord, readEdit, rescaledShare, type EditRecord } from "./record";
import { adjusted, canvasBytes, loadImage } from "./render";
import { AdjustDialog } from "./AdjustDialog";
import { mountDialog } from "../../../../shared/modal";

/** The book folder the editor shows (set by the editor that hosts the figures). */
const folderOf = (ed: Editor): string => String((ed.storage as unknown as Record<string, { folderName?: string }>).vnFigureViews?.folderName ?? "");

export interface AdjustResult {
  path: string;
  edit: EditRecord | null;
  widthBefore: number;
  widthAfter: number;
}

/** What saving a record makes: the new picture stored (or the source, unadjusted). */
export async function storeAdjusted(folderName: string, img: HTMLImageElement, r: EditRecord, widthBefore: number): Promise<AdjustResult> {
  if (isPlain(r)) return { path: r.source, edit: null, widthBefore, widthAfter: img.naturalWidth };
  const c = adjusted(img, r);
  const type = outputType(r);
  const path = await importManuscriptImageBytes(folderName, type, await canvasBytes(c, type));
  return { path, edit: { ...r, width: c.width }, widthBefore, widthAfter: c.width };
}

export async function adjustPictureAt(ed: Editor, pos: number): Promise<void> {
  const node = ed.state.doc.nodeAt(pos);
  if (!node || node.type.name !== "manuscriptImage" || typeof node.attrs.path !== "string" || !node.attrs.path) return;
  const folderName = folderOf(ed);
  const rec = readEdit(node.attrs.edit) ?? plainRecord(node.attrs.path);
  let img: HTMLImageElement;
  try {
    const url = await readProjectImage(folderName, rec.source);
    img = await loadImage(url);
  } catch {
    notify.error("This picture couldn't be opened.", "");
    return;
  }
  const widthBefore = rec.width || (readEdit(node.attrs.edit) ? 0 : img.naturalWidth) || img.naturalWidth;
  let close = () => {};
  const save = async (r: EditRecord) => {
    const out = await storeAdjusted(folderName, img, r, widthBefore);
    close();
    if (ed.isDestroyed) return;
    const now = ed.state.doc.nodeAt(pos);
    if (now?.type.name !== "manuscriptImage") return;
    const share = rescaledShare(now.attrs.share, out.widthBefore, out.widthAfter);
    ed.view.dispatch(ed.state.tr.setNodeMarkup(pos, undefined, { ...now.attrs, path: out.path, edit: out.edit, share }));
  };
  close = mountDialog((c) => <AdjustDialog img={img} start={rec} save={save} close={c} />);
}
