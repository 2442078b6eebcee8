// The chart, flowchart and shape editors: each is handed the current description and whether
// it is new, and resolves with the new description, or null when closed without change.
import { useMemo, useState, type ReactNode } from "react";
import { mountDialog } from "../../../shared/modal";
import type { FigureType } from "../../../document/figures";
import { FILL_COLOURS, LINE_COLOURS, SERIES_COLOURS } from "../../../document/figures/draw";
import { drawChart, readChart, type ChartKind, type ChartDesign } from "../../../document/figures/chart";
import { readShape, drawShape, isLineKind, SHAPE_KINDS, type ShapeKind, type ShapeDesign } from "../../../document/figures/shape";
import { readFlowchart } from "../../../document/figures/flowchart";
import { Dialog, Preview, Swatches } from "./figureDialog";

export function showFigureEditor(type: FigureType, design: unknown, isNew: boolean): Promise<unknown | null> {
  return new Promise((resolve) => {
    const open = (editor: (finish: (v: unknown | null) => void) => ReactNode) =>
      mountDialog((close) => editor((v) => {
        close();
        resolve(v);
      }));
    if (type === "flowchart") {
      void import("./FlowchartEditor").then(
        (m) => open((finish) => <m.FlowchartEditor design={readFlowchart(design)} isNew={isNew} done={finish} />),
        () => resolve(null),
      );
      return;
    }
    open((finish) => (type === "chart" ? <ChartEditor design={readChart(design)} isNew={isNew} done={finish} /> : <ShapeEditor design={readShape(design)} isNew={isNew} done={finish} />));
  });
}

function ChartEditor({ design: start, isNew, done }: { design: ChartDesign; isNew: boolean; done: (v: unknown | null) => void }) {
  const [design, setDesign] = useState(start);
  const drawing = useMemo(() => drawChart(design), [design]);
  const cols = design.grid[0].length;
  const setCell = (r: number, c: number, v: string) => setDesign((s) => ({ ...s, grid: s.grid.map((row, ri) => (ri === r ? row.map((x, ci) => (ci === c ? v : x)) : row)) }));
  const addRow = () => setDesign((s) => (s.grid.length >= 101 ? s : { ...s, grid: [...s.grid, Array(cols).fill("")] }));
  const addSeries = () => setDesign((s) => (cols >= 9 ? s : { ...s, grid: s.grid.map((r, i) => [...r, i === 0 ? `Series ${cols}` : ""]) }));
  const dropRow = (r: number) => setDesign((s) => (s.grid.length <= 2 ? s : { ...s, grid: s.grid.filter((_, i) => i !== r) }));
  const dropSeries = (c: number) => setDesign((s) => (cols <= 2 ? s : { ...s, grid: s.grid.map((r) => r.filter((_, i) => i !== c)) }));
  const kinds: [ChartKind, string][] = [
    ["bar", "Bar"],
    ["line", "Line"],
    ["pie", "Pie"],
  ];
  return (
    <Dialog type="chart" isNew={isNew} onClose={() => done(null)} onSave={() => done(design)} wide>
      <div className="vn-figure-editor-body">
        <div className="vn-figure-controls">
          <div className="vn-choice" role="group" aria-label="Kind of chart">
            {kinds.map(([k, label]) => (
              <button key={k} type="button" className={design.kind === k ? "on" : ""} aria-pressed={design.kind === k} data-testid={`chart-kind-${k}`} onClick={() => setDesign((s) => ({ ...s, kind: k }))}>
                {label}
              </button>
            ))}
          </div>
          <table className="vn-chart-grid" data-testid="chart-grid">
            <tbody>
              {design.grid.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, c) => (
                    <td key={c}>
                      <input
                        value={cell}
                        aria-label={r === 0 ? (c === 0 ? "Heading of the names" : `Name of series ${c}`) : c === 0 ? `Name of row ${r}` : `Row ${r}, series ${c}`}
                        data-testid={`chart-cell-${r}-${c}`}
                        onChange={(e) => setCell(r, c, e.target.value)}
                      />
                    </td>
                  ))}
                  <td>
                    {r > 0 && design.grid.length > 2 && (
                      <button type="button" title="Remove this row" data-testid="chart-drop-row" onClick={() => dropRow(r)}>
                        ×
                      </button>
                    )}
                  </td>
                </tr>
              ))}
              <tr>
                <td />
                {design.grid[0].slice(1).map((_, i) => (
                  <td key={i}>
                    {cols > 2 && (
                      <button type="button" title="Remove this series" data-testid="chart-drop-series" onClick={() => dropSeries(i + 1)}>
                        ×
                      </button>
                    )}
                  </td>
                ))}
              </tr>
            </tbody>
          </table>
          <div className="vn-row">
            <button type="button" data-testid="chart-add-row" onClick={addRow}>
              + Row
            </button>
            <button type="button" data-testid="chart-add-series" onClick={addSeries} disabled={cols >= 9}>
              + Series
            </button>
            <label>
              <input type="checkbox" checked={design.values} data-testid="chart-values" onChange={(e) => setDesign((s) => ({ ...s, values: e.target.checked }))} /> Show the figures
            </label>
          </div>
          {cols === 2 && design.kind !== "pie" && <Swatches testid="chart-colour" colours={SERIES_COLOURS} value={design.color} onPick={(c) => c && setDesign((s) => ({ ...s, color: c }))} />}
        </div>
        <Preview svg={drawing.svg} />
      </div>
    </Dialog>
  );
}

function ShapeEditor({ design: start, isNew, done }: { design: ShapeDesign; isNew: boolean; done: (v: unknown | null) => void }) {
  const [design, setDesign] = useState(start);
  const drawing = useMemo(() => drawShape(design), [design]);
  const line = isLineKind(design.kind);
  const set = (p: Partial<ShapeDesign>) => setDesign((s) => ({ ...s, ...p }));
  const pickKind = (kind: ShapeKind) =>
    setDesign((s) => {
      const next = { ...s, kind };
      if (isLineKind(kind)) {
        next.fill = null;
        if (s.stroke === null) next.stroke = "#14181f";
      } else if (isLineKind(s.kind)) return { ...readShape({ kind }), text: s.text };
      return next;
    });
  return (
    <Dialog type="shape" isNew={isNew} onClose={() => done(null)} onSave={() => done(design)} wide>
      <div className="vn-figure-editor-body">
        <div className="vn-figure-controls">
          <div className="vn-shape-kinds" role="group" aria-label="Kind of shape">
            {(Object.keys(SHAPE_KINDS) as ShapeKind[]).map((k) => (
              <button
                key={k}
                type="button"
                title={SHAPE_KINDS[k]}
                aria-label={SHAPE_KINDS[k]}
                aria-pressed={design.kind === k}
                className={design.kind === k ? "on" : ""}
                data-testid={`shape-kind-${k}`}
                onClick={() => pickKind(k)}
                dangerouslySetInnerHTML={{ __html: drawShape({ kind: k }).svg }}
              />
            ))}
          </div>
          {!line && (
            <>
              <label>
                Words inside
                <textarea value={design.text} maxLength={400} data-testid="shape-text" onChange={(e) => set({ text: e.target.value })} />
              </label>
              <label>
                Letter size
                <input type="number" min={8} max={64} value={design.textSize} data-testid="shape-text-size" onChange={(e) => set({ textSize: readShape({ textSize: Number(e.target.value) }).textSize })} />
              </label>
              <span>Word colour</span>
              <Swatches testid="shape-text-colour" colours={LINE_COLOURS} value={design.textColor} onPick={(c) => c && set({ textColor: c })} />
              <span>Fill</span>
              <Swatches testid="shape-fill" colours={FILL_COLOURS} value={design.fill} none="No fill" onPick={(c) => set({ fill: c })} />
            </>
          )}
          <span>{line ? "Colour" : "Outline"}</span>
          <Swatches testid="shape-stroke" colours={LINE_COLOURS} value={design.stroke} none={line ? undefined : "No outline"} onPick={(c) => set({ stroke: c })} />
          <label>
            Thickness
            <input type="range" min={1} max={24} value={design.strokeWidth} data-testid="shape-thickness" onChange={(e) => set({ strokeWidth: Number(e.target.value) })} />
          </label>
          <label>
            <input type="checkbox" checked={design.dashed} data-testid="shape-dashed" onChange={(e) => set({ dashed: e.target.checked })} /> Dashed
          </label>
          {!line && (
            <label>
              Height
              <input type="range" min={8} max={300} value={Math.round(design.ratio * 100)} data-testid="shape-height" onChange={(e) => set({ ratio: Number(e.target.value) / 100 })} />
            </label>
          )}
          <label>
            Turn
            <input type="range" min={-180} max={180} value={design.rotate} data-testid="shape-turn" onChange={(e) => set({ rotate: Number(e.target.value) })} />
            {design.rotate}°
          </label>
        </div>
        <Preview svg={drawing.svg} />
      </div>
    </Dialog>
  );
}
