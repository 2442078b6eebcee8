// The bar above the page for the picture, table or box at the cursor: its place among the text
// (side, wrap, free, over the text, share of the width), its caption, and its own settings.
import { useEffect, useReducer, useState } from "react";
import type { Editor } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";
import type { Node as PMNode } from "@tiptap/pm/model";
import { DRAWN_TYPES } from "../../../shared/nodeKinds";
import { chooseAlign, makeFree, readPlacement, toggleWrap, type BlockAlign } from "../../../document/page/placement";
import { CELL_COLOURS, TABLE_STYLES, cellAround, headerRowCount, normaliseCellColour, setCellAttrs, tableStyleOf } from "../../../document/page/table";
import { CALLOUTS } from "../../../document/page/callout";

const PLACED = ["manuscriptImage", "table", "callout", ...DRAWN_TYPES];
const SHARES: (number | null)[] = [null, 0.25, 0.33, 0.5, 0.75, 1];

/** The picture, figure, table or box the selection is on or in, innermost first. */
export function placedAt(ed: Editor): { pos: number; node: PMNode } | null {
  const sel = ed.state.selection;
  if (sel instanceof NodeSelection && PLACED.includes(sel.node.type.name)) return { pos: sel.from, node: sel.node };
  const $from = sel.$from;
  for (let d = $from.depth; d > 0; d--) if (PLACED.includes($from.node(d).type.name)) return { pos: $from.before(d), node: $from.node(d) };
  return null;
}

function setAttrs(ed: Editor, at: { pos: number; node: PMNode }, attrs: Record<string, unknown>) {
  const tr = ed.state.tr.setNodeMarkup(at.pos, undefined, { ...at.node.attrs, ...attrs });
  // A picture stays selected, so the bar stays with it.
  if (at.node.isAtom) tr.setSelection(NodeSelection.create(tr.doc, at.pos));
  ed.view.dispatch(tr);
}

const keep = (e: React.MouseEvent) => e.preventDefault();

/** `pageColumns`: the page is set in columns (the chapter's or the book's), so any block may go across them. */
export function BlockBar({ editor, readOnly, pageColumns = false }: { editor: Editor | null; readOnly: boolean; pageColumns?: boolean }) {
  const [, tick] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (!editor) return;
    editor.on("transaction", tick);
    return () => {
      editor.off("transaction", tick);
    };
  }, [editor]);
  const at = editor && !editor.isDestroyed ? placedAt(editor) : null;
  const [caption, setCaption] = useState("");
  const key = at ? `${at.pos}:${at.node.type.name}` : "";
  useEffect(() => setCaption(at && typeof at.node.attrs.caption === "string" ? at.node.attrs.caption : ""), [key]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!editor || !at) return null;
  const name = at.node.type.name;
  const p = readPlacement(at.node.attrs);
  const set = (attrs: Record<string, unknown>) => !readOnly && setAttrs(editor, at, attrs);
  const alignButton = (a: BlockAlign, label: string) => (
    <button key={a} type="button" data-testid={`block-align-${a}`} className={!p.free && p.align === a ? "vn-tool vn-tool-on" : "vn-tool"} disabled={readOnly} onMouseDown={keep} onClick={() => set(chooseAlign(a))}>
      {label}
    </button>
  );
  const cell = name === "table" ? cellAround(editor) : null;
  const $at = editor.state.doc.resolve(at.pos);
  const inColumns = (pageColumns && $at.depth === 0) || Array.from({ length: $at.depth + 1 }, (_, d) => $at.node(d).type.name).includes("columns");
  return (
    <div className="vn-block-bar" role="toolbar" aria-label={name === "table" ? "Table" : name === "callout" ? "Box" : DRAWN_TYPES.has(name) ? "Figure" : "Picture"} data-testid="block-bar" data-block={name}>
      {alignButton("left", "Keep to the left")}
      {alignButton("center", "Centre")}
      {alignButton("right", "Keep to the right")}
      <button type="button" data-testid="block-wrap" className={p.wrap ? "vn-tool vn-tool-on" : "vn-tool"} title="Let the text flow beside it" disabled={readOnly} onMouseDown={keep} onClick={() => set(toggleWrap(p))}>
        Wrap
      </button>
      {name !== "table" && (
        <>
          <button
            type="button"
            data-testid="block-free"
            className={p.free ? "vn-tool vn-tool-on" : "vn-tool"}
            title="Place it by hand"
            disabled={readOnly}
            onMouseDown={keep}
            onClick={() => set(p.free ? chooseAlign(p.align) : makeFree(p, p.align === "right" ? 1 - (p.share ?? 0.5) : p.align === "center" ? (1 - (p.share ?? 0.5)) / 2 : 0))}
          >
            Free
          </button>
          {name !== "chart" && name !== "flowchart" && <button type="button" data-testid="block-over" className={p.over ? "vn-tool vn-tool-on" : "vn-tool"} title="Float it over the text" disabled={readOnly || !p.free} onMouseDown={keep} onClick={() => set({ over: !p.over })}>
            Over text
          </button>}
        </>
      )}
      <label>
        Width{" "}
        <select data-testid="block-share" disabled={readOnly} value={p.share === null ? "" : String(p.share)} onChange={(e) => set({ share: e.target.value === "" ? null : Number(e.target.value) })}>
          {[...new Set([...SHARES, p.share])].map((s) => (
            <option key={String(s)} value={s === null ? "" : String(s)}>
              {s === null ? "Natural" : `${Math.round(s * 100)} %`}
            </option>
          ))}
        </select>
      </label>
      {inColumns && "span" in at.node.attrs && (
        <button type="button" data-testid="block-span" className={at.node.attrs.span ? "vn-tool vn-tool-on" : "vn-tool"} title="Set it across all the columns" disabled={readOnly} onMouseDown={keep} onClick={() => set({ span: !at.node.attrs.span })}>
          Across all
        </button>
      )}
      {name !== "callout" && name !== "shape" && (
        <label>
          Caption{" "}
          <input
            type="text"
            data-testid="block-caption"
            disabled={readOnly}
            value={caption}
            onChange={(e) => setCaption(e.target.value)}
            onBlur={() => caption !== at.node.attrs.caption && set({ caption })}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                set({ caption });
              }
            }}
          />
        </label>
      )}
      {name === "table" && (
        <>
          <label>
            Style{" "}
            <select data-testid="table-style" disabled={readOnly} value={tableStyleOf(at.node.attrs.tableStyle)} onChange={(e) => set({ tableStyle: e.target.value })}>
              {TABLE_STYLES.map((s) => (
                <option key={s.id} value={s.id} title={s.hint}>
                  {s.label}
                </option>
              ))}
            </select>
          </label>
          <button type="button" data-testid="table-striped" className={at.node.attrs.striped ? "vn-tool vn-tool-on" : "vn-tool"} title="Shade every second row" disabled={readOnly} onMouseDown={keep} onClick={() => set({ striped: !at.node.attrs.striped })}>
            Striped rows
          </button>
          <button type="button" data-testid="table-header" className={headerRowCount(at.node) > 0 ? "vn-tool vn-tool-on" : "vn-tool"} title="The first row names the columns" disabled={readOnly} onMouseDown={keep} onClick={() => editor.chain().focus().toggleHeaderRow().run()}>
            Header row
          </button>
          <button type="button" data-testid="table-decimal" className={cell?.attrs.decimal ? "vn-tool vn-tool-on" : "vn-tool"} title="Line the numbers up on their decimal points" disabled={readOnly || !cell} onMouseDown={keep} onClick={() => setCellAttrs(editor, { decimal: !cell?.attrs.decimal })}>
            Decimal
          </button>
          <label>
            Cell colour{" "}
            <select
              data-testid="table-cell-colour"
              disabled={readOnly || !cell}
              value={normaliseCellColour(cell?.attrs.backgroundColor) ?? ""}
              onChange={(e) => setCellAttrs(editor, { backgroundColor: e.target.value ? normaliseCellColour(e.target.value) : null })}
            >
              <option value="">None</option>
              {[...new Set([...CELL_COLOURS, ...(normaliseCellColour(cell?.attrs.backgroundColor) ? [normaliseCellColour(cell?.attrs.backgroundColor)!] : [])])].map((c) => (
                <option key={c} value={c} style={{ background: c }}>
                  {c}
                </option>
              ))}
            </select>
          </label>
          {(
            [
              ["Row above", "addRowBefore"],
              ["Row below", "addRowAfter"],
              ["Column left", "addColumnBefore"],
              ["Column right", "addColumnAfter"],
              ["Delete row", "deleteRow"],
              ["Delete column", "deleteColumn"],
              ["Delete table", "deleteTable"],
            ] as const
          ).map(([label, cmd]) => (
            <button key={cmd} type="button" data-testid={`table-${cmd}`} className="vn-tool" disabled={readOnly} onMouseDown={keep} onClick={() => editor.chain().focus()[cmd]().run()}>
              {label}
            </button>
          ))}
        </>
      )}
      {name === "callout" && (
        <>
          <label>
            Kind{" "}
            <select data-testid="box-kind" disabled={readOnly} value={CALLOUTS.some((c) => c.kind === at.node.attrs.type) ? String(at.node.attrs.type) : "note"} onChange={(e) => set({ type: e.target.value })}>
              {CALLOUTS.map((c) => (
                <option key={c.kind} value={c.kind} title={c.hint}>
                  {c.label}
                </option>
              ))}
            </select>
          </label>
          <label>
            Ground <input type="color" data-testid="box-fill" disabled={readOnly} value={typeof at.node.attrs.fill === "string" ? at.node.attrs.fill : "#ffffff"} onChange={(e) => set({ fill: e.target.value.toLowerCase() })} />
          </label>
          <button type="button" className="vn-tool" data-testid="box-fill-usual" disabled={readOnly || !at.node.attrs.fill} onMouseDown={keep} onClick={() => set({ fill: null })}>
            Usual ground
          </button>
          <label>
            {at.node.attrs.type === "textbox" ? "Frame" : at.node.attrs.type === "pullquote" ? "Rules" : "Bar"}{" "}
            <input type="color" data-testid="box-edge" disabled={readOnly} value={typeof at.node.attrs.edge === "string" ? at.node.attrs.edge : "#5b8def"} onChange={(e) => set({ edge: e.target.value.toLowerCase() })} />
          </label>
          <button type="button" className="vn-tool" data-testid="box-edge-usual" disabled={readOnly || !at.node.attrs.edge} onMouseDown={keep} onClick={() => set({ edge: null })}>
            Usual colour
          </button>
        </>
      )}
    </div>
  );
}
