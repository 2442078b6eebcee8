// Book setup: the trim size from the presets or a custom size in eighths of an inch. Positions
// are percentages, so a new size keeps every picture and box where it was on the page.
import { useState } from "react";
import { customInches } from "../document/normalise";
import { CUSTOM_LABEL, PRESETS } from "../document/types";
import type { Ed } from "./context";

export function Setup({ ed }: { ed: Ed }) {
  const f = ed.doc.format;
  const [w, setW] = useState(String(f.widthIn));
  const [h, setH] = useState(String(f.heightIn));
  const custom = f.presetId === "custom";
  const commit = (wi: string, hi: string) => {
    const widthIn = customInches(Number(wi));
    const heightIn = customInches(Number(hi));
    setW(String(widthIn));
    setH(String(heightIn));
    ed.change({ ...ed.current(), format: { presetId: "custom", widthIn, heightIn } }, false);
  };
  return (
    <div className="pb-setup" data-testid="pb-setup">
      <label className="pb-field pb-field--column">
        Page size (trim)
        <select
          data-testid="pb-preset"
          value={f.presetId}
          disabled={ed.readOnly}
          onChange={(e) => {
            const p = PRESETS.find((x) => x.id === e.target.value);
            if (p) ed.change({ ...ed.current(), format: { presetId: p.id, widthIn: p.widthIn, heightIn: p.heightIn } }, false);
            else commit(String(f.widthIn), String(f.heightIn));
          }}
        >
          {PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
          <option value="custom">{CUSTOM_LABEL}</option>
        </select>
      </label>
      {custom ? (
        <div className="pb-row">
          <label className="pb-field">
            Width (inches)
            <input type="number" data-testid="pb-custom-width" min={4} max={14} step={0.125} value={w} disabled={ed.readOnly} onChange={(e) => setW(e.target.value)} onBlur={() => commit(w, h)} onKeyDown={(e) => e.key === "Enter" && commit(w, h)} />
          </label>
          <label className="pb-field">
            Height (inches)
            <input type="number" data-testid="pb-custom-height" min={4} max={14} step={0.125} value={h} disabled={ed.readOnly} onChange={(e) => setH(e.target.value)} onBlur={() => commit(w, h)} onKeyDown={(e) => e.key === "Enter" && commit(w, h)} />
          </label>
        </div>
      ) : null}
      <p className="muted">
        {f.widthIn}″ × {f.heightIn}″, {ed.doc.pages.length} {ed.doc.pages.length === 1 ? "page" : "pages"}.
      </p>
    </div>
  );
}
