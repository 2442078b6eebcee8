// What the studio keeps for the writer rather than for one book: the window's place, user fonts
// and the user dictionary.
import { invoke } from "./ipc";

export interface WindowState {
  x: number;
  y: number;
  width: number;
  height: number;
  maximized: boolean;
}

export interface UserFontFiles {
  normal?: string;
  bold?: string;
  italics?: string;
  bolditalics?: string;
}

export interface UserFont {
  id: string;
  label: string;
  version: 1;
  files: UserFontFiles;
}

export interface UserFontsManifest {
  version: 1;
  fonts: UserFont[];
}

export const saveWindowState = (state: WindowState) => invoke<null>("save_window_state", { state });
/** The fonts manifest as JSON text, or null when none was stored. */
export const readUserFontsManifest = () => invoke<string | null>("read_user_fonts_manifest");
export const writeUserFontsManifest = (json: string) => invoke<null>("write_user_fonts_manifest", { json });
export const importUserFontFile = (sourcePath: string, destName: string) =>
  invoke<unknown>("import_user_font_file", { sourcePath, destName });
export const deleteUserFontFile = (name: string) => invoke<null>("delete_user_font_file", { name });
export const readUserFontFile = (name: string) => invoke<Uint8Array>("read_user_font_file", { name });
export const readUserDictionary = () => invoke<string[]>("read_user_dictionary");
export const writeUserDictionary = (words: string[]) => invoke<null>("write_user_dictionary", { words });
