// Drawing preview pages from PDF bytes with PDF.js and its own worker. The pages are painted
// on canvases in the interface's page: nothing in the PDF runs (no scripting, no eval).
import { GlobalWorkerOptions, getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";
import workerUrl from "pdfjs-dist/legacy/build/pdf.worker.min.mjs?url";

GlobalWorkerOptions.workerSrc = workerUrl;

/** Paints the first `most` pages, each `width` CSS pixels wide, and returns the canvases. */
export async function drawPdfPages(bytes: Uint8Array, width: number, most: number): Promise<HTMLCanvasElement[]> {
  const task = getDocument({ data: bytes, isEvalSupported: false, enableXfa: false, stopAtErrors: true });
  const doc = await task.promise;
  try {
    const out: HTMLCanvasElement[] = [];
    const ratio = Math.min(2, globalThis.devicePixelRatio || 1);
    for (let n = 1; n <= Math.min(most, doc.numPages); n++) {
      const page = await doc.getPage(n);
      const base = page.getViewport({ scale: 1 });
      const viewport = page.getViewport({ scale: (width / base.width) * ratio });
      const canvas = document.createElement("canvas");
      canvas.width = Math.round(viewport.width);
      canvas.height = Math.round(viewport.height);
      canvas.style.width = `${width}px`;
      canvas.style.height = `${Math.round(viewport.height / ratio)}px`;
      canvas.className = "ex-preview-pdf-page";
      canvas.dataset.testid = "export-preview-pdf-page";
      await page.render({ canvas, canvasContext: canvas.getContext("2d")!, viewport }).promise;
      page.cleanup();
      out.push(canvas);
    }
    return out;
  } finally {
    await doc.destroy();
  }
}
