// The Figures tab: every captioned figure and table of the book with its number, in book order.
import { useEffect, useState } from "react";
import { readAllScenes, type BookManifest, type DocNode } from "../../bridge/commands";
import { flushPendingSaves } from "../../shared/pendingSaves";
import { errorText } from "../../stores/notices";
import { sceneOrder } from "./compare/bookText";

export interface FigureRow {
  kind: "Figure" | "Table";
  number: number;
  caption: string;
  sceneId: string;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const FIGURES = new Set(["manuscriptImage", "chart", "flowchart", "shape"]);

/** Captioned figures and tables, numbered in book order as exports number them. */
export function figureRows(manifest: BookManifest, scenes: Map<string, unknown>): FigureRow[] {
  const out: FigureRow[] = [];
  let fig = 0;
  let tab = 0;
  const walk = (n: DocNode, sceneId: string) => {
    const a = isRecord(n.attrs) ? n.attrs : {};
    const caption = typeof a.caption === "string" ? a.caption.trim() : "";
    if (caption && n.type === "table") out.push({ kind: "Table", number: ++tab, caption, sceneId });
    else if (caption && FIGURES.has(n.type)) out.push({ kind: "Figure", number: ++fig, caption, sceneId });
    for (const c of Array.isArray(n.content) ? n.content : []) if (isRecord(c)) walk(c, sceneId);
  };
  for (const c of sceneOrder(manifest))
    for (const id of c.sceneIds) {
      const doc = scenes.get(id);
      if (isRecord(doc)) walk(doc as unknown as DocNode, id);
    }
  return out;
}

export function FiguresTab({ folderName, manifest, onOpenScene }: { folderName: string; manifest: BookManifest; onOpenScene: (sceneId: string) => void }) {
  const [rows, setRows] = useState<FigureRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const structure = JSON.stringify(manifest.structure);
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        await flushPendingSaves();
        const all = await readAllScenes(folderName);
        const scenes = new Map((all ?? []).map((s) => [s.sceneId, (s.scene as { doc?: unknown } | null)?.doc ?? null]));
        if (live) setRows(figureRows(manifest, scenes));
      } catch (e) {
        if (live) setError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folderName, structure]);
  return (
    <div className="doc-tab-body" data-testid="figures-tab">
      <p className="muted">Every captioned figure and table</p>
      {error ? (
        <p className="doc-error" role="alert">
          {error}
        </p>
      ) : null}
      {rows && !rows.length ? <p className="muted">No captioned figures or tables yet.</p> : null}
      <ul className="doc-list">
        {(rows ?? []).map((r) => (
          <li key={`${r.kind}${r.number}`} className="doc-row" data-testid="figure-row">
            <span className="doc-grow">
              {r.kind} {r.number}: {r.caption}
            </span>
            <button type="button" className="doc-link" onClick={() => onOpenScene(r.sceneId)}>
              Go to it
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
