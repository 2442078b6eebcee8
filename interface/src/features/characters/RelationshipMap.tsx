// The relationship map: the cast as a graph, each relationship as it stands at the chosen chapter.
//
// React Flow gives the map its pan, zoom, background and controls; the characters and their lines
// are drawn by the map itself in one layer inside React Flow's viewport. React Flow's own nodes
// and edges each carry a component with store subscriptions, a measured size and (for edges) a
// measured label; with a cast of hundreds and thousands of relationships those made up nearly all
// of the time it took to open the map. Characters here have a fixed size, so nothing is measured.
import { memo, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactElement } from "react";
import { Background, ControlButton, Controls, EdgeLabelRenderer, ReactFlow, useReactFlow, useViewportStore, type ReactFlowInstance } from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import type { ChapterNode } from "../../stores/bookStructure";
import { notify } from "../../stores/notices";
import { updateRelationships, useCast } from "./castStore";
import type { Character } from "./characterModel";
import { impliedRelationships, type ImpliedRelationship } from "./implied";
import {
  BOND_GROUPS,
  BOND_TYPES,
  bondType,
  layoutPositions,
  newRelationship,
  nextChangeChapter,
  relationshipWords,
  visibleRelationships,
  type Relationship,
} from "./relationships";

// Below this zoom the words on the lines could not be read anyway.
const LABEL_ZOOM = 0.45;
// A character's box on the map (the stylesheet gives it the same size).
export const NODE_SIZE = { w: 128, h: 30 };
// A press that moves less than this is a click, not a drag.
const DRAG_SLOP = 3;

export interface MapLine {
  id: string;
  a: string;
  b: string;
  words: string;
  directed: boolean;
}

type Point = { x: number; y: number };

/** The middle of each character's box, from the box's top-left corner. */
function centres(places: Readonly<Record<string, Point>>): Map<string, Point> {
  const out = new Map<string, Point>();
  for (const [id, p] of Object.entries(places)) out.set(id, { x: p.x + NODE_SIZE.w / 2, y: p.y + NODE_SIZE.h / 2 });
  return out;
}

/** The line nearest to a point of the map, when one passes within `reach`. */
export function lineNear(lines: readonly MapLine[], at: ReadonlyMap<string, Point>, p: Point, reach: number): string | null {
  let best: string | null = null;
  let bestD = reach * reach;
  for (const l of lines) {
    const s = at.get(l.a);
    const t = at.get(l.b);
    if (!s || !t) continue;
    const dx = t.x - s.x;
    const dy = t.y - s.y;
    const len = dx * dx + dy * dy;
    const k = len ? Math.max(0, Math.min(1, ((p.x - s.x) * dx + (p.y - s.y) * dy) / len)) : 0;
    const ex = s.x + k * dx - p.x;
    const ey = s.y + k * dy - p.y;
    const d = ex * ex + ey * ey;
    if (d < bestD) {
      bestD = d;
      best = l.id;
    }
  }
  return best;
}

/** The box around every place on the map. */
function bounds(places: Readonly<Record<string, Point>>) {
  const ps = Object.values(places);
  if (!ps.length) return { x: 0, y: 0, width: NODE_SIZE.w, height: NODE_SIZE.h };
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const p of ps) {
    x0 = Math.min(x0, p.x);
    y0 = Math.min(y0, p.y);
    x1 = Math.max(x1, p.x + NODE_SIZE.w);
    y1 = Math.max(y1, p.y + NODE_SIZE.h);
  }
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

/** The drawing of every line: one path for all the lines and one for all the arrowheads. */
export function linePaths(lines: readonly MapLine[], at: ReadonlyMap<string, Point>): { lines: string; arrows: string; drawn: number } {
  const seg: string[] = [];
  const heads: string[] = [];
  const r = (n: number) => Math.round(n * 10) / 10;
  for (const l of lines) {
    const s = at.get(l.a);
    const t = at.get(l.b);
    if (!s || !t) continue;
    const len = Math.hypot(t.x - s.x, t.y - s.y) || 1;
    const ux = (t.x - s.x) / len;
    const uy = (t.y - s.y) / len;
    // A directed line stops short of the character's box and ends in an arrowhead.
    const cut = l.directed ? Math.min(len / 2, NODE_SIZE.h / 2 + 4) : 0;
    const ex = t.x - ux * cut;
    const ey = t.y - uy * cut;
    seg.push(`M${r(s.x)} ${r(s.y)}L${r(ex)} ${r(ey)}`);
    if (l.directed) {
      const bx = ex - ux * 9;
      const by = ey - uy * 9;
      heads.push(`M${r(ex)} ${r(ey)}L${r(bx - uy * 4)} ${r(by + ux * 4)}L${r(bx + uy * 4)} ${r(by - ux * 4)}Z`);
    }
  }
  return { lines: seg.join(""), arrows: heads.join(""), drawn: seg.length };
}

// Every relationship's line in one SVG layer under the characters: two paths for all of them
// (thousands of elements of their own cost more to create than the rest of the map), the chosen
// line drawn again on top, and the words only for lines in view once they can be read.
const MapLines = memo(function MapLines({ lines, at, chosen }: { lines: readonly MapLine[]; at: ReadonlyMap<string, Point>; chosen: string | null }) {
  const paths = useMemo(() => linePaths(lines, at), [lines, at]);
  const picked = useMemo(() => {
    const l = chosen ? lines.find((x) => x.id === chosen) : undefined;
    return l ? linePaths([l], at) : null;
  }, [lines, at, chosen]);
  return (
    <svg className="cast-map-lines" data-testid="map-lines" data-count={paths.drawn}>
      <path className="cast-map-line" d={paths.lines} />
      <path className="cast-map-arrow" d={paths.arrows} />
      {picked ? (
        <g data-testid="map-line-chosen" data-id={chosen ?? undefined}>
          <path className="cast-map-line cast-map-line--chosen" d={picked.lines} />
          <path className="cast-map-arrow cast-map-line--chosen" d={picked.arrows} />
        </g>
      ) : null}
      <MapWords lines={lines} at={at} />
    </svg>
  );
});

// The words on the lines whose middle is in view, once the zoom makes them readable.
function MapWords({ lines, at }: { lines: readonly MapLine[]; at: ReadonlyMap<string, Point> }) {
  const view = useViewportStore((s) => (s.transform[2] >= LABEL_ZOOM ? `${Math.round(s.transform[0])},${Math.round(s.transform[1])},${s.transform[2]},${s.width},${s.height}` : ""));
  if (!view) return null;
  const [tx, ty, k, w, h] = view.split(",").map(Number);
  const x0 = -tx / k, y0 = -ty / k, x1 = x0 + w / k, y1 = y0 + h / k;
  const out: ReactElement[] = [];
  for (const l of lines) {
    const s = at.get(l.a);
    const t = at.get(l.b);
    if (!s || !t || !l.words) continue;
    const mx = (s.x + t.x) / 2;
    const my = (s.y + t.y) / 2;
    if (mx < x0 || mx > x1 || my < y0 || my > y1) continue;
    out.push(
      <text key={l.id} x={mx} y={my} className="cast-map-words" textAnchor="middle" dominantBaseline="central">
        {l.words}
      </text>,
    );
  }
  return <g data-testid="map-words">{out}</g>;
}

const MapCharacter = memo(function MapCharacter({
  id,
  name,
  x,
  y,
  onPress,
  onOpen,
}: {
  id: string;
  name: string;
  x: number;
  y: number;
  onPress: (id: string, e: ReactPointerEvent<HTMLDivElement>) => void;
  onOpen: (id: string) => void;
}) {
  return (
    <div
      className="cast-map-node nopan"
      data-testid="map-node"
      data-id={id}
      role="button"
      tabIndex={0}
      title={`${name}: drag to move, double-click or Enter to open`}
      style={{ transform: `translate(${x}px, ${y}px)` }}
      onPointerDown={(e) => onPress(id, e)}
      onDoubleClick={() => onOpen(id)}
      onKeyDown={(e) => {
        if (e.key === "Enter") onOpen(id);
      }}
    >
      {name}
    </div>
  );
});

// The characters and their lines, inside React Flow's viewport, below its controls.
function MapLayer({
  cast,
  places,
  lines,
  chosen,
  onOpen,
}: {
  cast: readonly { id: string; name: string }[];
  places: Readonly<Record<string, Point>>;
  lines: readonly MapLine[];
  chosen: string | null;
  onOpen: (id: string) => void;
}) {
  const flow = useReactFlow();
  const [drag, setDrag] = useState<{ id: string; x: number; y: number } | null>(null);
  const live = useMemo(() => (drag ? { ...places, [drag.id]: { x: drag.x, y: drag.y } } : places), [places, drag]);
  const at = useMemo(() => centres(live), [live]);

  const press = useRef<{ id: string; start: Point; from: Point; moved: boolean } | null>(null);
  const onPress = useMemo(
    () => (id: string, e: ReactPointerEvent<HTMLDivElement>) => {
      if (e.button !== 0) return;
      e.stopPropagation();
      const el = e.currentTarget;
      el.setPointerCapture(e.pointerId);
      const start = flow.screenToFlowPosition({ x: e.clientX, y: e.clientY });
      press.current = { id, start, from: places[id] ?? { x: 0, y: 0 }, moved: false };
      const move = (ev: PointerEvent) => {
        const p = press.current;
        if (!p) return;
        const now = flow.screenToFlowPosition({ x: ev.clientX, y: ev.clientY });
        const dx = now.x - p.start.x;
        const dy = now.y - p.start.y;
        if (!p.moved && Math.hypot(dx, dy) * flow.getZoom() < DRAG_SLOP) return;
        p.moved = true;
        setDrag({ id, x: p.from.x + dx, y: p.from.y + dy });
      };
      const up = (ev: PointerEvent) => {
        el.removeEventListener("pointermove", move);
        el.removeEventListener("pointerup", up);
        el.removeEventListener("pointercancel", up);
        const p = press.current;
        press.current = null;
        if (p?.moved && ev.type === "pointerup") {
          const now = flow.screenToFlowPosition({ x: ev.clientX, y: ev.clientY });
          const to = { x: Math.round(p.from.x + now.x - p.start.x), y: Math.round(p.from.y + now.y - p.start.y) };
          updateRelationships((d) => ({ ...d, positions: { ...d.positions, [id]: to } }));
        }
        setDrag(null);
      };
      el.addEventListener("pointermove", move);
      el.addEventListener("pointerup", up);
      el.addEventListener("pointercancel", up);
    },
    [flow, places],
  );

  return (
    <EdgeLabelRenderer>
      <MapLines lines={lines} at={at} chosen={chosen} />
      {cast.map((c) => {
        const p = live[c.id];
        return p ? <MapCharacter key={c.id} id={c.id} name={c.name} x={p.x} y={p.y} onPress={onPress} onOpen={onOpen} /> : null;
      })}
    </EdgeLabelRenderer>
  );
}

export default function RelationshipMap({ cast, chapters, onOpen }: { cast: Character[]; chapters: ChapterNode[]; onOpen: (id: string) => void }) {
  const doc = useCast((s) => s.relationships);
  const [at, setAt] = useState<string | null>(null);
  const chapterOrder = useMemo(() => chapters.map((c) => c.id), [chapters]);
  const ids = useMemo(() => new Set(cast.map((c) => c.id)), [cast]);
  const shown = useMemo(() => visibleRelationships(doc, ids, chapterOrder, at), [doc, ids, chapterOrder, at]);
  const names = useMemo(() => new Map(cast.map((c) => [c.id, c.name || "Unnamed"])), [cast]);
  const people = useMemo(() => cast.map((c) => ({ id: c.id, name: c.name || "Unnamed" })), [cast]);
  const implied = useMemo(() => impliedRelationships(shown, names, doc.dismissed), [shown, names, doc.dismissed]);
  const places = useMemo(() => layoutPositions(cast.map((c) => c.id), doc.positions), [cast, doc.positions]);
  const lines = useMemo<MapLine[]>(
    () => shown.map(({ rel, state }) => ({ id: rel.id, a: rel.a, b: rel.b, words: relationshipWords(state), directed: state.bond.directed })),
    [shown],
  );
  const middles = useMemo(() => centres(places), [places]);
  // Every relationship drawn, for choosing one by keyboard; built once per change of the lines.
  const lineOptions = useMemo(
    () =>
      lines
        .map((l) => ({ id: l.id, text: `${names.get(l.a)} — ${l.words} — ${names.get(l.b)}` }))
        .sort((x, y) => x.text.localeCompare(y.text))
        .map((o) => (
          <option key={o.id} value={o.id}>
            {o.text}
          </option>
        )),
    [lines, names],
  );
  const flow = useRef<ReactFlowInstance | null>(null);
  const fit = () => void flow.current?.fitBounds(bounds(places), { padding: 0.1 });
  const pickLine = (e: { clientX: number; clientY: number }) => {
    const inst = flow.current;
    if (!inst) return;
    const p = inst.screenToFlowPosition({ x: e.clientX, y: e.clientY });
    setOpenRel(lineNear(lines, middles, p, 8 / Math.max(0.1, inst.getZoom())));
  };

  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [bond, setBond] = useState("friend");
  const [openRel, setOpenRel] = useState<string | null>(null);
  const [ready, setReady] = useState(false);
  const rel = doc.relationships.find((r) => r.id === openRel) ?? null;

  const add = () => {
    if (!from || !to || from === to) return;
    const r = newRelationship(from, to, bond);
    updateRelationships((d) => ({ ...d, relationships: [...d.relationships, r] }));
    setOpenRel(r.id);
  };
  const remove = (r: Relationship) => {
    updateRelationships((d) => ({ ...d, relationships: d.relationships.filter((x) => x.id !== r.id) }));
    setOpenRel(null);
    notify.undo("Removed the relationship", `${names.get(r.a) ?? ""} and ${names.get(r.b) ?? ""}`, () =>
      updateRelationships((d) => ({ ...d, relationships: [...d.relationships, r] })),
    );
  };
  const tidy = () => {
    const before = doc.positions;
    updateRelationships((d) => ({ ...d, positions: {} }));
    notify.undo("Tidied the map", "Everyone is back where the layout puts them.", () => updateRelationships((d) => ({ ...d, positions: before })));
  };
  const keep = (list: ImpliedRelationship[]) => {
    if (!list.length) return;
    const made = list.map((x) => newRelationship(x.a, x.b, x.bond));
    const madeIds = new Set(made.map((r) => r.id));
    updateRelationships((d) => ({ ...d, relationships: [...d.relationships, ...made] }));
    notify.undo("Kept", list.length === 1 ? "1 relationship" : `${list.length} relationships`, () =>
      updateRelationships((d) => ({ ...d, relationships: d.relationships.filter((r) => !madeIds.has(r.id)) })),
    );
  };
  const dismiss = (x: ImpliedRelationship) => {
    updateRelationships((d) => ({ ...d, dismissed: d.dismissed.includes(x.key) ? d.dismissed : [...d.dismissed, x.key] }));
    notify.undo("Dismissed", x.reason, () => updateRelationships((d) => ({ ...d, dismissed: d.dismissed.filter((k) => k !== x.key) })));
  };
  const [impliedOpen, setImpliedOpen] = useState(false);
  const change = (r: Relationship, f: (r: Relationship) => Relationship) =>
    updateRelationships((d) => ({ ...d, relationships: d.relationships.map((x) => (x.id === r.id ? f(x) : x)) }));

  return (
    <div className="cast-map" data-testid="relationship-map" data-shown={shown.length} data-at={at ?? ""} data-drawn={ready ? "true" : "false"} data-implied={implied.length}>
      <div className="cast-map-tools">
        <label>
          Show at{" "}
          <select value={at ?? ""} onChange={(e) => setAt(e.target.value || null)} data-testid="map-chapter">
            <option value="">The start of the book</option>
            {chapters.map((c, i) => (
              <option key={c.id} value={c.id}>{c.title || `Chapter ${i + 1}`}</option>
            ))}
          </select>
        </label>
        <select value={from} onChange={(e) => setFrom(e.target.value)} data-testid="map-from">
          <option value="">From…</option>
          {cast.map((c) => (
            <option key={c.id} value={c.id}>{c.name || "Unnamed"}</option>
          ))}
        </select>
        <BondSelect value={bond} onChange={setBond} testid="map-bond" />
        <select value={to} onChange={(e) => setTo(e.target.value)} data-testid="map-to">
          <option value="">To…</option>
          {cast.filter((c) => c.id !== from).map((c) => (
            <option key={c.id} value={c.id}>{c.name || "Unnamed"}</option>
          ))}
        </select>
        <button type="button" className="btn" onClick={add} disabled={!from || !to || from === to} data-testid="map-add">
          Add relationship
        </button>
        <select value={openRel ?? ""} onChange={(e) => setOpenRel(e.target.value || null)} data-testid="map-relationship" aria-label="Choose a relationship">
          <option value="">Relationship…</option>
          {lineOptions}
        </select>
        <button type="button" className="btn btn--ghost" onClick={tidy} data-testid="map-tidy">
          Tidy the map
        </button>
        <button
          type="button"
          className="btn btn--ghost"
          aria-expanded={impliedOpen}
          disabled={!implied.length}
          onClick={() => setImpliedOpen((o) => !o)}
          data-testid="map-implied"
          title="Relationships that follow from the ones on the map"
        >
          {implied.length ? `Implied (${implied.length}${implied.length >= 200 ? "+" : ""})` : "Nothing implied"}
        </button>
      </div>
      <div className="cast-map-flow">
        <ReactFlow
          onInit={(inst) => {
            flow.current = inst;
            void inst.fitBounds(bounds(places), { padding: 0.1 }).then(() => setReady(true));
          }}
          onPaneClick={pickLine}
          minZoom={0.1}
          nodesConnectable={false}
        >
          <MapLayer cast={people} places={places} lines={lines} chosen={openRel} onOpen={onOpen} />
          <Background />
          <Controls showFitView={false} showInteractive={false}>
            <ControlButton onClick={fit} title="Fit the map" aria-label="Fit the map">
              ⤢
            </ControlButton>
          </Controls>
        </ReactFlow>
        {impliedOpen && implied.length ? (
          <div className="cast-implied" data-testid="implied-panel">
            <div className="cast-implied-head">
              <strong>Implied relationships</strong>
              <button type="button" className="btn" onClick={() => keep(implied)} data-testid="implied-keep-all">
                Keep all
              </button>
            </div>
            <ul>
              {implied.slice(0, 50).map((x) => (
                <li key={x.key} data-testid="implied-item" data-key={x.key}>
                  <span>
                    {names.get(x.a)} — {names.get(x.b)}: <strong>{bondType(x.bond).label}</strong> <span className="muted">{x.reason}</span>
                  </span>
                  <button type="button" className="btn btn--ghost" onClick={() => keep([x])} data-testid="implied-keep">
                    Keep
                  </button>
                  <button type="button" className="btn btn--ghost" onClick={() => dismiss(x)} data-testid="implied-dismiss">
                    Dismiss
                  </button>
                </li>
              ))}
            </ul>
            {implied.length > 50 ? <p className="muted">Keep or dismiss these to see the rest.</p> : null}
          </div>
        ) : null}
      </div>
      {rel ? (
        <div className="cast-rel" data-testid="relationship-panel" data-id={rel.id}>
          <strong>
            {names.get(rel.a)} — {names.get(rel.b)}
          </strong>{" "}
          <BondSelect value={rel.bond} onChange={(b) => change(rel, (r) => ({ ...r, bond: b }))} testid="rel-bond" />
          <input placeholder="Label (shown instead of the bond's words)" value={rel.label ?? ""} onChange={(e) => change(rel, (r) => ({ ...r, label: e.target.value }))} />
          <ul>
            {(rel.changes ?? []).map((c) => (
              <li key={c.id} data-testid="rel-change">
                <select value={c.chapterId} onChange={(e) => change(rel, (r) => ({ ...r, changes: (r.changes ?? []).map((x) => (x.id === c.id ? { ...x, chapterId: e.target.value } : x)) }))}>
                  {chapters.map((ch, i) => (
                    <option key={ch.id} value={ch.id}>{ch.title || `Chapter ${i + 1}`}</option>
                  ))}
                </select>
                <label>
                  <input type="checkbox" checked={!!c.ended} onChange={(e) => change(rel, (r) => ({ ...r, changes: (r.changes ?? []).map((x) => (x.id === c.id ? { ...x, ended: e.target.checked } : x)) }))} /> Ends here
                </label>
                {c.ended ? null : (
                  <BondSelect value={c.bond ?? rel.bond} onChange={(b) => change(rel, (r) => ({ ...r, changes: (r.changes ?? []).map((x) => (x.id === c.id ? { ...x, bond: b } : x)) }))} testid="rel-change-bond" />
                )}
              </li>
            ))}
          </ul>
          <button
            type="button"
            className="btn btn--ghost"
            data-testid="rel-add-change"
            disabled={!chapters.length}
            onClick={() => {
              const chapterId = nextChangeChapter(rel, chapterOrder);
              if (chapterId) change(rel, (r) => ({ ...r, changes: [...(r.changes ?? []), { id: crypto.randomUUID(), chapterId, bond: r.bond }] }));
            }}
          >
            + Add a change
          </button>
          <button type="button" className="btn btn--danger" data-testid="rel-remove" onClick={() => remove(rel)}>
            Remove
          </button>
        </div>
      ) : null}
    </div>
  );
}

function BondSelect({ value, onChange, testid }: { value: string; onChange: (v: string) => void; testid: string }) {
  return (
    <select value={value} onChange={(e) => onChange(e.target.value)} data-testid={testid}>
      {BOND_GROUPS.map((g) => (
        <optgroup key={g.id} label={g.label}>
          {BOND_TYPES.filter((b) => b.group === g.id).map((b) => (
            <option key={b.id} value={b.id}>{b.label}</option>
          ))}
        </optgroup>
      ))}
    </select>
  );
}
