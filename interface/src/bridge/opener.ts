import { invoke } from "./ipc";

/** Opens an http(s), mailto or tel address with the desktop's handler. */
export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

/** Shows a file in the desktop's file manager (the plugin takes a list of paths). */
export async function revealItemInDir(path: string): Promise<void> {
  await invoke("plugin:opener|reveal_item_in_dir", { paths: [path] });
}
