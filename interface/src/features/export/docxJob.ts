// Hands a Word export to its worker, ended after each export so that the memory a long book's
// layout took goes back; where there are no workers (the unit tests' page) it is built in place.
import { WorkerCalls } from "../../shared/workerCalls";
import { drawChapterArts, type DocxRequest } from "./docxChapterArt";
import type { ExportModel } from "./model";
import type { PdfFontFiles } from "./pdfFaces";

const calls = new WorkerCalls<DocxRequest, Uint8Array>(() => new Worker(new URL("./docxWorker.ts", import.meta.url), { type: "module" }), "The Word document could not be made.", true);

/** The standard faces measure the contents' pages quickly; without them the library lays out every line. */
async function faces(): Promise<PdfFontFiles | undefined> {
  try {
    return await (await import("./pdfFonts")).loadPdfFonts();
  } catch {
    return undefined;
  }
}

export async function buildDocxAside(model: ExportModel): Promise<Uint8Array> {
  if (typeof Worker === "undefined") {
    const [{ buildDocx }, { estimatePageNumbersWith, layoutDocument }, { quickPagesWith }, fonts] = await Promise.all([import("./docx"), import("docx/layout"), import("./docxMeasure"), faces()]);
    return buildDocx(model, estimatePageNumbersWith, undefined, fonts ? quickPagesWith(layoutDocument, fonts) : undefined);
  }
  // A worker has no page to draw the chapter pictures' PNG twins on: they are drawn here first.
  const [drawn, fonts] = await Promise.all([drawChapterArts(model), faces()]);
  return calls.call({ model, drawn, fonts });
}
