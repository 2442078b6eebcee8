// Hands a Word export to its worker; where there are no workers (the unit tests' page) it is built in place.
import { WorkerCalls } from "../../shared/workerCalls";
import type { ExportModel } from "./model";

const calls = new WorkerCalls<ExportModel, Uint8Array>(() => new Worker(new URL("./docxWorker.ts", import.meta.url), { type: "module" }), "The Word document could not be made.");

export async function buildDocxAside(model: ExportModel): Promise<Uint8Array> {
  if (typeof Worker === "undefined") return (await import("./docx")).buildDocx(model);
  return calls.call(model);
}
