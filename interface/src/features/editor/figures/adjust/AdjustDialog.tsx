// "Adjust picture": the turned picture with its crop frame, the controls, and a live preview.
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useModal } from "../../../../shared/modal";
import { LINE_COLOURS } from "../../../../document/figures/draw";
import { dragCrop, mirror, plainRecord, quarterTurn, type EditRecord, type Handle } from "./record";
import { adjusted, turned } from "./render";
import "../figures.css";
import "./adjust.css";

const HANDLES: Handle[] = ["n", "s", "e", "w", "ne", "nw", "se", "sw"];

interface Props {
  img: HTMLImageElement;
  start: EditRecord;
  save: (r: EditRecord) => Promise<void>;
  close: () => void;
}

export function AdjustDialog({ img, start, save, close }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const [r, setR] = useState(start);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const preview = useRef<HTMLDivElement>(null);
  useModal(box, () => !saving && close());
  const view = useMemo(() => turned(img, r, 900).toDataURL(), [img, r.turn, r.flip]); // eslint-disable-line react-hooks/exhaustive-deps
  const frame = useRef<HTMLDivElement>(null);
  const drag = useRef<{ handle: Handle; x: number; y: number; crop: EditRecord["crop"] } | null>(null);

  useEffect(() => {
    const t = setTimeout(() => {
      const c = adjusted(img, r, 420);
      c.dataset.testid = "adjust-preview-canvas";
      preview.current?.replaceChildren(c);
    }, 60);
    return () => clearTimeout(t);
  }, [img, r]);

  const down = (handle: Handle) => (e: ReactPointerEvent) => {
    e.preventDefault();
    e.stopPropagation();
    (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
    drag.current = { handle, x: e.clientX, y: e.clientY, crop: r.crop };
  };
  const move = (e: ReactPointerEvent) => {
    const d = drag.current;
    const f = frame.current;
    if (!d || !f) return;
    const rect = f.getBoundingClientRect();
    setR((x) => ({ ...x, crop: dragCrop(d.crop, d.handle, (e.clientX - d.x) / rect.width, (e.clientY - d.y) / rect.height) }));
  };
  const up = () => (drag.current = null);
  const c = r.crop;
  const pct = (n: number) => `${n * 100}%`;
  return (
    <div className="vn-figure-backdrop">
      <div ref={box} className="vn-figure-dialog wide" role="dialog" aria-label="Adjust picture" data-testid="adjust-dialog">
        <h2>Adjust picture</h2>
        <div className="vn-figure-editor-body vn-adjust-body">
          <div className="vn-adjust-stage" data-testid="adjust-stage" onPointerMove={move} onPointerUp={up} onPointerCancel={up}>
            <div className="vn-adjust-picture" ref={frame}>
              <img src={view} alt="" draggable={false} data-testid="adjust-picture" />
              <div className="vn-crop" data-testid="adjust-crop" style={{ left: pct(c.x), top: pct(c.y), width: pct(c.w), height: pct(c.h) }} onPointerDown={down("move")}>
                {HANDLES.map((h) => (
                  <span key={h} className={`vn-crop-handle ${h}`} data-testid={`adjust-handle-${h}`} onPointerDown={down(h)} />
                ))}
              </div>
            </div>
          </div>
          <div className="vn-figure-controls">
            <div className="vn-row">
              <button type="button" data-testid="adjust-left" onClick={() => setR((x) => quarterTurn(x, -1))}>
                ⟲ Left
              </button>
              <button type="button" data-testid="adjust-right" onClick={() => setR((x) => quarterTurn(x, 1))}>
                ⟳ Right
              </button>
              <button type="button" data-testid="adjust-mirror" onClick={() => setR(mirror)}>
                ⇋ Mirror
              </button>
            </div>
            <label>
              Tilt
              <input type="range" min={-45} max={45} value={r.tilt} data-testid="adjust-tilt" onChange={(e) => setR((x) => ({ ...x, tilt: Number(e.target.value) }))} />
            </label>
            <label>
              Corners
              <input type="range" min={0} max={50} value={r.radius} data-testid="adjust-corners" onChange={(e) => setR((x) => ({ ...x, radius: Number(e.target.value) }))} />
            </label>
            <div className="vn-choice" role="group" aria-label="Border">
              {(["None", "Thin", "Medium", "Thick"] as const).map((label, i) => (
                <button key={label} type="button" className={r.border === i ? "on" : ""} data-testid={`adjust-border-${i}`} onClick={() => setR((x) => ({ ...x, border: i as EditRecord["border"] }))}>
                  {label}
                </button>
              ))}
            </div>
            <span>Border colour</span>
            <div className="vn-swatches">
              {LINE_COLOURS.map((col) => (
                <button key={col} type="button" className={r.borderColor === col ? "on" : ""} style={{ background: col }} title={col} onClick={() => setR((x) => ({ ...x, borderColor: col }))} />
              ))}
            </div>
            <label>
              <input type="checkbox" checked={r.shadow} data-testid="adjust-shadow" onChange={(e) => setR((x) => ({ ...x, shadow: e.target.checked }))} /> Shadow
            </label>
            <button type="button" title="Back to the picture as it was added" data-testid="adjust-reset" onClick={() => setR(plainRecord(r.source))}>
              Reset
            </button>
            <div ref={preview} className="vn-adjust-preview" data-testid="adjust-preview" />
          </div>
        </div>
        {error && (
          <p className="vn-equation-error" role="alert" data-testid="adjust-error">
            {error}
          </p>
        )}
        <div className="vn-figure-actions">
          <button type="button" data-testid="adjust-cancel" disabled={saving} onClick={close}>
            Cancel
          </button>
          <button
            type="button"
            className="primary"
            data-testid="adjust-save"
            disabled={saving}
            onClick={() => {
              setSaving(true);
              setError(null);
              save(r).catch((e) => {
                setSaving(false);
                setError("That picture couldn't be saved: " + (e instanceof Error ? e.message : String(e)));
              });
            }}
          >
            {saving ? "Saving…" : "Save"}
          </button>
        </div>
      </div>
    </div>
  );
}
