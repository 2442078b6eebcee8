// Hands a Word export to its worker; where there are no workers (the unit tests' page) it is built in place.
import { WorkerCalls } from "../../shared/workerCalls";
import type { ExportModel } from "./model";

const calls = new WorkerCalls<ExportModel, Uint8Array>(() => new Worker(new URL("./docxWorker.ts", import.meta.url), { type: "module" }), "The Word document could not be made.");

export async function buildDocxAside(model: ExportModel): Promise<Uint8Array> {
  if (typeof Worker === "undefined") {
    const [{ buildDocx }, { estimatePageNumbersWith }] = await Promise.all([import("./docx"), import("docx/layout")]);
    return buildDocx(model, estimatePageNumbersWith);
  }
  return calls.call(model);
}
