// Cover pictures: one request per (folder, file) at a time, a new picture of a
// folder drops its older ones, and the 80 most recent pictures are kept.
import { readProjectImage } from "../../bridge/commands";

const LIMIT = 80;
const cache = new Map<string, string>(); // key -> data URL, oldest first
const inflight = new Map<string, Promise<string | null>>();

const keyOf = (folder: string, file: string) => `${folder}\u0000${file}`;

export function cachedCover(folder: string, file: string): string | undefined {
  return cache.get(keyOf(folder, file));
}

export function loadCover(folder: string, file: string): Promise<string | null> {
  const key = keyOf(folder, file);
  const hit = cache.get(key);
  if (hit !== undefined) {
    cache.delete(key);
    cache.set(key, hit);
    return Promise.resolve(hit);
  }
  const running = inflight.get(key);
  if (running) return running;
  const p = readProjectImage(folder, file)
    .then((url) => {
      if (typeof url !== "string" || !url) return null;
      for (const k of [...cache.keys()]) if (k.startsWith(`${folder}\u0000`)) cache.delete(k);
      cache.set(key, url);
      while (cache.size > LIMIT) cache.delete(cache.keys().next().value as string);
      return url;
    })
    .catch(() => null)
    .finally(() => inflight.delete(key));
  inflight.set(key, p);
  return p;
}

/** Drops the cached pictures of a book, after its cover changed. */
export function forgetCovers(folder: string): void {
  for (const k of [...cache.keys()]) if (k.startsWith(`${folder}\u0000`)) cache.delete(k);
}
