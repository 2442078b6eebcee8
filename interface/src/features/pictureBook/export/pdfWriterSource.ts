// Where the print and plain PDFs are written: in the PDF writer's worker when one can be started,
// else on the interface thread. Pages are moved to the worker as they come, so the file is put
// together while later pages are still being drawn, and the finished file is moved back.
import { pdfWriter, type MakePdfWriter, type PdfReply, type PdfRequest, type PdfWriter } from "./pdfWriter";

export const PDF_WRITE_FAILED = "The PDF couldn't be written.";

/** The part of a Worker the writer needs; a MessagePort serves as well. */
export interface PdfWorker {
  postMessage(message: PdfRequest, transfer?: Transferable[]): void;
  onmessage: ((ev: MessageEvent<PdfReply>) => void) | null;
  onerror?: ((ev: unknown) => void) | null;
  terminate?(): void;
  close?(): void;
}

export function startPdfWorker(): PdfWorker | null {
  if (typeof Worker !== "function") return null;
  try {
    return new Worker(new URL("./pdfWriterWorker.ts", import.meta.url), { type: "module" }) as unknown as PdfWorker;
  } catch {
    return null;
  }
}

/** A writer in a worker from `start`, or on this thread where none starts. A page's bytes are moved to the worker: the caller's copy is emptied. */
export function workerPdfWriter(start: () => PdfWorker | null = startPdfWorker): MakePdfWriter {
  return async (meta) => {
    const w = start();
    if (!w) return pdfWriter(meta);
    let failure: string | null = null;
    let saved: { resolve(b: Uint8Array): void; reject(e: Error): void } | null = null;
    const fail = (error: string) => {
      failure ??= error;
      saved?.reject(new Error(failure));
      saved = null;
    };
    w.onmessage = (ev) => {
      const m = ev.data;
      if (m.kind === "failed") fail(m.error);
      else {
        saved?.resolve(new Uint8Array(m.bytes));
        saved = null;
      }
    };
    if ("onerror" in w) w.onerror = () => fail(PDF_WRITE_FAILED);
    w.postMessage({ kind: "start", title: meta.title, dpi: meta.dpi, bleed: meta.bleed });
    const writer: PdfWriter = {
      add: async (r) => {
        if (failure) throw new Error(failure);
        const b = r.bytes;
        const own = b.byteOffset === 0 && b.byteLength === b.buffer.byteLength && b.buffer instanceof ArrayBuffer ? b : b.slice();
        w.postMessage({ kind: "page", bytes: own.buffer as ArrayBuffer, width: r.width, height: r.height }, [own.buffer as ArrayBuffer]);
      },
      save: () =>
        new Promise<Uint8Array>((resolve, reject) => {
          if (failure) return reject(new Error(failure));
          saved = { resolve, reject };
          w.postMessage({ kind: "save" });
        }),
      release: () => {
        fail(PDF_WRITE_FAILED);
        w.onmessage = null;
        if (w.terminate) w.terminate();
        else w.close?.();
      },
    };
    return writer;
  };
}
