// The flowchart editor: boxes on a canvas snapped to a 10 grid, joined by dragging from a dot
// on one box to a dot on another.
import { useMemo, useRef, useState } from "react";
import { Controls, Handle, Position, ReactFlow, ReactFlowProvider, useReactFlow, type Connection, type Edge, type Node, type NodeChangeset, type NodeProps } from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { Dialog, Preview, Swatches } from "./figureDialog";
import { SERIES_COLOURS, towardWhite } from "../../../document/figures/draw";
import { boxSize, drawFlowchart, type BoxShape, type FlowchartDesign } from "../../../document/figures/flowchart";
import { addBox, connect, deleteArrow, deleteBox, rounded } from "./flowEdit";

type BoxData = { text: string; shape: BoxShape; color: string };

function BoxNode({ data }: NodeProps<Node<BoxData>>) {
  const size = boxSize(data);
  const style = { width: size.w, height: size.h, background: towardWhite(data.color, 0.88), borderColor: data.color };
  return (
    <div className={`vn-flow-box ${data.shape}`} style={style}>
      <Handle type="target" position={Position.Top} />
      <span>{data.text}</span>
      <Handle type="source" position={Position.Bottom} />
    </div>
  );
}

const NODE_TYPES = { box: BoxNode };

interface Props {
  design: FlowchartDesign;
  isNew: boolean;
  done: (v: unknown | null) => void;
}

export function FlowchartEditor(props: Props) {
  return (
    <ReactFlowProvider>
      <Editor {...props} />
    </ReactFlowProvider>
  );
}

function Editor({ design: start, isNew, done }: Props) {
  const [design, setDesign] = useState(start);
  const [picked, setPicked] = useState<{ kind: "box" | "arrow"; id: string } | null>(null);
  const [warned, setWarned] = useState(false);
  const warnedAt = useRef(0);
  const flow = useReactFlow();
  const nodes: Node<BoxData>[] = useMemo(
    () => design.boxes.map((b) => ({ id: b.id, type: "box", position: { x: b.x, y: b.y }, data: { text: b.text, shape: b.shape, color: design.color }, selected: picked?.kind === "box" && picked.id === b.id })),
    [design, picked],
  );
  const edges: Edge[] = useMemo(
    () => design.arrows.map((a) => ({ id: a.id, source: a.from, target: a.to, label: a.label || undefined, selected: picked?.kind === "arrow" && picked.id === a.id })),
    [design, picked],
  );
  const onNodesChange = (changes: NodeChangeset<Node<BoxData>>) => {
    for (const c of changes.toArray()) {
      if (c.type === "position" && c.position) {
        const p = c.position;
        setDesign((s) => ({ ...s, boxes: s.boxes.map((b) => (b.id === c.id ? { ...b, x: p.x, y: p.y } : b)) }));
      } else if (c.type === "remove") {
        setDesign((s) => deleteBox(s, c.id));
        setPicked(null);
      }
    }
  };
  const add = (shape: BoxShape) => {
    const r = addBox(design, shape, picked?.kind === "box" ? picked.id : null);
    setDesign(r.design);
    setPicked({ kind: "box", id: r.id });
    requestAnimationFrame(() => void flow.fitView({ padding: 0.2 }));
  };
  const close = () => {
    if (isNew) return done(null);
    const now = Date.now();
    if (warned && now - warnedAt.current <= 4000) return done(null);
    warnedAt.current = now;
    setWarned(true);
  };
  const box = picked?.kind === "box" ? design.boxes.find((b) => b.id === picked.id) : undefined;
  const arrow = picked?.kind === "arrow" ? design.arrows.find((a) => a.id === picked.id) : undefined;
  const drawing = useMemo(() => drawFlowchart(design), [design]);
  return (
    <Dialog type="flowchart" isNew={isNew} onClose={close} onSave={() => done(rounded(design))} wide>
      {warned && (
        <div className="vn-figure-warning" role="alert" data-testid="flowchart-warning">
          <strong>Press Escape again to close</strong> Your changes to the flowchart won't be saved.
        </div>
      )}
      <div className="vn-row">
        <button type="button" data-testid="flow-add-step" onClick={() => add("step")}>
          + Step
        </button>
        <button type="button" data-testid="flow-add-decision" onClick={() => add("decision")}>
          + Decision
        </button>
        <button type="button" data-testid="flow-add-end" onClick={() => add("end")}>
          + Start / end
        </button>
      </div>
      <div className="vn-flow-body">
        <div className="vn-flow-canvas" data-testid="flow-canvas">
          <ReactFlow
            nodes={nodes}
            edges={edges}
            nodeTypes={NODE_TYPES}
            onNodesChange={onNodesChange}
            onEdgesChange={(changes) => {
              for (const c of changes.toArray()) if (c.type === "remove") setDesign((s) => deleteArrow(s, c.id));
            }}
            onConnect={(c: Connection) => c.source && c.target && setDesign((s) => connect(s, c.source, c.target))}
            onNodeClick={(_, n) => setPicked({ kind: "box", id: n.id })}
            onEdgeClick={(_, e) => setPicked({ kind: "arrow", id: e.id })}
            onPaneClick={() => setPicked(null)}
            snapToGrid
            snapGrid={[10, 10]}
            deleteKeyCode={["Backspace", "Delete"]}
            fitView
          >
            <Controls showInteractive={false} />
          </ReactFlow>
        </div>
        <div className="vn-figure-controls">
          {box ? (
            <>
              <label>
                Words in the box
                <textarea value={box.text} data-testid="flow-box-text" onChange={(e) => setDesign((s) => ({ ...s, boxes: s.boxes.map((b) => (b.id === box.id ? { ...b, text: e.target.value } : b)) }))} />
              </label>
              <div className="vn-choice">
                {(
                  [
                    ["step", "Step"],
                    ["decision", "Decision"],
                    ["end", "Start / end"],
                  ] as [BoxShape, string][]
                ).map(([k, label]) => (
                  <button key={k} type="button" className={box.shape === k ? "on" : ""} onClick={() => setDesign((s) => ({ ...s, boxes: s.boxes.map((b) => (b.id === box.id ? { ...b, shape: k } : b)) }))}>
                    {label}
                  </button>
                ))}
              </div>
              <button type="button" data-testid="flow-delete-box" onClick={() => (setDesign((s) => deleteBox(s, box.id)), setPicked(null))}>
                Delete box
              </button>
            </>
          ) : arrow ? (
            <>
              <label>
                Words on the arrow, such as Yes or No
                <input value={arrow.label} data-testid="flow-arrow-label" onChange={(e) => setDesign((s) => ({ ...s, arrows: s.arrows.map((a) => (a.id === arrow.id ? { ...a, label: e.target.value } : a)) }))} />
              </label>
              <button type="button" data-testid="flow-delete-arrow" onClick={() => (setDesign((s) => deleteArrow(s, arrow.id)), setPicked(null))}>
                Delete arrow
              </button>
            </>
          ) : (
            <p>Pick a box or an arrow to change it.</p>
          )}
          <Swatches testid="flow-colour" colours={SERIES_COLOURS} value={design.color} onPick={(c) => c && setDesign((s) => ({ ...s, color: c }))} />
          <Preview svg={drawing.svg} />
        </div>
      </div>
    </Dialog>
  );
}
