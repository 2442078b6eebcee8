// The pages as they will be seen: inside a phone, a tablet, or as the printed book's opening
// spread, the device chosen by the kind of export. Drawn by the editor's page view, so they
// match the pages exactly.
import { useState } from "react";
import type { Format, Page } from "../document/types";
import { PageView } from "../editor/PageView";
import type { PreviewDevice } from "./kinds";
import "./export.css";

const LABEL: Record<PreviewDevice, string> = { spread: "Printed book", tablet: "Tablet", phone: "Phone" };

export function DevicePreview({ pages, format, folderName, device }: { pages: readonly Page[]; format: Format; folderName: string; device: PreviewDevice }) {
  const [at, setAt] = useState(0);
  // A spread shows a left and a right page; the first page of a book is a right-hand one.
  const last = Math.max(0, pages.length - 1);
  const start = Math.min(at, last);
  const shown: (Page | null)[] = device === "spread" ? (start === 0 ? [null, pages[0] ?? null] : [pages[start - 1] ?? null, pages[start] ?? null]) : [pages[start] ?? null];
  const next = device === "spread" ? (start === 0 ? 2 : start + 2) : start + 1;
  const prev = device === "spread" ? Math.max(0, start - 2) : start - 1;
  return (
    <div className="pbx-device-preview" data-testid="pbx-device" data-device={device}>
      <div className={`pbx-device pbx-device--${device}`} aria-label={LABEL[device]} style={{ ["--pbx-aspect" as string]: String(format.widthIn / format.heightIn) }}>
        <div className="pbx-device-screen">
          {shown.map((p, i) =>
            p ? (
              <div key={p.id} className="pbx-device-page">
                <PageView page={p} format={format} folderName={folderName} thumb />
              </div>
            ) : (
              <div key={`blank-${i}`} className="pbx-device-page pbx-device-page--none" />
            ),
          )}
        </div>
      </div>
      <div className="pbx-device-nav">
        <button type="button" className="btn btn--ghost" aria-label="Previous page" disabled={start === 0} onClick={() => setAt(Math.max(0, prev))}>
          ‹
        </button>
        <span className="muted">{`${LABEL[device]} · page ${start + 1} of ${pages.length}`}</span>
        <button type="button" className="btn btn--ghost" aria-label="Next page" disabled={start >= last} onClick={() => setAt(Math.min(last, next))}>
          ›
        </button>
      </div>
    </div>
  );
}
