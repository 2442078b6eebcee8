// The freeform canvases of a book: cards and links placed freely, several named canvases, and
// chosen cards sent to the board (they stay on the canvas). The document is written a pause
// after the last change and through the pending-save registry.
import { useEffect, useMemo, useRef, useState } from "react";
import { Background, Controls, MarkerType, ReactFlow, ReactFlowProvider, useReactFlow, type Connection, type Edge, type Node , type NodeChangeset } from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { listArguments, listBeats, readFreeform, writeArgument, writeBeat, writeFreeform, type BookManifest } from "../../bridge/commands";
import { registerPendingSave } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { newUuid } from "../../stores/prefs";
import { DelayedWrite, type WriteState } from "../characters/delayedWrite";
import { argumentsFromCanvas, beatsFromCanvas, columnsOf, normaliseArgument, normaliseBeat, plural } from "../boards/boardModel";
import { CARD_KINDS, CARD_W, cardParts, newCanvas, newCard, normaliseFreeform, replaceCanvas, type Canvas, type FreeformDocument } from "./freeformModel";

export const FREEFORM_SAVE_MS = 800;

interface Props {
  folderName: string;
  manifest: BookManifest;
  nonFiction: boolean;
}

export default function FreeformCanvas(props: Props) {
  return (
    <ReactFlowProvider>
      <CanvasView {...props} />
    </ReactFlowProvider>
  );
}

function CanvasView({ folderName, manifest, nonFiction }: Props) {
  const [doc, setDocState] = useState<FreeformDocument | null>(null);
  const docRef = useRef<FreeformDocument | null>(null);
  const [current, setCurrent] = useState(0);
  const [state, setState] = useState<WriteState>("saved");
  const [nodes, setNodes] = useState<Node[]>([]);
  const [editing, setEditing] = useState<string | null>(null);
  const flow = useReactFlow();
  const writer = useMemo(() => new DelayedWrite<FreeformDocument>(FREEFORM_SAVE_MS, (d) => writeFreeform(folderName, d), (s, e) => {
    setState(s);
    if (s === "error") notify.error("Couldn't save the canvas", e);
  }), [folderName]);

  useEffect(() => {
    let live = true;
    readFreeform(folderName).then(
      (raw) => live && setDoc(normaliseFreeform(raw), false),
      (e) => {
        if (!live) return;
        notify.error("Couldn't read the canvases", e);
        setDoc(normaliseFreeform(null), false);
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folderName]);
  useEffect(() => registerPendingSave(async () => {
    if (!(await writer.flush())) throw new Error("The canvas could not be saved.");
  }), [writer]);
  useEffect(() => () => void writer.flush(), [writer]);

  function setDoc(next: FreeformDocument, save = true) {
    docRef.current = next;
    setDocState(next);
    if (save) writer.change(next);
  }

  const canvas: Canvas | null = doc ? doc.canvases[Math.min(current, doc.canvases.length - 1)] : null;

  // The canvas's cards as nodes; selection and drags live in the nodes, positions go back to the document.
  useEffect(() => {
    if (!canvas) return;
    setNodes((old) => {
      const chosen = new Set(old.filter((n) => n.selected).map((n) => n.id));
      return canvas.cards.map((c) => ({
        id: c.id,
        position: { x: c.x, y: c.y },
        selected: chosen.has(c.id),
        data: { label: c.text.split("\n")[0] || "…" },
        style: { width: CARD_W, borderColor: c.color ?? undefined, borderWidth: 2 },
        className: "freeform-card",
      }));
    });
  }, [canvas]);

  const edges: Edge[] = useMemo(
    () =>
      (canvas?.links ?? []).map((l) => ({
        id: l.id,
        source: l.from,
        target: l.to,
        label: l.label,
        markerEnd: l.direction === "forward" || l.direction === "both" ? { type: MarkerType.ArrowClosed } : undefined,
        markerStart: l.direction === "backward" || l.direction === "both" ? { type: MarkerType.ArrowClosed } : undefined,
      })),
    [canvas],
  );

  if (!doc || !canvas) return <p className="muted" data-testid="freeform-canvas" data-state="loading">Loading…</p>;

  const change = (c: Canvas) => setDoc(replaceCanvas(docRef.current!, c));

  const onNodesChange = (changes: NodeChangeset<Node>) => {
    setNodes((n) => changes.applyTo(n));
    let cards = canvas.cards;
    let touched = false;
    for (const ch of changes.toArray()) {
      if (ch.type === "position" && ch.position && !ch.dragging) {
        cards = cards.map((c) => (c.id === ch.id ? { ...c, x: Math.round(ch.position!.x), y: Math.round(ch.position!.y) } : c));
        touched = true;
      } else if (ch.type === "remove") {
        cards = cards.filter((c) => c.id !== ch.id);
        touched = true;
      }
    }
    if (touched) {
      const ids = new Set(cards.map((c) => c.id));
      change({ ...canvas, cards, links: canvas.links.filter((l) => ids.has(l.from) && ids.has(l.to)) });
    }
  };

  const addCardAt = (clientX: number, clientY: number) => {
    const p = flow.screenToFlowPosition({ x: clientX, y: clientY });
    const card = newCard(p.x, p.y);
    change({ ...canvas, cards: [...canvas.cards, card] });
    setEditing(card.id);
  };

  const addCardInView = () => {
    const el = document.querySelector(".freeform-flow")?.getBoundingClientRect();
    addCardAt(el ? el.left + el.width / 2 : 300, el ? el.top + el.height / 2 : 200);
  };

  const connect = (c: Connection) => {
    if (!c.source || !c.target || c.source === c.target) return;
    change({ ...canvas, links: [...canvas.links, { id: newUuid(), from: c.source, to: c.target, direction: "forward" }] });
  };

  const chosen = nodes.filter((n) => n.selected).map((n) => n.id);

  const sendToBoard = async () => {
    const cards = canvas.cards.filter((c) => chosen.includes(c.id)).map(cardParts);
    if (!cards.length) return;
    await writer.flush();
    try {
      if (nonFiction) {
        const existing = (await listArguments(folderName)).map(normaliseArgument).filter((c) => c !== null);
        for (const c of argumentsFromCanvas(existing, columnsOf(manifest, "arguments"), cards)) await writeArgument(folderName, c);
      } else {
        const existing = (await listBeats(folderName)).map(normaliseBeat).filter((c) => c !== null);
        for (const c of beatsFromCanvas(existing, columnsOf(manifest, "beats"), cards)) await writeBeat(folderName, c);
      }
    } catch (e) {
      notify.error("Couldn't send the cards", e);
      return;
    }
    notify.success(`Sent ${plural(cards.length, "card", "cards")} to the ${nonFiction ? "Key Arguments" : "Board"}`, "They're in the Unassigned column. The cards stay on this canvas too.");
  };

  const editingCard = canvas.cards.find((c) => c.id === editing) ?? null;

  return (
    <div className="freeform" data-testid="freeform-canvas" data-state="ready" data-canvas={canvas.id} data-cards={canvas.cards.length}>
      <div className="board-tools">
        {doc.canvases.map((c, i) => (
          <button key={c.id} type="button" className={"btn" + (c.id === canvas.id ? " btn--primary" : "")} style={{ borderLeft: `4px solid ${c.colour}` }} data-testid="freeform-tab" onClick={() => setCurrent(i)}>
            {c.name || "Untitled"}
          </button>
        ))}
        <button type="button" className="btn" data-testid="freeform-add-canvas" onClick={() => {
          const next = { ...doc, canvases: [...doc.canvases, newCanvas(doc.canvases.length)] };
          setDoc(next);
          setCurrent(next.canvases.length - 1);
        }}>
          + Canvas
        </button>
        <input value={canvas.name} aria-label="Canvas name" data-testid="freeform-canvas-name" onChange={(e) => change({ ...canvas, name: e.target.value })} />
        <button type="button" className="btn" data-testid="freeform-add-card" onClick={addCardInView}>
          Add card
        </button>
        <button type="button" className="btn" data-testid="freeform-send" disabled={!chosen.length} onClick={() => void sendToBoard()}>
          Send to {nonFiction ? "Key Arguments" : "Board"}
        </button>
        <span className="muted">{state === "saving" ? "Saving…" : state === "error" ? "Not saved" : "Saved"}</span>
      </div>
      {editingCard ? (
        <div className="row">
          <textarea autoFocus rows={3} style={{ flex: 1 }} value={editingCard.text} data-testid="freeform-card-text" onChange={(e) => change({ ...canvas, cards: canvas.cards.map((c) => (c.id === editingCard.id ? { ...c, text: e.target.value } : c)) })} />
          <select value={editingCard.kind} data-testid="freeform-card-kind" onChange={(e) => {
            const k = CARD_KINDS.find((x) => x.id === e.target.value)!;
            change({ ...canvas, cards: canvas.cards.map((c) => (c.id === editingCard.id ? { ...c, kind: k.id, color: k.color } : c)) });
          }}>
            {CARD_KINDS.map((k) => (
              <option key={k.id} value={k.id}>
                {k.label}
              </option>
            ))}
          </select>
          <button type="button" className="btn" onClick={() => setEditing(null)}>
            Done
          </button>
        </div>
      ) : null}
      <div className="freeform-flow" onDoubleClick={(e) => {
        if ((e.target as HTMLElement).closest(".react-flow__pane")) addCardAt(e.clientX, e.clientY);
      }}>
        <ReactFlow
          nodes={nodes}
          edges={edges}
          onNodesChange={onNodesChange}
          onConnect={connect}
          onEdgesDelete={(gone) => change({ ...canvas, links: canvas.links.filter((l) => !gone.some((g) => g.id === l.id)) })}
          onNodeDoubleClick={(_, n) => setEditing(n.id)}
          zoomOnDoubleClick={false}
          defaultViewport={canvas.viewport}
          onMoveEnd={(_, vp) => change({ ...canvas, viewport: { x: vp.x, y: vp.y, zoom: vp.zoom } })}
          deleteKeyCode={["Backspace", "Delete"]}
          multiSelectionKeyCode="Shift"
        >
          <Background />
          <Controls />
        </ReactFlow>
      </div>
    </div>
  );
}
