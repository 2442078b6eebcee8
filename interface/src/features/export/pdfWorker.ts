// The PDF worker: registers the fonts it is sent, builds the PDF and transfers the bytes back.
import { buildPdf, type FaceFamily, type FaceStyle, type PdfFontFiles } from "./pdf";
import type { PdfReply, PdfRequest } from "./pdfJobs";
import { failureText } from "./pdfJobs";

const fonts: Partial<Record<FaceFamily, Partial<Record<FaceStyle, Uint8Array>>>> = {};

const scope = self as unknown as { onmessage: ((e: MessageEvent<PdfRequest>) => void) | null; postMessage(m: PdfReply, transfer?: Transferable[]): void };

scope.onmessage = async (e) => {
  const { id, model, fonts: sent, emoji } = e.data;
  for (const [key, bytes] of Object.entries(sent ?? {})) {
    const [family, style] = key.split("/") as [FaceFamily, FaceStyle];
    (fonts[family] ??= {})[style] = bytes;
  }
  try {
    // The user's font files were sent once; the model names them.
    const own = model.userFont;
    const stored = own ? (fonts as Record<string, Record<string, Uint8Array>>)[own.id] : undefined;
    if (own)
      model.userFont = { ...own, files: Object.fromEntries(Object.entries(own.files).flatMap(([style, f]) => (stored?.[style] ? [[style, { ...f, data: stored[style] }]] : []))) };
    const bytes = await buildPdf(model, fonts as PdfFontFiles, emoji ?? {});
    // Moved, not copied, when the bytes fill their buffer (a long book's file is tens of MB).
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
    const buffer = (whole ? bytes.buffer : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)) as ArrayBuffer;
    scope.postMessage({ id, buffer }, [buffer]);
  } catch (err) {
    scope.postMessage({ id, error: failureText(err) });
  }
};
