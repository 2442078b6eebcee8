// The size and shape of a painted map: chosen when a map is made and again when it is resized.
import { useRef, useState } from "react";
import { useModal } from "../../shared/modal";
import "./maps.css";
import { SHAPES, SIZES, THEMES, sizeFor, type MapKindName, type Theme } from "./paintedMap";

export type SizeName = keyof typeof SIZES;
export type ShapeName = keyof typeof SHAPES;

export const SIZE_NAMES = Object.keys(SIZES) as SizeName[];
export const SHAPE_NAMES = Object.keys(SHAPES) as ShapeName[];
const KIND_LABELS: Record<MapKindName, string> = { world: "World", region: "Region", city: "City" };

export interface MapSizeChoice {
  kind: MapKindName;
  theme: Theme;
  gw: number;
  gh: number;
}

/** The size and shape names that give this grid, when some do. */
export function namesFor(gw: number, gh: number): { size: SizeName; shape: ShapeName } | null {
  for (const size of SIZE_NAMES) for (const shape of SHAPE_NAMES) {
    const s = sizeFor(size, shape);
    if (s.gw === gw && s.gh === gh) return { size, shape };
  }
  return null;
}

interface Props {
  /** "new": kind and theme are chosen too; "resize": only the size. */
  mode: "new" | "resize";
  current?: { gw: number; gh: number };
  onChoose: (c: MapSizeChoice) => void;
  onCancel: () => void;
}

export function MapSizeChooser({ mode, current, onChoose, onCancel }: Props) {
  const named = current ? namesFor(current.gw, current.gh) : null;
  const [size, setSize] = useState<SizeName>(named?.size ?? "Medium");
  const [shape, setShape] = useState<ShapeName>(named?.shape ?? "Landscape");
  const [kind, setKind] = useState<MapKindName>("world");
  const [theme, setTheme] = useState<Theme>("fantasy");
  const { gw, gh } = sizeFor(size, shape);
  const same = !!current && current.gw === gw && current.gh === gh;
  const box = useRef<HTMLDivElement>(null);
  useModal(box, onCancel);
  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div ref={box} className="map-size-chooser" data-testid="map-size-chooser" role="dialog" aria-modal="true" aria-label={mode === "new" ? "New painted map" : "Resize the map"}>
        <h3>{mode === "new" ? "New painted map" : "Resize the map"}</h3>
        {mode === "new" ? (
          <>
            <label>Kind <select value={kind} onChange={(e) => setKind(e.target.value as MapKindName)} data-testid="map-size-kind">
              {(Object.keys(KIND_LABELS) as MapKindName[]).map((k) => <option key={k} value={k}>{KIND_LABELS[k]}</option>)}
            </select></label>
            <label>Theme <select value={theme} onChange={(e) => setTheme(e.target.value as Theme)} data-testid="map-size-theme">
              {THEMES.map((t) => <option key={t} value={t}>{t}</option>)}
            </select></label>
          </>
        ) : null}
        <span className="map-size-group" role="group" aria-label="Size">
          {SIZE_NAMES.map((n) => (
            <button key={n} type="button" className={"btn" + (n === size ? " btn--primary" : "")} aria-pressed={n === size} data-testid="map-size" data-value={n} onClick={() => setSize(n)}>{n}</button>
          ))}
        </span>
        <span className="map-size-group" role="group" aria-label="Shape">
          {SHAPE_NAMES.map((n) => (
            <button key={n} type="button" className={"btn" + (n === shape ? " btn--primary" : "")} aria-pressed={n === shape} data-testid="map-shape" data-value={n} onClick={() => setShape(n)}>{n}</button>
          ))}
        </span>
        <span className="muted" data-testid="map-size-cells">{gw} × {gh} cells</span>
        {mode === "resize" && current && (gw < current.gw || gh < current.gh) ? (
          <span className="muted">The edges beyond the new size are cut off (undo brings them back).</span>
        ) : null}
        <button type="button" className="btn btn--primary" data-testid="map-size-apply" disabled={same} onClick={() => onChoose({ kind, theme, gw, gh })}>
          {mode === "new" ? "Create map" : "Resize"}
        </button>
        <button type="button" className="btn btn--ghost" onClick={onCancel}>Cancel</button>
      </div>
    </div>
  );
}
