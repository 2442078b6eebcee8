// The Figures tab: every captioned figure and table of the book with its number, in book order.
import { useEffect, useState } from "react";
import { readAllScenes, type BookManifest } from "../../bridge/commands";
import { flushPendingSaves } from "../../shared/pendingSaves";
import { errorText } from "../../stores/notices";
import { STORED, numberBook, numberingSettings, outlineOf, type OutlineChapter, type OutlineItem } from "../../shared/numbering";
import { sceneOrder } from "./compare/bookText";

export interface FigureRow {
  kind: "Figure" | "Table";
  number: number;
  caption: string;
  sceneId: string;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Captioned figures and tables, numbered in book order as the editor and exports number them. */
export function figureRows(manifest: BookManifest, scenes: Map<string, unknown>): FigureRow[] {
  const chapters: OutlineChapter[] = [];
  const sceneOf: string[][] = [];
  for (const c of sceneOrder(manifest)) {
    const items: OutlineItem[] = [];
    const where: string[] = [];
    for (const id of c.sceneIds) {
      const doc = scenes.get(id);
      const found = isRecord(doc) ? outlineOf(STORED.children(doc), STORED) : [];
      items.push(...found);
      where.push(...found.map(() => id));
    }
    chapters.push({ id: c.chapterId, title: c.title, items });
    sceneOf.push(where);
  }
  const { numbers } = numberBook(chapters, numberingSettings(manifest.document));
  const out: FigureRow[] = [];
  chapters.forEach((c, k) =>
    c.items.forEach((it, i) => {
      if (it.type === "caption") out.push({ kind: it.kind, number: Number(numbers.get(c.id)?.[i]), caption: it.title, sceneId: sceneOf[k][i] });
    }),
  );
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
