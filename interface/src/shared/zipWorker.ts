// Outside zips opened and unpacked here, away from the page: the archive's entry list and each
// entry's inflating are long tasks on a large file.
import JSZip from "jszip";
import { answerCalls } from "./workerCalls";
import { openZipWith } from "./zipLimits";
import { zipReaderOf, type ZipCall, type ZipReader } from "./zipReader";

// The zip library hands each step of its work to the next through setImmediate. Its stand-in in a
// worker (a message to itself) wakes this thread for every step, which on a busy machine costs
// milliseconds each; with nothing else to do here meanwhile, the steps run as microtasks.
(self as unknown as { setImmediate: (run: (...args: unknown[]) => void, ...args: unknown[]) => void }).setImmediate = (run, ...args) => queueMicrotask(() => run(...args));

const open = new Map<number, ZipReader>();

answerCalls<ZipCall, string[] | string | null>(async (c) => {
  if ("open" in c) {
    const zip = zipReaderOf(await openZipWith(JSZip, c.bytes, c.refusals), c.refusals);
    open.set(c.open, zip);
    return zip.names;
  }
  if ("close" in c) {
    open.delete(c.close);
    return null;
  }
  const zip = open.get(c.archive);
  if (!zip) throw c.unreadable;
  return zip.text(c.entry);
});
