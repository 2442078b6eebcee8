// Outside zips opened and unpacked here, away from the page: the archive's entry list and each
// entry's inflating are long tasks on a large file.
import JSZip from "jszip";
import { answerCalls } from "./workerCalls";
import { stepsAsMicrotasks } from "./workerImmediate";
import { openZipWith } from "./zipLimits";
import { zipReaderOf, type ZipCall, type ZipReader } from "./zipReader";

stepsAsMicrotasks();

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
  return c.xml ? zip.xml(c.entry) : zip.text(c.entry);
});
