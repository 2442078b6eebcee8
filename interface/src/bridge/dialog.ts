// File dialogs of the shell. Loaded on demand by the features that need them.
import { invoke } from "./ipc";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Resolves to the chosen path (or paths when `multiple`), or null when cancelled. */
export async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return (await invoke<string | string[] | null>("plugin:dialog|open", { options })) ?? null;
}

export async function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return (await invoke<string | null>("plugin:dialog|save", { options })) ?? null;
}

/** Picks one file; null when cancelled. */
export async function openFile(options: Omit<OpenDialogOptions, "multiple" | "directory"> = {}): Promise<string | null> {
  const r = await open({ ...options, multiple: false, directory: false });
  return Array.isArray(r) ? (r[0] ?? null) : r;
}

/** Picks one folder; null when cancelled. */
export async function openFolder(title?: string): Promise<string | null> {
  const r = await open({ title, directory: true, multiple: false });
  return Array.isArray(r) ? (r[0] ?? null) : r;
}

/** The save dialog with one filter for the given extension. */
export async function askSavePath(defaultPath: string, extension: string, filterName: string): Promise<string | null> {
  return save({ defaultPath, filters: [{ name: filterName, extensions: [extension.replace(/^\./, "")] }] });
}

export async function message(text: string, options: { title?: string; kind?: "info" | "warning" | "error" } = {}): Promise<void> {
  await invoke("plugin:dialog|message", { message: text, ...options });
}
