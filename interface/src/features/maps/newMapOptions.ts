// The options of a painted map just made are handed to its editor once, through local storage.
import { readKey, removeKey, writeKey } from "../../shared/storage";

export interface NewMapOptions {
  kind?: "world" | "region" | "city";
  gw?: number;
  gh?: number;
  theme?: "fantasy" | "atlas" | "paper";
}

const key = (entryId: string) => `vernaco-newmap-${entryId}`;

export const newPaintedMapOptions = {
  hand(entryId: string, opts: NewMapOptions): void {
    writeKey(key(entryId), JSON.stringify(opts));
  },
  /** The options, once: they are removed when read. */
  take(entryId: string): NewMapOptions | null {
    const raw = readKey(key(entryId));
    if (raw === null) return null;
    removeKey(key(entryId));
    try {
      const v = JSON.parse(raw) as unknown;
      return v && typeof v === "object" && !Array.isArray(v) ? (v as NewMapOptions) : null;
    } catch {
      return null;
    }
  },
};
