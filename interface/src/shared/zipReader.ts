// Reading the text entries of a zip from outside, on the page or in the zip worker: the same
// refusals and the same count of unpacked bytes hold either way (see zipLimits).
import type JSZip from "jszip";
import { UnpackBudget, type ZipRefusals } from "./zipLimits";

export interface ZipReader {
  /** The names of the archive's files (folders left out). */
  readonly names: string[];
  has(name: string): boolean;
  /** The entry as UTF-8 text, its bytes counted against the archive's limit; null when there is none. */
  text(name: string): Promise<string | null>;
  /** Lets go of the archive. */
  close(): void;
}

/** A call to the zip worker. */
export type ZipCall =
  | { open: number; bytes: Uint8Array; refusals: ZipRefusals }
  | { archive: number; entry: string; unreadable: string }
  | { close: number };

export const zipReader = (names: string[], text: (name: string) => Promise<string | null>, close = () => {}): ZipReader => {
  const files = new Set(names);
  return { names, has: (n) => files.has(n), text: (n) => (files.has(n) ? text(n) : Promise.resolve(null)), close };
};

/** An opened archive read on this thread. */
export function zipReaderOf(zip: JSZip, refusals: ZipRefusals): ZipReader {
  const budget = new UnpackBudget(refusals);
  const names = Object.values(zip.files)
    .filter((f) => !f.dir)
    .map((f) => f.name);
  return zipReader(names, (n) => budget.text(zip.file(n)!));
}
