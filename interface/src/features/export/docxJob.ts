// Hands a Word export to its worker, ended after each export so that the memory a long book's
// layout took goes back; where there are no workers (the unit tests' page) it is built in place.
import { WorkerCalls } from "../../shared/workerCalls";
import { drawChapterArts, type DocxRequest } from "./docxChapterArt";
import type { ExportModel } from "./model";

const calls = new WorkerCalls<DocxRequest, Uint8Array>(() => new Worker(new URL("./docxWorker.ts", import.meta.url), { type: "module" }), "The Word document could not be made.", true);

export async function buildDocxAside(model: ExportModel): Promise<Uint8Array> {
  if (typeof Worker === "undefined") {
    const [{ buildDocx }, { estimatePageNumbersWith }] = await Promise.all([import("./docx"), import("docx/layout")]);
    return buildDocx(model, estimatePageNumbersWith);
  }
  // A worker has no page to draw the chapter pictures' PNG twins on: they are drawn here first.
  return calls.call({ model, drawn: await drawChapterArts(model) });
}
