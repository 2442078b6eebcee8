// The styled-text dialog: looks, a live preview, the size and the effects; saving stores the
// picture in the book and the record on the picture's node.
import { useEffect, useRef, useState } from "react";
import type { Editor } from "@tiptap/core";
import { StaticCanvas } from "fabric";
import { importManuscriptImageBytes } from "../../bridge/commands";
import { useNavigation } from "../../stores/navigation";
import { mountDialog, useModal } from "../../shared/modal";
import { notify } from "../../stores/notices";
import { FxText } from "./fxtext";
import { fxReach, mergeFx, type Fx } from "./fx";
import { DARK_LOOKS, PAGE_LOOKS, type Look } from "./looks";
import { loadShippedFonts, SHIPPED_FAMILIES } from "./fonts";
import { MAX_PT, MIN_PT, SAVE_FAILED, newStyledText, opaqueBounds, readStyledText, saveScale, type StyledTextRecord } from "./styledText";
import { canvasBytes } from "./exportCover";
import "./cover.css";

function textObject(r: StyledTextRecord): FxText {
  return new FxText(r.text || " ", {
    fontFamily: r.fontFamily, fontWeight: r.fontWeight, fontStyle: r.fontStyle, underline: r.underline, textAlign: r.textAlign,
    charSpacing: r.charSpacing, lineHeight: r.lineHeight, angle: r.angle, skewX: r.skewX, skewY: r.skewY, opacity: r.opacity,
    fontSize: r.sizePt, fx: r.fx, originX: "center", originY: "center", width: 100000,
  });
}

/** Natural width of the text in text units (points). */
function naturalWidth(t: FxText): number {
  t.initDimensions();
  const w = Math.ceil(t.calcTextWidth()) + 2;
  t.set({ width: w });
  t.initDimensions();
  return w;
}

/** Draws the record at a scale onto a fresh canvas: its reach plus 24 on every side. */
export function drawStyledText(r: StyledTextRecord, maxSide?: number): { canvas: HTMLCanvasElement; scale: number } {
  const t = textObject(r);
  naturalWidth(t);
  const pad = fxReach(r.fx) + 24;
  const bw = t.getBoundingRect().width + 2 * pad;
  const bh = t.getBoundingRect().height + 2 * pad;
  const scale = maxSide ? Math.min(maxSide / Math.max(bw, bh), 4) : saveScale(bw, bh);
  const el = document.createElement("canvas");
  const sc = new StaticCanvas(el, { width: Math.ceil(bw * scale), height: Math.ceil(bh * scale), enableRetinaScaling: false, renderOnAddRemove: false });
  sc.setZoom(scale);
  t.set({ left: bw / 2, top: bh / 2 });
  sc.add(t);
  sc.renderAll();
  return { canvas: sc.getElement(), scale };
}

/** The saved picture: cropped to what was drawn; its width in text units. */
export async function renderStyledText(r: StyledTextRecord): Promise<{ png: Uint8Array; width: number }> {
  const { canvas, scale } = drawStyledText(r);
  const ctx = canvas.getContext("2d")!;
  const box = opaqueBounds(ctx.getImageData(0, 0, canvas.width, canvas.height).data, canvas.width, canvas.height);
  if (!box) throw new Error("nothing drawn");
  const out = document.createElement("canvas");
  out.width = box.w;
  out.height = box.h;
  out.getContext("2d")!.drawImage(canvas, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h);
  return { png: await canvasBytes(out, "image/png"), width: Math.round((box.w / scale) * 10) / 10 };
}

function Dialog(props: { initial: StyledTextRecord; lineWidthPt: number; onSave: (r: StyledTextRecord) => Promise<void>; onClose: () => void }) {
  const [r, setR] = useState<StyledTextRecord>(props.initial);
  const [dark, setDark] = useState(false);
  const [busy, setBusy] = useState(false);
  const [fontsReady, setFontsReady] = useState(false);
  const preview = useRef<HTMLDivElement | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useModal(box, () => !busy && props.onClose());
  const change = (p: Partial<StyledTextRecord>) => setR((x) => ({ ...x, ...p }));
  const setFx = (f: (fx: Fx) => Fx) => setR((x) => ({ ...x, fx: f(structuredClone(x.fx)) }));
  useEffect(() => void loadShippedFonts().then(() => setFontsReady(true)), []);
  useEffect(() => {
    const box = preview.current;
    if (!box || !fontsReady) return;
    const { canvas } = drawStyledText(r, 900);
    canvas.style.maxWidth = "100%";
    canvas.setAttribute("data-testid", "styled-preview-canvas");
    box.replaceChildren(canvas);
  }, [r, fontsReady]);
  const t = textObject(r);
  const fits = naturalWidth(t) > props.lineWidthPt;
  const look = (l: Look) => change({ fontFamily: l.font, fontWeight: l.weight ?? "bold", fx: mergeFx(l.fx) });
  return (
    <div className="overlay overlay--soft">
      <div ref={box} className="dialog styled-text-dialog" role="dialog" aria-modal="true" aria-label="Styled text" data-testid="styled-text-dialog" style={{ maxWidth: 980, width: "90vw", maxHeight: "90vh", overflow: "auto" }}>
        <h2>Styled text</h2>
        <textarea value={r.text} onChange={(e) => change({ text: e.target.value })} rows={2} data-testid="styled-text" />
        <div className="cover-row">
          <select value={r.fontFamily} onChange={(e) => change({ fontFamily: e.target.value })}>{SHIPPED_FAMILIES.map((f) => <option key={f}>{f}</option>)}</select>
          <label className="cover-check"><input type="checkbox" checked={r.fontWeight === "bold"} onChange={(e) => change({ fontWeight: e.target.checked ? "bold" : "normal" })} /> Bold</label>
          <label className="cover-check"><input type="checkbox" checked={r.fontStyle === "italic"} onChange={(e) => change({ fontStyle: e.target.checked ? "italic" : "normal" })} /> Italic</label>
          <label className="cover-check"><input type="checkbox" checked={r.underline} onChange={(e) => change({ underline: e.target.checked })} /> Underline</label>
          <label>Size <input type="number" min={MIN_PT} max={MAX_PT} value={r.sizePt} onChange={(e) => change({ sizePt: Math.min(MAX_PT, Math.max(MIN_PT, Number(e.target.value) || 40)) })} data-testid="styled-size" /> pt {fits ? <span data-testid="styled-fits">(fits the line)</span> : null}</label>
        </div>
        <div className="cover-row">
          <button type="button" className="btn btn--small" aria-pressed={!dark} onClick={() => setDark(false)}>On the page</button>
          <button type="button" className="btn btn--small" aria-pressed={dark} onClick={() => setDark(true)}>On dark</button>
        </div>
        <div ref={preview} data-testid="styled-preview" style={{ background: dark ? "#1b1f2a" : "#ffffff", padding: 8, minHeight: 80, display: "flex", justifyContent: "center" }} />
        {([["For the page", PAGE_LOOKS], ["For dark pictures", DARK_LOOKS]] as const).map(([title, looks]) => (
          <div key={title}>
            <h3>{title}</h3>
            <div className="cover-row">
              {looks.map((l) => <button key={l.name} type="button" className="btn btn--small" style={{ fontFamily: l.font }} title={l.name} onClick={() => look(l)} data-testid="styled-look" data-look={l.name}>Abc <small>{l.name}</small></button>)}
            </div>
          </div>
        ))}
        <div className="cover-row">
          <label>Colour <input type="color" value={/^#[0-9a-f]{6}$/i.test(r.fx.color) ? r.fx.color : "#000000"} onChange={(e) => setFx((fx) => ({ ...fx, color: e.target.value, fillMode: "solid" }))} /></label>
          {(["outline", "shadow", "glow", "box", "extrude", "neon", "echo", "distress"] as const).map((k) => (
            <label key={k} className="cover-check"><input type="checkbox" checked={r.fx[k].on} onChange={(e) => setFx((fx) => ({ ...fx, [k]: { ...fx[k], on: e.target.checked } }))} /> {k}</label>
          ))}
          <label>Curve <input type="range" min={-360} max={360} value={r.fx.curve} onChange={(e) => setFx((fx) => ({ ...fx, curve: Number(e.target.value) }))} /></label>
        </div>
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={props.onClose}>Cancel</button>
          <button type="button" className="btn btn--primary" disabled={busy || !r.text.trim()} data-testid="styled-save"
            onClick={() => { setBusy(true); void props.onSave(r).finally(() => setBusy(false)); }}>
            Save
          </button>
        </div>
      </div>
    </div>
  );
}

/** Opens the dialog for new words or for a styled-text picture at `existing.pos`. */
export function openStyledText(ed: Editor, existing: { pos: number; art: unknown } | null, words: string): void {
  const screen = useNavigation.getState().screen;
  const folderName = screen.name === "writing" ? screen.folderName : null;
  if (!folderName) return;
  let close = () => {};
  const initial = (existing && readStyledText(existing.art)) || newStyledText(words.trim());
  // The line in points: the page's text column at 96 pixels an inch.
  const lineWidthPt = ((ed.view.dom as HTMLElement).clientWidth || 624) * 0.75;
  const save = async (r: StyledTextRecord) => {
    try {
      const { png, width } = await renderStyledText(r);
      const path = await importManuscriptImageBytes(folderName, "png", png);
      const art = { ...r, width };
      const attrs = { path, alt: r.text, art, width: Math.round(Math.min(width, lineWidthPt) * 10) / 10 };
      if (ed.isDestroyed) throw new Error("the editor closed");
      if (existing) ed.chain().focus().command(({ tr }) => {
        const node = tr.doc.nodeAt(existing.pos);
        if (!node || node.type.name !== "manuscriptImage") return false;
        tr.setNodeMarkup(existing.pos, undefined, { ...node.attrs, ...attrs });
        return true;
      }).run();
      else ed.chain().focus().insertContent({ type: "manuscriptImage", attrs }).run();
      close();
    } catch {
      notify.error(SAVE_FAILED);
    }
  };
  close = mountDialog((c) => <Dialog initial={initial} lineWidthPt={lineWidthPt} onSave={save} onClose={c} />);
}
