// Opening a zip from outside on the page, with the zip library loaded on first use; or reading its
// text entries in a worker, so that listing a large archive and inflating it never hold the page up.
import type JSZip from "jszip";
import { WorkerCalls } from "./workerCalls";
import { yieldToPage } from "./yieldToPage";
import { openZipWith, type ZipRefusals } from "./zipLimits";
import { zipReader, zipReaderOf, type ZipCall, type ZipReader } from "./zipReader";

/** The zip library, loaded on first use. */
const loadZipLibrary = () => import("jszip");

/** The archive, once its entry count, stated size and names pass; throws the matching refusal text. */
export async function openOutsideZip(bytes: Uint8Array, refusals: ZipRefusals): Promise<JSZip> {
  const { default: JSZipLib } = await loadZipLibrary();
  // Loading the library the first time is a long task of its own; reading the archive is another.
  await yieldToPage();
  return openZipWith(JSZipLib, bytes, refusals);
}

const FAILED = "\u0000zip worker failed";
const calls = new WorkerCalls<ZipCall, string[] | string | null>(() => new Worker(new URL("./zipWorker.ts", import.meta.url), { type: "module" }), FAILED);
let nextArchive = 1;

/** Starts the zip worker (which loads the zip library) ahead of a first archive. */
export function readyZipReader() {
  if (typeof Worker !== "undefined") calls.ready();
}

/**
 * The archive, once its entry count, stated size and names pass; rejects with the matching
 * refusal. Where there are no workers (the unit tests' page) it is read in place.
 */
export async function readOutsideZip(bytes: Uint8Array, refusals: ZipRefusals): Promise<ZipReader> {
  if (typeof Worker === "undefined") return zipReaderOf(await openOutsideZip(bytes, refusals), refusals);
  // A worker that died (out of memory on a hostile file, say) means the file couldn't be read.
  const ask = <T>(c: ZipCall) => (calls.call(c) as Promise<T>).catch((e: unknown) => Promise.reject(e === FAILED ? refusals.unreadable : e));
  const archive = nextArchive++;
  const names = await ask<string[]>({ open: archive, bytes, refusals });
  return zipReader(
    names,
    (entry, xml) => ask<string | null>({ archive, entry, unreadable: refusals.unreadable, xml }),
    () => void calls.call({ close: archive }).catch(() => {}),
  );
}
