// The book's pictures that set-apart passages and the page show, read once per editor; every view
// waiting for one is told when it comes.
import { readProjectImage } from "../../bridge/commands";

/** A picture's address on screen, or null while it is read (`ready` is called once it is) or when unreadable. */
export type PictureUrl = (path: string, ready: () => void) => string | null;

export function pictureReader(cache: Map<string, string | null>, folderName: string, gone: () => boolean): PictureUrl {
  const waiting = new Map<string, (() => void)[]>();
  return (path, ready) => {
    if (cache.has(path) && !waiting.has(path)) return cache.get(path) ?? null;
    const list = waiting.get(path);
    if (list) {
      list.push(ready);
      return null;
    }
    waiting.set(path, [ready]);
    cache.set(path, null);
    readProjectImage(folderName, path).then(
      (url) => {
        cache.set(path, typeof url === "string" && url.startsWith("data:image/") ? url : null);
        const told = waiting.get(path) ?? [];
        waiting.delete(path);
        if (!gone()) for (const f of told) f();
      },
      () => waiting.delete(path),
    );
    return null;
  };
}
