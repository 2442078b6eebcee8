// The freeform canvases of a book: cards and links placed freely, frames that group cards,
// several named canvases, copy and paste, undo, and chosen cards sent to the board (they stay on
// the canvas). The document is written a pause after the last change and through the
// pending-save registry.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { BackgroundVariant, Controls, MarkerType, NodeResizer, ReactFlow, ReactFlowProvider, ViewportPortal, useReactFlow, type Connection, type Edge, type Node, type NodeChangeset, type NodeProps } from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { readFreeform, writeExportFile, writeFreeform, type BookManifest } from "../../bridge/commands";
import { registerPendingSave } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { newUuid } from "../../shared/ids";
import { DelayedWrite, type WriteState } from "../../shared/delayedWrite";
import { plural } from "../../shared/plural";
import {
  BACKGROUNDS,
  BOARD_THEMES,
  CARD_KINDS,
  SNAP_GRID,
  alignGuides,
  canvasFromTemplate,
  canvasSettings,
  readCanvasTemplate,
  templateFromCanvas,
  type CanvasSettings,
  type CanvasTemplate,
  type Guides,
  CARD_H,
  CARD_W,
  CanvasHistory,
  canvasText,
  cardParts,
  clearSpot,
  copyChosen,
  frameAround,
  inFrame,
  newCanvas,
  newCard,
  normaliseFreeform,
  pasteClip,
  replaceCanvas,
  type Canvas,
  type CanvasClip,
  type FreeformDocument,
} from "./freeformModel";
import { chaptersOf } from "../../stores/bookStructure";
import { keepUnchanged } from "./keepNodes";
import { DraftField } from "./DraftField";
import { FreeformGrid } from "./FreeformGrid";
import { FreeformMiniMap } from "./FreeformMiniMap";
import { useCustomTemplates } from "../templates/useCustomTemplates";
import { CustomTemplateMenu } from "../templates/CustomTemplateMenu";

export const FREEFORM_SAVE_MS = 800;
const PASTE_STEP = 24;

// What was copied last, for any canvas of any book while the program runs.
let clipboard: { clip: CanvasClip; pasted: number } | null = null;

type FrameData = { title: string; color: string | null; onResized: (id: string, r: { x: number; y: number; width: number; height: number }) => void };

/** A frame: a titled area behind cards, resized by its handles while chosen. */
const FrameNode = memo(function FrameNode({ id, data, selected }: NodeProps<Node<FrameData>>) {
  return (
    <div className="freeform-frame" data-testid="freeform-frame" data-id={id} style={{ borderColor: data.color ?? undefined }}>
      <NodeResizer isVisible={selected} minWidth={120} minHeight={80} onResizeEnd={(_, r) => data.onResized(id, r)} />
      <div className="freeform-frame-title">{data.title || "Group"}</div>
    </div>
  );
});
const NODE_TYPES = { frame: FrameNode };

const PATTERN: Record<CanvasSettings["background"], BackgroundVariant | null> = { none: null, dots: BackgroundVariant.Dots, lines: BackgroundVariant.Lines, cross: BackgroundVariant.Cross };
// How far a guide reaches beyond the view, in canvas pixels: it reads as a line across the board.
const GUIDE_SPAN = 100000;

interface Props {
  folderName: string;
  manifest: BookManifest;
  nonFiction: boolean;
  /** Makes board cards of the chosen canvas cards (the outline page knows the board's rules). */
  onSend: (cards: { title: string; rest: string }[]) => Promise<void>;
}

export default function FreeformCanvas(props: Props) {
  return (
    <ReactFlowProvider>
      <CanvasView {...props} />
    </ReactFlowProvider>
  );
}

function CanvasView({ folderName, manifest, nonFiction, onSend }: Props) {
  const [doc, setDocState] = useState<FreeformDocument | null>(null);
  const docRef = useRef<FreeformDocument | null>(null);
  const [current, setCurrent] = useState(0);
  const [state, setState] = useState<WriteState>("saved");
  const [nodes, setNodes] = useState<Node[]>([]);
  const [editing, setEditing] = useState<string | null>(null);
  const [guides, setGuides] = useState<Guides | null>(null);
  const [menu, setMenu] = useState<"settings" | "templates" | null>(null);
  const templates = useCustomTemplates("freeform", readCanvasTemplate);
  // Escape closes the open pop-over (the settings or the templates).
  useEffect(() => {
    if (!menu) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      setMenu(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [menu]);
  const flow = useReactFlow();
  const history = useRef(new CanvasHistory<FreeformDocument>());
  const [, setSteps] = useState(0);
  // Ids to choose once the nodes follow the document (what was just pasted or framed).
  const chooseNext = useRef<Set<string> | null>(null);
  // The open card or frame field's flush: its typed text into the document.
  const fieldFlush = useRef<(() => void) | null>(null);
  // The cards a dragged frame carries, fixed when its drag starts.
  const carried = useRef<Map<string, string[]>>(new Map());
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
    fieldFlush.current?.();
    if (!(await writer.flush())) throw new Error("The canvas could not be saved.");
  }), [writer]);
  useEffect(() => () => {
    fieldFlush.current?.();
    void writer.flush();
  }, [writer]);

  function setDoc(next: FreeformDocument, save = true) {
    docRef.current = next;
    setDocState(next);
    if (save) writer.change(next);
  }

  /** A change the user can undo; changes with the same key in a row are one step. */
  function commit(next: FreeformDocument, key: string | null = null) {
    if (docRef.current) history.current.record(docRef.current, key);
    setDoc(next);
    setSteps((n) => n + 1);
  }

  const undo = () => {
    fieldFlush.current?.();
    const prev = docRef.current && history.current.undo(docRef.current);
    if (!prev) return;
    setDoc(prev);
    setEditing(null);
    setSteps((n) => n + 1);
  };
  const redo = () => {
    fieldFlush.current?.();
    const next = docRef.current && history.current.redo(docRef.current);
    if (!next) return;
    setDoc(next);
    setEditing(null);
    setSteps((n) => n + 1);
  };

  const canvas: Canvas | null = doc ? doc.canvases[Math.min(current, doc.canvases.length - 1)] : null;

  const onResized = useRef((id: string, r: { x: number; y: number; width: number; height: number }) => {
    const d = docRef.current;
    if (!d) return;
    const c = d.canvases.find((x) => (x.frames ?? []).some((f) => f.id === id));
    if (!c) return;
    const frames = c.frames!.map((f) => (f.id === id ? { ...f, x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) } : f));
    commit(replaceCanvas(d, { ...c, frames }));
  });

  // The canvas's frames and cards as nodes (frames first, so they lie beneath); selection and
  // drags live in the nodes, positions go back to the document.
  useEffect(() => {
    if (!canvas) return;
    setNodes((old) => {
      const chosen = chooseNext.current ?? new Set(old.filter((n) => n.selected).map((n) => n.id));
      chooseNext.current = null;
      const frames: Node[] = (canvas.frames ?? []).map((f) => ({
        id: f.id,
        type: "frame",
        position: { x: f.x, y: f.y },
        width: f.width,
        height: f.height,
        zIndex: -1,
        selected: chosen.has(f.id),
        data: { title: f.title, color: f.color, onResized: onResized.current } satisfies FrameData,
      }));
      return keepUnchanged(old, [
        ...frames,
        ...canvas.cards.map((c) => ({
          id: c.id,
          position: { x: c.x, y: c.y },
          selected: chosen.has(c.id),
          data: { label: c.text.split("\n")[0] || "…" },
          style: { width: CARD_W, borderColor: c.color ?? undefined, borderWidth: 2 },
          className: "freeform-card",
        })),
      ]);
    });
    // Only what the nodes are made of: a pan or zoom also changes the canvas (its viewport).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [canvas?.id, canvas?.cards, canvas?.frames]);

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
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [canvas?.links],
  );

  // Undo, redo, copy and paste from the keyboard, while no text field has the keys.
  const keys = useRef<{ undo: () => void; redo: () => void; copy: () => void; paste: () => void } | null>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || !keys.current) return;
      const t = e.target as HTMLElement | null;
      if (t && (t.closest("input, textarea, select, [contenteditable=true]") || t.isContentEditable)) return;
      const k = e.key.toLowerCase();
      const run = k === "z" ? (e.shiftKey ? keys.current.redo : keys.current.undo) : k === "y" ? keys.current.redo : k === "c" ? keys.current.copy : k === "v" ? keys.current.paste : null;
      if (!run) return;
      e.preventDefault();
      run();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (!doc || !canvas) return <p className="muted" data-testid="freeform-canvas" data-state="loading">Loading…</p>;

  const change = (c: Canvas, key: string | null = null) => commit(replaceCanvas(docRef.current!, c), key);
  // One card's or frame's field, into the newest document (a flush may come from a closure of an older render).
  const setCardText = (id: string, text: string) => {
    const d = docRef.current!;
    const c = d.canvases.find((x) => x.cards.some((k) => k.id === id));
    if (c) commit(replaceCanvas(d, { ...c, cards: c.cards.map((k) => (k.id === id ? { ...k, text } : k)) }), `text:${id}`);
  };
  const setFrameTitle = (id: string, title: string) => {
    const d = docRef.current!;
    const c = d.canvases.find((x) => (x.frames ?? []).some((f) => f.id === id));
    if (c) commit(replaceCanvas(d, { ...c, frames: c.frames!.map((f) => (f.id === id ? { ...f, title } : f)) }), `frame:${id}`);
  };
  const frames = canvas.frames ?? [];
  const isFrame = (id: string) => frames.some((f) => f.id === id);

  const onNodesChange = (changes: NodeChangeset<Node>) => {
    const list = changes.toArray();
    // One card dragged with guides on (and snapping off) sits on the line it comes close to.
    const drags = list.filter((ch) => ch.type === "position");
    const settings = canvasSettings(canvas);
    if (settings.guides && !settings.snap && drags.length === 1 && drags[0].type === "position" && drags[0].position && !isFrame(drags[0].id)) {
      // The drop too: its position is the pointer's, not where the guide held the card.
      const ch = drags[0];
      const heightOf = (id: string) => flow.getNode(id)?.measured?.height ?? CARD_H;
      const box = { x: ch.position!.x, y: ch.position!.y, width: CARD_W, height: heightOf(ch.id) };
      const g = alignGuides(box, canvas.cards.filter((c) => c.id !== ch.id).map((c) => ({ x: c.x, y: c.y, width: CARD_W, height: heightOf(c.id) })));
      ch.position = { x: ch.position!.x + g.dx, y: ch.position!.y + g.dy };
      setGuides(ch.dragging && (g.x !== null || g.y !== null) ? g : null);
    } else if (guides) setGuides(null);
    // A dragged frame carries the cards that lay in it when the drag started (unless they are
    // chosen and so dragged along anyway).
    const extra: { id: string; x: number; y: number }[] = [];
    for (const ch of list) {
      if (ch.type !== "position" || !ch.position || !isFrame(ch.id)) continue;
      const f = frames.find((x) => x.id === ch.id)!;
      if (!carried.current.has(f.id)) carried.current.set(f.id, canvas.cards.filter((c) => inFrame(f, c)).map((c) => c.id));
      const dx = ch.position.x - f.x;
      const dy = ch.position.y - f.y;
      const moved = new Set(list.filter((x) => x.type === "position").map((x) => x.id));
      for (const id of carried.current.get(f.id)!) {
        const card = canvas.cards.find((c) => c.id === id);
        if (card && !moved.has(id)) extra.push({ id, x: card.x + dx, y: card.y + dy });
      }
    }
    setNodes((n) => {
      const next = changes.applyTo(n);
      if (!extra.length) return next;
      const at = new Map(extra.map((e) => [e.id, e]));
      return next.map((node) => (at.has(node.id) ? { ...node, position: { x: at.get(node.id)!.x, y: at.get(node.id)!.y } } : node));
    });
    let cards = canvas.cards;
    let fr = frames;
    let touched = false;
    for (const ch of list) {
      if (ch.type === "position" && ch.position && !ch.dragging) {
        const x = Math.round(ch.position.x);
        const y = Math.round(ch.position.y);
        if (isFrame(ch.id)) {
          const f = frames.find((q) => q.id === ch.id)!;
          const dx = x - f.x;
          const dy = y - f.y;
          const members = new Set(carried.current.get(f.id) ?? []);
          carried.current.delete(f.id);
          const moved = new Set(list.filter((q) => q.type === "position").map((q) => q.id));
          fr = fr.map((q) => (q.id === ch.id ? { ...q, x, y } : q));
          cards = cards.map((c) => (members.has(c.id) && !moved.has(c.id) ? { ...c, x: c.x + dx, y: c.y + dy } : c));
        } else cards = cards.map((c) => (c.id === ch.id ? { ...c, x, y } : c));
        touched = true;
      } else if (ch.type === "remove") {
        if (isFrame(ch.id)) fr = fr.filter((q) => q.id !== ch.id);
        else cards = cards.filter((c) => c.id !== ch.id);
        touched = true;
      }
    }
    if (touched) {
      const ids = new Set(cards.map((c) => c.id));
      change({ ...canvas, cards, links: canvas.links.filter((l) => ids.has(l.from) && ids.has(l.to)), ...(canvas.frames ? { frames: fr } : {}) });
    }
  };

  const viewCentre = () => {
    const el = document.querySelector(".freeform-flow")?.getBoundingClientRect();
    return flow.screenToFlowPosition({ x: el ? el.left + el.width / 2 : 300, y: el ? el.top + el.height / 2 : 200 });
  };

  const addFrame = () => {
    const wrapped = canvas.cards.filter((c) => chosenSet.has(c.id));
    const frame = frameAround(wrapped, viewCentre());
    chooseNext.current = new Set([frame.id]);
    change({ ...canvas, frames: [...frames, frame] });
  };

  const copy = () => {
    const clip = copyChosen(canvas, chosenSet);
    if (!clip) return;
    clipboard = { clip, pasted: 0 };
    notify.info(`Copied ${plural(clip.cards.length, "card", "cards")}`);
  };

  const paste = () => {
    if (!clipboard) return;
    clipboard.pasted += 1;
    const step = PASTE_STEP * clipboard.pasted;
    const { canvas: next, ids } = pasteClip(canvas, clipboard.clip, step, step);
    chooseNext.current = new Set(ids);
    change(next);
  };

  const exportText = async () => {
    const chapters = chaptersOf(manifest);
    const text = canvasText(canvas, (id) => chapters.find((c) => c.id === id)?.title || null);
    try {
      const { save } = await import("../../bridge/dialog");
      const name = `${(canvas.name || "Canvas").replace(/[\\/:*?"<>|]/g, "").trim() || "Canvas"}.txt`;
      const path = await save({ title: "Export the canvas", defaultPath: name, filters: [{ name: "Text", extensions: ["txt"] }] });
      if (!path) return;
      await writeExportFile(path, new TextEncoder().encode(text));
      notify.success("Canvas saved", "As text, frame by frame.");
    } catch (e) {
      notify.error("Couldn't export the canvas", e);
    }
  };

  const addCardAt = (clientX: number, clientY: number) => {
    fieldFlush.current?.();
    const p = flow.screenToFlowPosition({ x: clientX, y: clientY });
    const card = newCard(p.x, p.y);
    change({ ...canvas, cards: [...canvas.cards, card] });
    setEditing(card.id);
  };

  const addCardInView = () => {
    fieldFlush.current?.();
    const c = viewCentre();
    const p = clearSpot(docRef.current!.canvases.find((x) => x.id === canvas.id)?.cards ?? canvas.cards, c.x, c.y, (k) => flow.getNode(k.id)?.measured?.height ?? CARD_H);
    const card = newCard(p.x, p.y);
    change({ ...canvas, cards: [...canvas.cards, card] });
    setEditing(card.id);
  };

  const connect = (c: Connection) => {
    if (!c.source || !c.target || c.source === c.target) return;
    change({ ...canvas, links: [...canvas.links, { id: newUuid(), from: c.source, to: c.target, direction: "forward" }] });
  };

  const chosen = nodes.filter((n) => n.selected).map((n) => n.id);
  const chosenSet = new Set(chosen);
  const chosenCards = canvas.cards.filter((c) => chosenSet.has(c.id)).length;
  keys.current = { undo, redo, copy, paste };

  const sendToBoard = async () => {
    const cards = canvas.cards.filter((c) => chosen.includes(c.id)).map(cardParts);
    if (!cards.length) return;
    await writer.flush();
    try {
      await onSend(cards);
    } catch (e) {
      notify.error("Couldn't send the cards", e);
      return;
    }
    notify.success(`Sent ${plural(cards.length, "card", "cards")} to the ${nonFiction ? "Key Arguments" : "Board"}`, "They're in the Unassigned column. The cards stay on this canvas too.");
  };

  const settings = canvasSettings(canvas);
  // Over the newest settings, so changes made one after another before a render all stay.
  const setSetting = (patch: Partial<CanvasSettings>) => {
    const now = docRef.current!.canvases.find((c) => c.id === canvas.id) ?? canvas;
    change({ ...now, settings: { ...canvasSettings(now), ...patch } });
  };
  const theme = BOARD_THEMES.find((t) => t.id === settings.boardTheme)!;
  const pattern = PATTERN[settings.background];

  const toggleMenu = (m: "settings" | "templates") => {
    const open = menu === m ? null : m;
    setMenu(open);
    if (open === "templates") templates.load();
  };
  const saveTemplate = async (name: string) => {
    fieldFlush.current?.();
    const now = docRef.current!.canvases.find((c) => c.id === canvas.id) ?? canvas;
    return templates.save(templateFromCanvas(name, now));
  };
  const startFromTemplate = (t: CanvasTemplate) => {
    setMenu(null);
    const d = docRef.current!;
    const next = { ...d, canvases: [...d.canvases, canvasFromTemplate(t, d.canvases.length)] };
    commit(next);
    setCurrent(next.canvases.length - 1);
  };

  const editingCard = canvas.cards.find((c) => c.id === editing) ?? null;
  const editingFrame = frames.find((f) => f.id === editing) ?? null;

  return (
    <div className="freeform" data-testid="freeform-canvas" data-state="ready" data-canvas={canvas.id} data-cards={canvas.cards.length} data-board-theme={settings.boardTheme}>
      <div className="board-tools">
        {doc.canvases.map((c, i) => (
          <button key={c.id} type="button" className={"btn" + (c.id === canvas.id ? " btn--primary" : "")} style={{ borderLeft: `4px solid ${c.colour}` }} data-testid="freeform-tab" onClick={() => setCurrent(i)}>
            {c.name || "Untitled"}
          </button>
        ))}
        <button type="button" className="btn" data-testid="freeform-add-canvas" onClick={() => {
          const next = { ...doc, canvases: [...doc.canvases, newCanvas(doc.canvases.length)] };
          commit(next);
          setCurrent(next.canvases.length - 1);
        }}>
          + Canvas
        </button>
        <div style={{ position: "relative" }}>
          <button type="button" className="btn" data-testid="freeform-templates-button" onClick={() => toggleMenu("templates")} title="Keep this canvas as a template, or start a new canvas from one">
            Templates
          </button>
          {menu === "templates" ? (
            <CustomTemplateMenu prefix="freeform" saveLabel="Save this canvas" items={templates.items} onSave={saveTemplate} onUse={startFromTemplate} onDelete={(t) => void templates.remove(t)} />
          ) : null}
        </div>
        <input value={canvas.name} aria-label="Canvas name" data-testid="freeform-canvas-name" onChange={(e) => change({ ...canvas, name: e.target.value }, `name:${canvas.id}`)} />
        <button type="button" className="btn" data-testid="freeform-add-card" onClick={addCardInView}>
          Add card
        </button>
        <button type="button" className="btn" data-testid="freeform-add-frame" onClick={addFrame} title="Wrap the chosen cards in a frame">
          Add frame
        </button>
        <button type="button" className="btn" data-testid="freeform-undo" disabled={!history.current.canUndo} onClick={undo} title="Undo (Ctrl+Z)">
          Undo
        </button>
        <button type="button" className="btn" data-testid="freeform-redo" disabled={!history.current.canRedo} onClick={redo} title="Redo (Ctrl+Shift+Z)">
          Redo
        </button>
        <button type="button" className="btn" data-testid="freeform-copy" disabled={!chosen.length} onClick={copy} title="Copy (Ctrl+C)">
          Copy
        </button>
        <button type="button" className="btn" data-testid="freeform-paste" onClick={paste} title="Paste (Ctrl+V)">
          Paste
        </button>
        <button type="button" className="btn" data-testid="freeform-export" onClick={() => void exportText()}>
          Export as text
        </button>
        <button type="button" className="btn" data-testid="freeform-send" disabled={!chosenCards} onClick={() => void sendToBoard()}>
          Send to {nonFiction ? "Key Arguments" : "Board"}
        </button>
        <div style={{ position: "relative" }}>
          <button type="button" className="btn" data-testid="freeform-settings-button" onClick={() => toggleMenu("settings")}>
            Canvas settings
          </button>
          {menu === "settings" ? (
            <div className="board-menu board-menu--end freeform-settings" data-testid="freeform-settings">
              <label className="check">
                <input type="checkbox" checked={settings.snap} data-testid="freeform-setting-snap" onChange={(e) => setSetting({ snap: e.target.checked })} /> Snap to grid
              </label>
              <label className="check" title={settings.snap ? "Off while cards snap to the grid" : "Lines show when a dragged card lines up with another"}>
                <input type="checkbox" checked={settings.guides && !settings.snap} disabled={settings.snap} data-testid="freeform-setting-guides" onChange={(e) => setSetting({ guides: e.target.checked })} /> Alignment guides
              </label>
              <label className="check">
                <input type="checkbox" checked={settings.minimap} data-testid="freeform-setting-minimap" onChange={(e) => setSetting({ minimap: e.target.checked })} /> Minimap
              </label>
              <label>
                Background{" "}
                <select value={settings.background} data-testid="freeform-setting-background" onChange={(e) => setSetting({ background: e.target.value as CanvasSettings["background"] })}>
                  {BACKGROUNDS.map((b) => (
                    <option key={b.id} value={b.id}>
                      {b.label}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                Board theme{" "}
                <select value={settings.boardTheme} data-testid="freeform-setting-theme" onChange={(e) => setSetting({ boardTheme: e.target.value as CanvasSettings["boardTheme"] })}>
                  {BOARD_THEMES.map((t) => (
                    <option key={t.id} value={t.id}>
                      {t.label}
                    </option>
                  ))}
                </select>
              </label>
            </div>
          ) : null}
        </div>
        <span className="muted">{state === "saving" ? "Saving…" : state === "error" ? "Not saved" : "Saved"}</span>
      </div>
      {editingCard ? (
        <div className="freeform-field-row freeform-field-row--text">
          <DraftField key={editingCard.id} multiline value={editingCard.text} testId="freeform-card-text" label="Card text" flushRef={fieldFlush} onCommit={(text) => setCardText(editingCard.id, text)} />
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
      ) : editingFrame ? (
        <div className="freeform-field-row">
          <DraftField key={editingFrame.id} value={editingFrame.title} testId="freeform-frame-title" label="Frame title" flushRef={fieldFlush} onCommit={(title) => setFrameTitle(editingFrame.id, title)} />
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
          nodeTypes={NODE_TYPES}
          onlyRenderVisibleElements
          onEdgesDelete={(gone) => change({ ...canvas, links: canvas.links.filter((l) => !gone.some((g) => g.id === l.id)) })}
          onNodeDoubleClick={(_, n) => setEditing(n.id)}
          zoomOnDoubleClick={false}
          defaultViewport={canvas.viewport}
          onMoveEnd={(_, vp) => {
            // Into the newest document: a move may end after changes this render has not seen.
            const d = docRef.current!;
            const now = d.canvases.find((c) => c.id === canvas.id);
            if (now) setDoc(replaceCanvas(d, { ...now, viewport: { x: vp.x, y: vp.y, zoom: vp.zoom } }));
          }}
          deleteKeyCode={["Backspace", "Delete"]}
          multiSelectionKeyCode="Shift"
          snapToGrid={settings.snap}
          snapGrid={[SNAP_GRID, SNAP_GRID]}
          style={theme.ground ? { background: theme.ground } : undefined}
        >
          {pattern !== null ? <FreeformGrid variant={pattern} gap={SNAP_GRID} color={theme.pattern ?? undefined} bgColor={theme.ground ?? undefined} /> : null}
          <Controls />
          {settings.minimap ? <FreeformMiniMap data-testid="freeform-minimap" bgColor={theme.ground ?? undefined} /> : null}
          {guides ? (
            <ViewportPortal>
              {guides.x !== null ? <div className="freeform-guide freeform-guide--v" data-testid="freeform-guide" style={{ transform: `translate(${guides.x}px, ${-GUIDE_SPAN}px)`, height: 2 * GUIDE_SPAN }} /> : null}
              {guides.y !== null ? <div className="freeform-guide freeform-guide--h" data-testid="freeform-guide" style={{ transform: `translate(${-GUIDE_SPAN}px, ${guides.y}px)`, width: 2 * GUIDE_SPAN }} /> : null}
            </ViewportPortal>
          ) : null}
        </ReactFlow>
      </div>
    </div>
  );
}
