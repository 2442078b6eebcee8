// The relationship map: the cast as a graph, each relationship as it stands at the chosen chapter.
import { useEffect, useMemo, useState } from "react";
import { Background, Controls, MarkerType, ReactFlow, useNodesState, type Edge, type Node } from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import type { ChapterNode } from "../../stores/bookStructure";
import { notify } from "../../stores/notices";
import { updateRelationships, useCast } from "./castStore";
import type { Character } from "./characterModel";
import {
  BOND_GROUPS,
  BOND_TYPES,
  layoutPositions,
  newRelationship,
  nextChangeChapter,
  relationshipWords,
  visibleRelationships,
  type Relationship,
} from "./relationships";

export default function RelationshipMap({ cast, chapters, onOpen }: { cast: Character[]; chapters: ChapterNode[]; onOpen: (id: string) => void }) {
  const doc = useCast((s) => s.relationships);
  const [at, setAt] = useState<string | null>(null);
  const chapterOrder = useMemo(() => chapters.map((c) => c.id), [chapters]);
  const ids = useMemo(() => new Set(cast.map((c) => c.id)), [cast]);
  const shown = useMemo(() => visibleRelationships(doc, ids, chapterOrder, at), [doc, ids, chapterOrder, at]);
  const names = useMemo(() => new Map(cast.map((c) => [c.id, c.name || "Unnamed"])), [cast]);

  const placed = useMemo(() => layoutPositions(cast.map((c) => c.id), doc.positions), [cast, doc.positions]);
  const [nodes, setNodes, onNodesChange] = useNodesState<Node>([]);
  useEffect(() => {
    setNodes(cast.map((c) => ({ id: c.id, position: placed[c.id], data: { label: c.name || "Unnamed" } })));
  }, [cast, placed, setNodes]);
  const edges = useMemo<Edge[]>(
    () =>
      shown.map(({ rel, state }) => ({
        id: rel.id,
        source: rel.a,
        target: rel.b,
        label: relationshipWords(state),
        ...(state.bond.directed ? { markerEnd: { type: MarkerType.ArrowClosed } } : {}),
        data: { bond: state.bond.id },
      })),
    [shown],
  );

  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [bond, setBond] = useState("friend");
  const [openRel, setOpenRel] = useState<string | null>(null);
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
  const change = (r: Relationship, f: (r: Relationship) => Relationship) =>
    updateRelationships((d) => ({ ...d, relationships: d.relationships.map((x) => (x.id === r.id ? f(x) : x)) }));

  return (
    <div className="cast-map" data-testid="relationship-map" data-shown={shown.length}>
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
        <button type="button" className="btn btn--ghost" onClick={tidy} data-testid="map-tidy">
          Tidy the map
        </button>
      </div>
      <div className="cast-map-flow">
        <ReactFlow
          nodes={nodes}
          edges={edges}
          onNodesChange={onNodesChange}
          onNodeDragStop={(_e, n) => updateRelationships((d) => ({ ...d, positions: { ...d.positions, [n.id]: { x: Math.round(n.position.x), y: Math.round(n.position.y) } } }))}
          onNodeDoubleClick={(_e, n) => onOpen(n.id)}
          onEdgeClick={(_e, e) => setOpenRel(e.id)}
          nodesConnectable={false}
          fitView
        >
          <Background />
          <Controls />
        </ReactFlow>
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
