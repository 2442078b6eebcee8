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
  /** The entry as XML, squeezed as it is unpacked and a document type refused (see UnpackBudget.xml). */
  xml(name: string): Promise<string | null>;
  /** Lets go of the archive. */
  close(): void;
}

/** A call to the zip worker. */
export type ZipCall =
  | { open: number; bytes: Uint8Array; refusals: ZipRefusals }
  | { archive: number; entry: string; unreadable: string; xml?: boolean }
  | { close: number };

export const zipReader = (names: string[], read: (name: string, xml: boolean) => Promise<string | null>, close = () => {}): ZipReader => {
  const files = new Set(names);
  const entry = (n: string, xml: boolean) => (files.has(n) ? read(n, xml) : Promise.resolve(null));
  return { names, has: (n) => files.has(n), text: (n) => entry(n, false), xml: (n) => entry(n, true), close };
};

/** An opened archive read on this thread. */
export function zipReaderOf(zip: JSZip, refusals: ZipRefusals): ZipReader {
  const budget = new UnpackBudget(refusals);
  const names = Object.values(zip.files)
    .filter((f) => !f.dir)
    .map((f) => f.name);
  return zipReader(names, (n, xml) => (xml ? budget.xml(zip.file(n)!) : budget.text(zip.file(n)!)));
}
