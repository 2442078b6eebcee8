// What every figure editor is drawn in: the dialog with its title and buttons, the colour
// swatches and the drawing's preview.
import { useRef, type ReactNode } from "react";
import { useModal } from "../../../shared/modal";
import type { FigureType } from "../../../document/figures";
import "./figures.css";

const TITLES: Record<FigureType, [string, string, string]> = {
  chart: ["Add a chart", "Change the chart", "Add chart"],
  flowchart: ["Add a flowchart", "Change the flowchart", "Save"],
  shape: ["Add a shape", "Change the shape", "Add shape"],
};

export function Dialog(props: { type: FigureType; isNew: boolean; onSave: () => void; onClose: () => void; children: ReactNode; wide?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  useModal(box, props.onClose);
  const [title, changeTitle, addLabel] = TITLES[props.type];
  return (
    <div className="vn-figure-backdrop">
      <div ref={box} className={`vn-figure-dialog${props.wide ? " wide" : ""}`} role="dialog" aria-label={props.isNew ? title : changeTitle} data-testid="figure-editor" data-kind={props.type}>
        <h2>{props.isNew ? title : changeTitle}</h2>
        {props.children}
        <div className="vn-figure-actions">
          <button type="button" data-testid="figure-cancel" onClick={props.onClose}>
            Cancel
          </button>
          <button type="button" className="primary" data-testid="figure-save" onClick={props.onSave}>
            {props.isNew ? addLabel : "Save"}
          </button>
        </div>
      </div>
    </div>
  );
}

export function Swatches(props: { colours: readonly string[]; value: string | null; onPick: (c: string | null) => void; none?: string; testid: string }) {
  return (
    <div className="vn-swatches" data-testid={props.testid}>
      {props.none && (
        <button type="button" className={`none${props.value === null ? " on" : ""}`} data-colour="none" onClick={() => props.onPick(null)}>
          {props.none}
        </button>
      )}
      {props.colours.map((c) => (
        <button key={c} type="button" className={props.value === c ? "on" : ""} data-colour={c} title={c} style={{ background: c }} onClick={() => props.onPick(c)} />
      ))}
    </div>
  );
}

/** The drawing as the page shows it (built from escaped text only). */
export function Preview({ svg }: { svg: string }) {
  return <div className="vn-figure-preview" data-testid="figure-preview" dangerouslySetInnerHTML={{ __html: svg }} />;
}
