// The cover designer's files: where an export goes, and what a chosen file holds.
export async function askSave(title: string, defaultPath: string, extension: string, filterName: string): Promise<string | null> {
  const { save } = await import("../../bridge/dialog");
  return save({ title, defaultPath, filters: [{ name: filterName, extensions: [extension] }] }).catch(() => null);
}
export const LOAD_FAILED = "Couldn't load the saved cover design: ";
export const NOT_A_PROJECT = "That file isn't a valid cover project.";

export function readFileAs(file: File, as: "text" | "dataUrl" | "bytes"): Promise<string | Uint8Array> {
  if (as === "bytes") return file.arrayBuffer().then((b) => new Uint8Array(b));
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result as string);
    r.onerror = () => reject(r.error);
    if (as === "text") r.readAsText(file);
    else r.readAsDataURL(file);
  });
}
