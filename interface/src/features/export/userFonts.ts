// The user's own fonts in exports: a font imported under "Fonts for export" can be the book's
// typeface; its files are read from the back end and embedded in the PDF and the EPUB.
import { readUserFontFile, readUserFontsManifest, type UserFontFiles } from "../../bridge/commands";
import { fontFormat, parseFontsManifest } from "../settings/fontsManifest";
import { errorText } from "../../stores/notices";
import type { ExportFont, ExportFontStyle } from "./exportFont";

export const isUserFontId = (id: string) => /^user-[A-Za-z0-9-]{1,40}$/.test(id);

const MANIFEST_STYLE: Record<ExportFontStyle, keyof UserFontFiles> = { regular: "normal", bold: "bold", italic: "italics", boldItalic: "bolditalics" };

/** The user's fonts as listed in the fonts manifest (no files read). */
export async function listUserFonts(): Promise<{ id: string; label: string }[]> {
  try {
    return parseFontsManifest(await readUserFontsManifest()).fonts.filter((f) => isUserFontId(f.id) && f.files.normal).map((f) => ({ id: f.id, label: f.label }));
  } catch {
    return [];
  }
}

export interface UserFontOutcome {
  font: ExportFont | null;
  /** Why the font can't be used (its regular file's failure), when it was chosen and can't be. */
  problem: string | null;
}

const loaded = new Map<string, Promise<UserFontOutcome>>();

/**
 * The files of one user font, read once per run; no font when the manifest no longer lists it
 * or its regular file cannot be read or used (the export then falls back to the standard serif,
 * and says why).
 */
export function loadUserFontOutcome(id: string): Promise<UserFontOutcome> {
  if (!isUserFontId(id)) return Promise.resolve({ font: null, problem: null });
  let p = loaded.get(id);
  if (!p) {
    p = (async (): Promise<UserFontOutcome> => {
      const font = parseFontsManifest(await readUserFontsManifest()).fonts.find((f) => f.id === id);
      if (!font?.files.normal) return { font: null, problem: "It is no longer among your fonts." };
      const files: ExportFont["files"] = {};
      let problem: string | null = null;
      for (const style of Object.keys(MANIFEST_STYLE) as ExportFontStyle[]) {
        const name = font.files[MANIFEST_STYLE[style]];
        if (!name) continue;
        try {
          // The back end refuses a stored file that isn't a font it could embed.
          const data = await readUserFontFile(name);
          if (data instanceof Uint8Array && data.byteLength) files[style] = { data, ext: fontFormat(name) };
          else if (style === "regular") problem = "Its regular file is empty.";
        } catch (e) {
          // A style that cannot be read is left to the regular file.
          if (style === "regular") problem = errorText(e);
        }
      }
      return files.regular ? { font: { id: font.id, label: font.label, files }, problem: null } : { font: null, problem: problem ?? "Its regular file can't be read." };
    })();
    p.catch(() => loaded.delete(id));
    loaded.set(id, p);
  }
  return p.catch((e: unknown) => ({ font: null, problem: errorText(e) }));
}

/** The files of one user font (see loadUserFontOutcome), or null. */
export const loadUserFont = (id: string): Promise<ExportFont | null> => loadUserFontOutcome(id).then((o) => o.font);
