// Pictures of the open picture book: imported one by one through the back end, measured, and read
// back as data URLs once each for the page view and the renderer.
import { importManuscriptImageBytes, readProjectImage } from "../../../bridge/commands";
import type { NewPicture } from "../document/edits";

const PICTURE_TYPES = /^image\/(png|jpe?g|webp|gif)$/i;
const EXTENSIONS = /\.(png|jpe?g|webp|gif)$/i;

export const isPictureFile = (f: File) => PICTURE_TYPES.test(f.type) || EXTENSIONS.test(f.name);

const urls = new Map<string, Promise<string>>();

/** The picture at a book path as a data URL, read once. */
export function pictureUrl(folderName: string, path: string): Promise<string> {
  const key = `${folderName}\u0000${path}`;
  let p = urls.get(key);
  if (!p) {
    p = readProjectImage(folderName, path);
    p.catch(() => urls.delete(key));
    urls.set(key, p);
  }
  return p;
}

/** A picture's pixel size from its data, 0 × 0 when it cannot be decoded. */
export function measure(url: string): Promise<{ w: number; h: number }> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve({ w: img.naturalWidth, h: img.naturalHeight });
    img.onerror = () => resolve({ w: 0, h: 0 });
    img.src = url;
  });
}

/** Imports picture files in order; each is stored in the book and measured. */
export async function importPictures(folderName: string, files: readonly File[]): Promise<NewPicture[]> {
  const out: NewPicture[] = [];
  for (const file of files.filter(isPictureFile)) {
    const ext = (EXTENSIONS.exec(file.name)?.[1] ?? PICTURE_TYPES.exec(file.type)?.[1] ?? "png").toLowerCase();
    const path = await importManuscriptImageBytes(folderName, ext, new Uint8Array(await file.arrayBuffer()));
    const { w, h } = await measure(await pictureUrl(folderName, path));
    out.push({ path, naturalW: w, naturalH: h });
  }
  return out;
}
