// Picture pages of the advanced export: a map or an illustration on a page of its own before
// a chapter (or after the last), added from a picture file and laid out here.
import { importManuscriptImageBytes } from "../../bridge/commands";
import { errorText, notify } from "../../stores/notices";
import { newUuid } from "../../shared/ids";
import type { BookMatter, InsertFit, PictureInsert } from "../../document/bookMatter";

const LAYOUT_KEYS = ["fit", "margin", "size", "customW", "customH", "hAlign", "vAlign", "borderPt", "borderColor", "heading", "headingSize"] as const;

/** A new picture page with every layout field at its default. */
export function newInsert(kind: "map" | "illustration", beforeChapterId: string, path: string): PictureInsert {
  return {
    id: newUuid().slice(0, 8),
    kind,
    beforeChapterId,
    path,
    label: "",
    caption: "",
    left: kind === "map",
    fit: "fit",
    margin: 0.5,
    size: 100,
    customW: 5,
    customH: 7,
    hAlign: "center",
    vAlign: "middle",
    borderPt: 0,
    borderColor: "#222222",
    heading: "",
    headingSize: 20,
    first: false,
  };
}

/** The picture file's type from its name or its MIME type; null when it is no picture we take. */
export function pictureExtension(file: { name: string; type: string }): string | null {
  const byName = /\.([A-Za-z0-9]+)$/.exec(file.name)?.[1]?.toLowerCase();
  const ext = byName === "jpeg" ? "jpg" : byName;
  if (ext && ["png", "jpg", "webp", "gif"].includes(ext)) return ext;
  const byType: Record<string, string> = { "image/png": "png", "image/jpeg": "jpg", "image/webp": "webp", "image/gif": "gif" };
  return byType[file.type] ?? null;
}

interface Props {
  folderName: string;
  matter: BookMatter;
  chapters: { id: string; title: string }[];
  /** The chapter in view in the workspace, where a new picture page goes first. */
  inView?: string;
  onChange: (next: BookMatter) => void;
  /** Called with a newly stored picture's path, so the export can read it. */
  onPicture: (path: string) => Promise<void>;
}

export function PicturePages({ folderName, matter, chapters, inView, onChange, onPicture }: Props) {
  const set = (x: PictureInsert, patch: Partial<PictureInsert>) => onChange({ ...matter, inserts: matter.inserts.map((i) => (i === x ? { ...i, ...patch } : i)) });
  const add = async (kind: "map" | "illustration", file: File | undefined) => {
    if (!file) return;
    const ext = pictureExtension(file);
    if (!ext) {
      notify.error("Couldn't add the picture", "Choose a PNG, JPEG, WebP or GIF picture.");
      return;
    }
    try {
      const path = await importManuscriptImageBytes(folderName, ext, new Uint8Array(await file.arrayBuffer()));
      await onPicture(path);
      onChange({ ...matter, inserts: [...matter.inserts, newInsert(kind, chapters.find((c) => c.id === inView)?.id ?? chapters[0]?.id ?? "", path)] });
    } catch (e) {
      notify.error("Couldn't add the picture", errorText(e));
    }
  };
  const remove = (x: PictureInsert) => {
    const before = matter.inserts;
    onChange({ ...matter, inserts: before.filter((i) => i !== x) });
    notify.undo("Removed the picture page", undefined, () => onChange({ ...matter, inserts: before }));
  };
  const reset = (x: PictureInsert) => {
    const fresh = newInsert(x.kind, x.beforeChapterId, x.path);
    const patch: Partial<PictureInsert> = {};
    for (const k of LAYOUT_KEYS) (patch as Record<string, unknown>)[k] = fresh[k];
    set(x, patch);
  };
  const num = (x: PictureInsert, key: "margin" | "size" | "customW" | "customH" | "borderPt" | "headingSize", label: string, min: number, max: number, step: number) => (
    <label className="ex-field ex-field--small">
      <span>{label}</span>
      <input
        type="number"
        min={min}
        max={max}
        step={step}
        value={x[key]}
        data-testid={`export-insert-${key}`}
        onChange={(e) => {
          const v = Number(e.target.value);
          if (Number.isFinite(v) && v >= min && v <= max) set(x, { [key]: v });
        }}
      />
    </label>
  );

  return (
    <div className="ex-inserts">
      {matter.inserts.map((x) => (
        <div key={x.id} className="ex-insert" data-testid="export-insert" data-kind={x.kind}>
          <div className="ex-row">
            <strong>{x.kind === "map" ? "Map page" : "Illustration page"}</strong>
            <select value={chapters.some((c) => c.id === x.beforeChapterId) ? x.beforeChapterId : ""} aria-label="Where" data-testid="export-insert-chapter" onChange={(e) => set(x, { beforeChapterId: e.target.value })}>
              {chapters.map((c) => (
                <option key={c.id} value={c.id}>
                  Before {c.title || "Untitled"}
                </option>
              ))}
              <option value="">After the last chapter</option>
            </select>
            <button type="button" className="btn btn--ghost" data-testid="export-insert-remove" onClick={() => remove(x)}>
              Remove
            </button>
          </div>
          <div className="ex-row">
            <input value={x.label} placeholder="Label (for the contents)" aria-label="Label" data-testid="export-insert-label" onChange={(e) => set(x, { label: e.target.value })} />
            <input value={x.heading} placeholder="Heading above the picture" aria-label="Heading" data-testid="export-insert-heading" onChange={(e) => set(x, { heading: e.target.value })} />
            <input value={x.caption} placeholder="Caption" aria-label="Caption" data-testid="export-insert-caption" onChange={(e) => set(x, { caption: e.target.value })} />
          </div>
          <div className="ex-row">
            <select value={x.fit} aria-label="Size" data-testid="export-insert-fit" onChange={(e) => set(x, { fit: e.target.value as InsertFit })}>
              <option value="fit">Fit inside a margin</option>
              <option value="custom">Custom size</option>
              <option value="full">Full page, to the edges</option>
            </select>
            {x.fit === "fit" ? (
              <>
                {num(x, "margin", "Margin (in)", 0, 2, 0.05)}
                {num(x, "size", "Size (%)", 20, 100, 5)}
              </>
            ) : null}
            {x.fit === "custom" ? (
              <>
                {num(x, "customW", "Width (in)", 0.5, 14, 0.1)}
                {num(x, "customH", "Height (in)", 0.5, 17, 0.1)}
              </>
            ) : null}
            <select value={x.hAlign} aria-label="Across" onChange={(e) => set(x, { hAlign: e.target.value as PictureInsert["hAlign"] })}>
              <option value="left">Left</option>
              <option value="center">Centre</option>
              <option value="right">Right</option>
            </select>
            <select value={x.vAlign} aria-label="Down the page (PDF)" onChange={(e) => set(x, { vAlign: e.target.value as PictureInsert["vAlign"] })}>
              <option value="top">Top</option>
              <option value="middle">Middle</option>
              <option value="bottom">Bottom</option>
            </select>
          </div>
          <div className="ex-row">
            {num(x, "borderPt", "Border (pt)", 0, 12, 0.5)}
            <input type="color" value={x.borderColor} aria-label="Border colour" onChange={(e) => set(x, { borderColor: e.target.value })} />
            {num(x, "headingSize", "Heading (pt)", 10, 48, 1)}
            <label className="ex-check">
              <input type="checkbox" checked={x.left} data-testid="export-insert-left" onChange={(e) => set(x, { left: e.target.checked })} /> Put it on a left-hand page
            </label>
            <button type="button" className="btn btn--ghost" data-testid="export-insert-reset" onClick={() => reset(x)}>
              Reset the layout
            </button>
          </div>
        </div>
      ))}
      <div className="ex-row">
        {(["map", "illustration"] as const).map((kind) => (
          <label key={kind} className="btn">
            {kind === "map" ? "Add a map page" : "Add an illustration page"}
            <input type="file" accept="image/png,image/jpeg,image/webp,image/gif" hidden data-testid={`export-add-${kind}`} onChange={(e) => void add(kind, e.target.files?.[0] ?? undefined)} />
          </label>
        ))}
      </div>
    </div>
  );
}
