// The panels the page tools open under the toolbar: fonts, the book's font and size, the book's
// styles, spacing and first line, a picture or picture page to add, and the kinds of box.
import { useEffect, useRef, useState } from "react";
import type { Editor } from "@tiptap/core";
import { importManuscriptImageBytes, readBookMatter, writeBookMatter } from "../../../bridge/commands";
import { notify } from "../../../stores/notices";
import { useKeepInWindow } from "../../../shared/keepInWindow";
import { STANDARD_PAGE_FONTS, isDeliveredFont } from "../../../document/page/fonts";
import { TYPEFACE_GROUPS } from "../../../data/typefaces";
import { TypefaceOptions } from "../../../shared/TypefaceOptions";
import { LINE_STEPS, SPACE_STEPS, setShape, shapeAt, type FirstLine } from "../../../document/page/shape";
import { isTextSize, readStyles, STYLE_ALIGNS, STYLE_IDS, withStyle, type BookStyle, type StyleId } from "../../../document/page/styles";
import { CALLOUTS } from "../../../document/page/callout";
import { insertBox, insertPicture } from "./tools";
import type { PagePanel } from "../toolTypes";

export interface PagePanelsProps {
  editor: Editor;
  panel: PagePanel;
  folderName: string;
  document: unknown;
  /** Changes the book's `document` record (missing when this user may not). */
  changeDocument?: (make: (document: unknown) => Record<string, unknown>) => void;
  onClose: () => void;
}

const keep = (e: React.MouseEvent) => e.preventDefault();

function usePanelClose(ref: React.RefObject<HTMLElement | null>, onClose: () => void) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (e.target instanceof Node && ref.current?.contains(e.target)) return;
      close.current();
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close.current();
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [ref]);
}

export function PagePanels(props: PagePanelsProps) {
  const ref = useRef<HTMLDivElement>(null);
  usePanelClose(ref, props.onClose);
  useKeepInWindow(ref);
  const label = { font: "Font", bookFont: "Whole book font and size", styles: "Styles", spacing: "Spacing and first line", picture: "Picture", imagePage: "Image page", box: "Box" }[props.panel];
  return (
    <div ref={ref} className="vn-picker vn-page-pop" role="dialog" aria-label={label} data-testid={`page-panel-${props.panel}`}>
      <h4>{label}</h4>
      {props.panel === "font" && <FontPanel {...props} />}
      {props.panel === "bookFont" && <BookFontPanel {...props} />}
      {props.panel === "styles" && <StylesPanel {...props} />}
      {props.panel === "spacing" && <SpacingPanel {...props} />}
      {(props.panel === "picture" || props.panel === "imagePage") && <PicturePanel {...props} />}
      {props.panel === "box" && <BoxPanel {...props} />}
    </div>
  );
}

/** A font of the Font tool, shown in its own face. */
function FontButton({ id, label, on, pick }: { id: string; label: string; on: boolean; pick: (font: string) => void }) {
  return (
    <button type="button" data-font={id} className={on ? "vn-on" : ""} style={{ fontFamily: `"vernaco-page-${id}"`, fontSize: 14 }} onMouseDown={keep} onClick={() => pick(id)}>
      {label}
    </button>
  );
}

function FontPanel({ editor, onClose }: PagePanelsProps) {
  const current = editor.getAttributes("textFont").font;
  const pick = (font: string | null) => {
    const c = editor.chain().focus();
    (font === null ? c.unsetMark("textFont") : c.setMark("textFont", { font })).run();
    onClose();
  };
  return (
    <div className="vn-fonts">
      <div className="vn-row">
        {STANDARD_PAGE_FONTS.map((f) => (
          <FontButton key={f.id} id={f.id} label={f.label} on={current === f.id} pick={pick} />
        ))}
        <button type="button" data-font="none" onMouseDown={keep} onClick={() => pick(null)}>
          Usual font
        </button>
      </div>
      {TYPEFACE_GROUPS.map((g) => (
        <div key={g.category} className="vn-row" role="group" aria-label={g.label} data-category={g.category}>
          <span className="vn-fonts-group">{g.label}</span>
          {g.faces.map((t) => (
            <FontButton key={t.id} id={t.id} label={t.label} on={current === t.id} pick={pick} />
          ))}
        </div>
      ))}
    </div>
  );
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Changes members of the matter document's `advanced` record, keeping everything else as stored. */
export async function changeBookType(folderName: string, change: { fontId?: string; sizePt?: number }): Promise<void> {
  const text = await readBookMatter(folderName);
  let raw: Record<string, unknown> = {};
  if (text) {
    const parsed: unknown = JSON.parse(text);
    if (!isRecord(parsed)) throw new Error("The book's page settings can't be read.");
    raw = parsed;
  }
  const advanced: Record<string, unknown> = isRecord(raw.advanced) ? { ...raw.advanced } : { version: 1, presetId: "paperback" };
  if (change.fontId) advanced.fontId = change.fontId;
  if (change.sizePt !== undefined) advanced.sizePt = change.sizePt;
  // The book's own type needs the book's own page to show.
  const next = { ...raw, version: 1, bookPage: true, advanced };
  await writeBookMatter(folderName, JSON.stringify(next));
}

const BOOK_SIZES = [9, 10, 10.5, 11, 12, 13, 14, 16, 18];

function BookFontPanel({ folderName, changeDocument }: PagePanelsProps) {
  const [state, setState] = useState<{ fontId: string; sizePt: number } | null>(null);
  useEffect(() => {
    let live = true;
    readBookMatter(folderName).then(
      (t) => {
        const adv = (() => {
          try {
            const r: unknown = t ? JSON.parse(t) : {};
            return isRecord(r) && isRecord(r.advanced) ? r.advanced : {};
          } catch {
            return {};
          }
        })();
        if (live) setState({ fontId: typeof adv.fontId === "string" ? adv.fontId : "times", sizePt: typeof adv.sizePt === "number" ? adv.sizePt : 11 });
      },
      () => live && setState({ fontId: "times", sizePt: 11 }),
    );
    return () => {
      live = false;
    };
  }, [folderName]);
  if (!state) return <p>Loading…</p>;
  const canChange = !!changeDocument;
  const set = (change: { fontId?: string; sizePt?: number }) => {
    setState({ ...state, ...change });
    changeBookType(folderName, change).catch((e) => notify.error("The book's type couldn't be changed", e));
  };
  return (
    <>
      <div className="vn-row" role="group" aria-label="Typeface">
        {STANDARD_PAGE_FONTS.map((f) => (
          <button key={f.id} type="button" data-book-font={f.id} disabled={!canChange} className={state.fontId === f.id ? "vn-on" : ""} onMouseDown={keep} onClick={() => set({ fontId: f.id })}>
            {f.label}
          </button>
        ))}
        <select data-testid="book-font" aria-label="More typefaces" disabled={!canChange} className={isDeliveredFont(state.fontId) ? "vn-on" : ""} value={isDeliveredFont(state.fontId) ? state.fontId : ""} onChange={(e) => e.target.value && set({ fontId: e.target.value })}>
          <option value="">More typefaces…</option>
          <TypefaceOptions />
        </select>
      </div>
      <div className="vn-row" role="group" aria-label="Size">
        {BOOK_SIZES.map((n) => (
          <button key={n} type="button" data-book-size={n} disabled={!canChange} className={state.sizePt === n ? "vn-on" : ""} onMouseDown={keep} onClick={() => set({ sizePt: n })}>
            {n}
          </button>
        ))}
      </div>
    </>
  );
}

type Tri = "" | "on" | "off";
const tri = (v: boolean | undefined): Tri => (v === undefined ? "" : v ? "on" : "off");
const fromTri = (t: string): boolean | undefined => (t === "on" ? true : t === "off" ? false : undefined);
const ALIGN_LABEL: Record<string, string> = { left: "Left", center: "Centre", right: "Right", justify: "Justify" };

/** A style's size: what is typed stays in the field (a "1" on the way to "19" is no size yet) and
 * is stored as soon as it is one; leaving the field or Enter brings it into the range. */
function SizeField({ size, disabled, onSize }: { size: number | undefined; disabled: boolean; onSize: (size: number | undefined) => void }) {
  const [typed, setTyped] = useState(size === undefined ? "" : String(size));
  const [shown, setShown] = useState(size);
  if (shown !== size) {
    // Stored from elsewhere (another style picked, the look reset): show it unless it is what is typed.
    setShown(size);
    if (typed.trim() === "" || Number(typed) !== size) setTyped(size === undefined ? "" : String(size));
  }
  const settle = () => {
    const t = typed.trim();
    if (t === "") return size !== undefined && onSize(undefined);
    const n = Number(t);
    const fit = Number.isFinite(n) ? Math.min(96, Math.max(6, Math.round(n * 2) / 2)) : size;
    setTyped(fit === undefined ? "" : String(fit));
    if (fit !== size) onSize(fit);
  };
  return (
    <input
      data-testid="style-size"
      type="number"
      min={6}
      max={96}
      step={0.5}
      disabled={disabled}
      value={typed}
      onChange={(e) => {
        setTyped(e.target.value);
        const n = Number(e.target.value);
        if (e.target.value.trim() !== "" && isTextSize(n) && n !== size) onSize(n);
      }}
      onBlur={settle}
      onKeyDown={(e) => e.key === "Enter" && settle()}
    />
  );
}

function StylesPanel({ document, changeDocument }: PagePanelsProps) {
  const [id, setId] = useState<StyleId>("h2");
  const style: BookStyle = readStyles(document)[id] ?? {};
  const canChange = !!changeDocument;
  const set = (change: Partial<Record<keyof BookStyle, unknown>>) => {
    const next: Record<string, unknown> = { ...style, ...change };
    for (const k of Object.keys(next)) if (next[k] === undefined || next[k] === "") delete next[k];
    changeDocument?.((d) => withStyle(d, id, next as BookStyle));
  };
  const num = (v: string) => (v === "" ? undefined : Number(v));
  const text = id === "text";
  return (
    <div className="vn-styles" data-style={id}>
      <label>
        Style{" "}
        <select data-testid="style-id" value={id} onChange={(e) => setId(e.target.value as StyleId)}>
          {STYLE_IDS.map((s) => (
            <option key={s.id} value={s.id}>
              {s.label}
            </option>
          ))}
        </select>
      </label>
      {!text && (
        <>
          <label>
            Font{" "}
            <select data-testid="style-font" disabled={!canChange} value={style.font ?? ""} onChange={(e) => set({ font: e.target.value || undefined })}>
              <option value="">The book’s font</option>
              {STANDARD_PAGE_FONTS.map((f) => (
                <option key={f.id} value={f.id}>
                  {f.label}
                </option>
              ))}
              <TypefaceOptions decorative />
            </select>
          </label>
          <label>
            Size{" "}
            <SizeField key={id} size={style.size} disabled={!canChange} onSize={(size) => set({ size })} />
          </label>
          <label>
            Bold{" "}
            <select data-testid="style-bold" disabled={!canChange} value={tri(style.bold)} onChange={(e) => set({ bold: fromTri(e.target.value) })}>
              <option value="">Usual</option>
              <option value="on">Bold</option>
              <option value="off">Not bold</option>
            </select>
          </label>
          <label>
            Italic{" "}
            <select data-testid="style-italic" disabled={!canChange} value={tri(style.italic)} onChange={(e) => set({ italic: fromTri(e.target.value) })}>
              <option value="">Usual</option>
              <option value="on">Italic</option>
              <option value="off">Upright</option>
            </select>
          </label>
        </>
      )}
      <label>
        Colour{" "}
        <input data-testid="style-color" type="color" disabled={!canChange} value={style.color ?? "#000000"} onChange={(e) => set({ color: e.target.value.toLowerCase() })} />
        <button type="button" disabled={!canChange || !style.color} onClick={() => set({ color: undefined })}>
          Usual colour
        </button>
      </label>
      <label>
        Alignment{" "}
        <select data-testid="style-align" disabled={!canChange} value={style.align ?? ""} onChange={(e) => set({ align: e.target.value || undefined })}>
          <option value="">Usual</option>
          {STYLE_ALIGNS.map((a) => (
            <option key={a} value={a}>
              {ALIGN_LABEL[a]}
            </option>
          ))}
        </select>
      </label>
      <label>
        Line spacing{" "}
        <select data-testid="style-line" disabled={!canChange} value={style.line ?? ""} onChange={(e) => set({ line: num(e.target.value) })}>
          <option value="">Usual</option>
          {[...new Set([...LINE_STEPS, ...(style.line ? [style.line] : [])])].sort((a, b) => a - b).map((v) => (
            <option key={v} value={v}>
              {v}
            </option>
          ))}
        </select>
      </label>
      {(["before", "after"] as const).map((k) => (
        <label key={k}>
          {k === "before" ? "Space before" : "Space after"}{" "}
          <select data-testid={`style-${k}`} disabled={!canChange} value={style[k] ?? ""} onChange={(e) => set({ [k]: num(e.target.value) })}>
            <option value="">Usual</option>
            {[...new Set([...SPACE_STEPS, ...(style[k] !== undefined ? [style[k]!] : [])])].sort((a, b) => a - b).map((v) => (
              <option key={v} value={v}>
                {v} pt
              </option>
            ))}
          </select>
        </label>
      ))}
      <button type="button" data-testid="style-reset" disabled={!canChange || !Object.keys(style).length} onClick={() => changeDocument?.((d) => withStyle(d, id, null))}>
        Back to the usual look
      </button>
      {!canChange && <p className="muted">Only the book’s owner changes its styles.</p>}
    </div>
  );
}

function SpacingPanel({ editor }: PagePanelsProps) {
  const [shape, setShapeState] = useState(() => shapeAt(editor));
  const apply = (change: Parameters<typeof setShape>[1]) => {
    setShape(editor, change);
    setShapeState(shapeAt(editor));
  };
  const row = (label: string, key: "lineSpacing" | "spaceBefore" | "spaceAfter", steps: number[], current: number | undefined, unit: string) => (
    <div className="vn-row" role="group" aria-label={label}>
      <span>{label}</span>
      {steps.map((v) => (
        <button key={v} type="button" data-spacing={`${key}-${v}`} className={current === v ? "vn-on" : ""} onMouseDown={keep} onClick={() => apply({ [key]: v })}>
          {v}
          {unit}
        </button>
      ))}
      <button type="button" data-spacing={`${key}-none`} onMouseDown={keep} onClick={() => apply({ [key]: null })}>
        Usual
      </button>
    </div>
  );
  const first = (v: FirstLine | null, label: string) => (
    <button type="button" data-spacing={`firstLine-${v ?? "none"}`} className={(shape.firstLine ?? null) === v ? "vn-on" : ""} onMouseDown={keep} onClick={() => apply({ firstLine: v })}>
      {label}
    </button>
  );
  return (
    <>
      {row("Line spacing", "lineSpacing", LINE_STEPS, shape.line, "")}
      {row("Space before", "spaceBefore", SPACE_STEPS, shape.before, " pt")}
      {row("Space after", "spaceAfter", SPACE_STEPS, shape.after, " pt")}
      <div className="vn-row" role="group" aria-label="First line">
        <span>First line</span>
        {first(null, "None")}
        {first("first", "Indented")}
        {first("hanging", "Hanging")}
      </div>
    </>
  );
}

const PICTURE_TYPES: Record<string, string> = { "image/png": "png", "image/jpeg": "jpg", "image/gif": "gif", "image/webp": "webp" };

/** The pixel width of a picture file, when the page can decode it. */
async function pixelWidth(file: File): Promise<number | null> {
  if (typeof createImageBitmap !== "function") return null;
  try {
    const bmp = await createImageBitmap(file);
    const w = bmp.width;
    bmp.close();
    return w || null;
  } catch {
    return null;
  }
}

function PicturePanel({ editor, panel, folderName, onClose }: PagePanelsProps) {
  const [busy, setBusy] = useState(false);
  return (
    <>
      <p className="muted">{panel === "imagePage" ? "The picture fills a page of its own." : "The picture sits among the text; choose its place and size on the bar above the page."}</p>
      <label className="vn-tool vn-choose-picture">
        {busy ? "Adding…" : "Choose a picture…"}
        <input
          type="file"
          accept="image/png,image/jpeg,image/gif,image/webp"
          hidden
          data-testid="page-picture-file"
          disabled={busy}
          onChange={async (e) => {
            const file = e.target.files?.[0];
            e.target.value = "";
            if (!file) return;
            setBusy(true);
            try {
              const ext = PICTURE_TYPES[file.type];
              if (!ext) throw new Error("Choose a PNG, JPEG, GIF or WebP picture.");
              const bytes = new Uint8Array(await file.arrayBuffer());
              const width = panel === "picture" ? await pixelWidth(file) : null;
              const path = await importManuscriptImageBytes(folderName, ext, bytes);
              if (!editor.isDestroyed) insertPicture(editor, panel === "imagePage" ? "imagePage" : "manuscriptImage", path, width);
              onClose();
            } catch (err) {
              notify.error("That picture couldn't be added", err);
              setBusy(false);
            }
          }}
        />
      </label>
    </>
  );
}

function BoxPanel({ editor, onClose }: PagePanelsProps) {
  // Each kind is shown as it looks on the page: one without a ground of its own on the page's white.
  return (
    <div className="vn-row vn-box-kinds">
      {CALLOUTS.map((c) => (
        <button
          key={c.kind}
          type="button"
          data-box={c.kind}
          title={c.hint ?? c.label}
          style={{ background: c.ground ?? "#ffffff", borderLeft: c.draw === "bar" ? `4px solid ${c.edge}` : undefined, border: c.draw === "frame" ? `1.5px solid ${c.edge}` : undefined, borderTop: c.draw === "rules" ? `2px solid ${c.edge}` : undefined, borderBottom: c.draw === "rules" ? `2px solid ${c.edge}` : undefined, color: c.title, fontSize: 13 }}
          onMouseDown={keep}
          onClick={() => {
            insertBox(editor, c.kind);
            onClose();
          }}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}
