// The live preview of the printed page: the first chapter built as a PDF in the quick queue
// (a quick job first cancels a running full one) and drawn with PDF.js. A build that runs
// longer than 350 ms shows a lasting notice, replaced by "Done" when it ends.
import { useEffect, useRef, useState } from "react";
import { notify, useNotices } from "../../stores/notices";
import type { ExportModel } from "./model";
import { failureText } from "./pdfJobs";

const SLOW_MS = 350;
const SETTLE_MS = 250;

/** The first chapter alone, without the pages around it, for a quick preview. */
export function previewModel(model: ExportModel): ExportModel {
  const first = model.chapters[0];
  const chapters = first ? [{ ...first, leadPages: [], trailPages: [], blocks: first.blocks.slice(0, 80).concat(first.blocks.filter((b, i) => i >= 80 && b.kind === "notes")) }] : [];
  return { ...model, front: [], back: [], chapters };
}

export function PdfPreview({ model, width }: { model: ExportModel; width: number }) {
  const holder = useRef<HTMLDivElement>(null);
  const shown = useRef(false);
  const [state, setState] = useState<"building" | "shown" | "failed">("building");
  const [error, setError] = useState("");

  useEffect(() => {
    let live = true;
    let notice: number | null = null;
    let slow: ReturnType<typeof setTimeout> | undefined;
    const settle = setTimeout(async () => {
      slow = setTimeout(() => {
        if (live) notice = notify.info(shown.current ? "Applying changes…" : "Loading the preview…", undefined, 10 * 60_000);
      }, SLOW_MS);
      let done = false;
      try {
        const m = previewModel(model);
        const { withEmojiPictures, pdfJobs } = await import("./pdfFonts");
        const pdf = await withEmojiPictures(m);
        const bytes = await pdfJobs().build("quick", pdf.model, pdf.emoji);
        if (!bytes || !live) return;
        const pages = await (await import("./pdfPages")).drawPdfPages(bytes, width, 3);
        if (!live || !holder.current) return;
        holder.current.replaceChildren(...pages);
        shown.current = true;
        done = true;
        setState("shown");
      } catch (e) {
        if (live) {
          setError(failureText(e));
          setState("failed");
        }
      } finally {
        clearTimeout(slow);
        if (notice !== null) {
          useNotices.getState().dismiss(notice);
          if (done) notify.success("Done", undefined, 1500);
        }
      }
    }, SETTLE_MS);
    return () => {
      live = false;
      clearTimeout(settle);
      clearTimeout(slow);
      if (notice !== null) useNotices.getState().dismiss(notice);
    };
  }, [model, width]);

  return (
    <div className="ex-preview-pdf" data-testid="export-preview-pdf" data-state={state}>
      <div ref={holder} className="ex-preview-pdf-pages" />
      {state === "failed" ? (
        <p className="ex-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}
