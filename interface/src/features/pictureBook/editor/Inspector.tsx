// The inspector beside the stage: "Page" (layouts, colour, pictures and their fit), "Text" (each
// box's style and words, the book style), "Margins" (fit to margin) and "Notes".
import { useEffect, useRef, useState } from "react";
import { notify } from "../../../stores/notices";
import { changeLayout, framePicture, replacePage, setBookStyle, setBoxStyle, updateBox } from "../document/edits";
import { fitToMargin, type FitTarget } from "../document/fit";
import { safeFrame, fitAspect, frameShown } from "../document/geometry";
import { picturesOf, setPicture, swapPicture } from "../document/items";
import { moveSpans, styleRange } from "../document/spans";
import { FONTS, LAYOUTS, type Backing, type Fit, type LayoutId, type Picture, type TextBox, type TextStyle } from "../document/types";
import type { Ed } from "./context";
import { importPictures } from "./pictures";
import type { ItemActions } from "./itemActions";

export type InspectorTab = "Page" | "Text" | "Margins" | "Notes";
const TABS: InspectorTab[] = ["Page", "Text", "Margins", "Notes"];

const FITS: { id: Fit; label: string; hint: string }[] = [
  { id: "fill", label: "Fill", hint: "cropping the edges if needed" },
  { id: "fit", label: "Fit", hint: "the whole picture with space around it" },
  { id: "stretch", label: "Stretch", hint: "to the frame, may distort" },
  { id: "center", label: "Center", hint: "actual size in the middle of the frame" },
];
const BACKINGS: { id: Backing; label: string }[] = [
  { id: "none", label: "Plain" },
  { id: "light", label: "Light box" },
  { id: "dark", label: "Dark box" },
  { id: "shadow", label: "Shadow" },
  { id: "outline", label: "Outline" },
];

/** The next layout in table order. */
export const nextLayout = (id: LayoutId): LayoutId => LAYOUTS[(LAYOUTS.findIndex((l) => l.id === id) + 1) % LAYOUTS.length].id;

/** Runs "Fit to margin" and reports it, with "Undo" when something changed. */
export function runFit(ed: Ed, target: FitTarget) {
  const before = ed.current();
  const r = fitToMargin(ed.measurer(), before, target);
  if (!r.changed) {
    notify.info(r.title);
    return;
  }
  ed.change(r.doc, false);
  notify.undo(r.title, r.details, () => ed.change(before, false));
}

function PagePanel({ ed }: { ed: Ed }) {
  const page = ed.doc.pages[ed.index];
  const pics = picturesOf(page);
  const chosen = ed.selected?.kind === "picture" ? ed.selected.index : pics.length ? 0 : -1;
  const pic = pics[chosen];
  const replaceInput = useRef<HTMLInputElement>(null);
  const set = (fn: (p: NonNullable<typeof pic>) => NonNullable<typeof pic>) => pic && ed.change(setPicture(ed.current(), ed.index, chosen, fn(pic)), false);
  return (
    <div className="pb-panel" data-testid="pb-panel-page">
      <div className="pb-layouts" data-tour-id="pb-layouts">
        {LAYOUTS.map((l) => (
          <button
            key={l.id}
            type="button"
            className={"pb-layout" + (page.layout === l.id ? " pb-layout--current" : "")}
            data-testid={`pb-layout-${l.id}`}
            aria-pressed={page.layout === l.id}
            disabled={ed.readOnly}
            onClick={() => ed.change(changeLayout(ed.current(), ed.index, l.id), false)}
            title={l.label}
          >
            <span className="pb-layout-thumb" style={{ background: l.bgColor }}>
              {l.picture ? <i style={{ left: `${l.picture.x}%`, top: `${l.picture.y}%`, width: `${l.picture.w}%`, height: `${l.picture.h}%` }} /> : null}
              <b style={{ left: `${l.text.x}%`, top: `${l.text.y}%`, width: `${l.text.w}%`, height: `${l.text.h}%` }} />
            </span>
            {l.label}
          </button>
        ))}
      </div>
      <button type="button" className="btn" data-testid="pb-next-layout" disabled={ed.readOnly} onClick={() => ed.change(changeLayout(ed.current(), ed.index, nextLayout(page.layout)), false)}>
        Next layout ⟳
      </button>
      <label className="pb-field">
        Page colour
        <input type="color" data-testid="pb-page-colour" value={page.bgColor} disabled={ed.readOnly} onChange={(e) => ed.change(replacePage(ed.current(), ed.index, { ...page, bgColor: e.target.value }))} />
      </label>
      <div className="pb-pictures" data-tour-id="pb-picture">
        {pics.map((p, i) => (
          <button key={p.id ?? i} type="button" className={"pb-chip" + (i === chosen ? " pb-chip--on" : "")} data-testid="pb-picture-item" onClick={() => ed.select({ kind: "picture", index: i })}>
            Picture {i + 1}
            {frameShown(p.frame) ? "" : " (hidden by this layout)"}
          </button>
        ))}
        <button type="button" className="btn" data-testid="pb-add-picture" disabled={ed.readOnly} onClick={() => ITEM.actions?.choosePictures()}>
          Add picture…
        </button>
      </div>
      {pic ? (
        <>
          <div className="pb-fits" role="radiogroup">
            {FITS.map((f) => (
              <label key={f.id} title={f.hint}>
                <input type="radio" name="pb-fit" data-testid={`pb-fit-${f.id}`} checked={pic.fit === f.id} disabled={ed.readOnly} onChange={() => set((p) => ({ ...p, fit: f.id }))} />
                {f.label} — {f.hint}
              </label>
            ))}
          </div>
          <div className="pb-buttons">
            <button type="button" className="btn" disabled={ed.readOnly} onClick={() => set((p) => framePicture(ed.doc, p, "margin"))}>Fit to margin</button>
            <button type="button" className="btn" disabled={ed.readOnly} onClick={() => set((p) => framePicture(ed.doc, p, "bleed"))}>Full bleed</button>
            <button type="button" className="btn" disabled={ed.readOnly} onClick={() => set((p) => framePicture(ed.doc, p, "stretch"))}>Stretch to page</button>
            <button type="button" className="btn" disabled={ed.readOnly} onClick={() => set((p) => framePicture(ed.doc, p, "fitPage"))}>Fit to page</button>
            <button type="button" className="btn" disabled={ed.readOnly || chosen >= pics.length - 1} onClick={() => { ed.change(swapPicture(ed.current(), ed.index, chosen, 1), false); ed.select({ kind: "picture", index: chosen + 1 }); }}>Bring forward</button>
            <button type="button" className="btn" disabled={ed.readOnly || chosen <= 0} onClick={() => { ed.change(swapPicture(ed.current(), ed.index, chosen, -1), false); ed.select({ kind: "picture", index: chosen - 1 }); }}>Send back</button>
            <button type="button" className="btn" disabled={ed.readOnly} onClick={() => replaceInput.current?.click()}>Replace…</button>
            <button type="button" className="btn" data-testid="pb-remove-picture" disabled={ed.readOnly} onClick={() => { ed.select({ kind: "picture", index: chosen }); ITEM.actions?.remove(); }}>Remove</button>
          </div>
          <input
            ref={replaceInput}
            type="file"
            hidden
            accept="image/png,image/jpeg,image/webp,image/gif"
            onChange={async (e) => {
              const files = [...(e.target.files ?? [])];
              e.target.value = "";
              try {
                const [n] = await importPictures(ed.folderName, files.slice(0, 1));
                if (!n) return;
                const frame = !frameShown(pic.frame) ? safeFrame(ed.doc.format, ed.doc.pages.length) : pic.fit === "stretch" ? fitAspect(pic.frame, n.naturalW, n.naturalH, ed.doc.format) : pic.frame;
                ed.change(setPicture(ed.current(), ed.index, chosen, { ...withoutMark(pic), path: n.path, naturalW: n.naturalW, naturalH: n.naturalH, frame }), false);
              } catch (err) {
                notify.error("The picture could not be replaced", err);
              }
            }}
          />
        </>
      ) : null}
    </div>
  );
}

/** A picture without the mark of a refused file (a replaced one has its own). */
function withoutMark(pic: Picture): Picture {
  const { missing: _, ...rest } = pic;
  return rest;
}

/** The editor's item actions, for panels that reach them without props. */
export const ITEM: { actions: ItemActions | null } = { actions: null };

/** The new text box whose words take the focus when its panel shows. */
export const TYPE_INTO: { box: string | null } = { box: null };

function BoxPanel({ ed, box, n }: { ed: Ed; box: TextBox; n: number }) {
  const area = useRef<HTMLTextAreaElement>(null);
  const [range, setRange] = useState<[number, number] | null>(null);
  const ranged = range && range[1] > range[0];
  const style = (patch: Partial<TextStyle>) => ed.change(setBoxStyle(ed.current(), ed.index, box.id, patch), false);
  // Bold, italic, colour and font go to the highlighted words when there are some.
  const runStyle = (key: "bold" | "italic" | "color" | "fontFamily", value: unknown) => {
    if (ranged) {
      ed.change(updateBox(ed.current(), ed.index, box.id, { spans: styleRange(box, range![0], range![1], { [key]: value }) }), false);
    } else style({ [key]: value } as Partial<TextStyle>);
  };
  const off = ed.readOnly;
  // A box just added is for typing into: its words take the focus, the caret after them.
  useEffect(() => {
    const a = area.current;
    if (!a || TYPE_INTO.box !== box.id) return;
    TYPE_INTO.box = null;
    a.focus();
    a.setSelectionRange(a.value.length, a.value.length);
  }, [box.id]);
  return (
    <fieldset className="pb-box-panel" data-testid="pb-box-panel" data-id={box.id} onFocus={() => ed.select({ kind: "box", id: box.id })}>
      <legend>Text box {n}</legend>
      <textarea
        ref={area}
        data-testid="pb-box-text"
        data-id={box.id}
        value={box.text}
        readOnly={off}
        rows={3}
        onChange={(e) => {
          const text = e.target.value;
          const spans = moveSpans(box.spans, box.text, text);
          ed.change(updateBox(ed.current(), ed.index, box.id, { text, spans: spans.length ? spans : undefined }));
        }}
        onSelect={(e) => setRange([e.currentTarget.selectionStart, e.currentTarget.selectionEnd])}
        onKeyDown={(e) => {
          if ((e.ctrlKey || e.metaKey) && (e.key === "b" || e.key === "i")) {
            e.preventDefault();
            runStyle(e.key === "b" ? "bold" : "italic", e.key === "b" ? !box.bold : !box.italic);
          }
        }}
      />
      <p className="muted pb-scope">{ranged ? "Applies to the highlighted words" : "Applies to the whole text box"}</p>
      <div className="pb-row">
        <select data-testid="pb-box-font" value={box.fontFamily} disabled={off} onChange={(e) => runStyle("fontFamily", e.target.value)}>
          {FONTS.map((f) => (
            <option key={f} value={f} style={{ fontFamily: `"${f}"` }}>
              {f}
            </option>
          ))}
        </select>
        <input type="number" data-testid="pb-box-size" min={6} max={200} step={0.5} value={box.fontSize} disabled={off} onChange={(e) => Number(e.target.value) > 0 && style({ fontSize: Number(e.target.value) })} />
        <input type="color" data-testid="pb-box-colour" value={box.color} disabled={off} onChange={(e) => runStyle("color", e.target.value)} />
      </div>
      <div className="pb-row">
        {(["left", "center", "right"] as const).map((a) => (
          <button key={a} type="button" className={"btn btn--small" + (box.align === a ? " btn--primary" : "")} disabled={off} onClick={() => style({ align: a })}>
            {a === "left" ? "Left" : a === "center" ? "Centre" : "Right"}
          </button>
        ))}
        {(["top", "middle", "bottom"] as const).map((a) => (
          <button key={a} type="button" className={"btn btn--small" + (box.valign === a ? " btn--primary" : "")} disabled={off} onClick={() => style({ valign: a })}>
            {a === "top" ? "Top" : a === "middle" ? "Middle" : "Bottom"}
          </button>
        ))}
      </div>
      <div className="pb-row">
        <button type="button" className={"btn btn--small" + (box.bold ? " btn--primary" : "")} data-testid="pb-box-bold" disabled={off} onClick={() => runStyle("bold", !box.bold)}>
          <b>B</b>
        </button>
        <button type="button" className={"btn btn--small" + (box.italic ? " btn--primary" : "")} data-testid="pb-box-italic" disabled={off} onClick={() => runStyle("italic", !box.italic)}>
          <i>I</i>
        </button>
        <select data-testid="pb-box-backing" value={box.backing} disabled={off} onChange={(e) => style({ backing: e.target.value as Backing })}>
          {BACKINGS.map((b) => (
            <option key={b.id} value={b.id}>
              {b.label}
            </option>
          ))}
        </select>
      </div>
      {ed.doc.textStyle ? (
        <label className="pb-field">
          <input type="checkbox" checked={box.ownStyle === true} disabled={off} onChange={(e) => ed.change(updateBox(ed.current(), ed.index, box.id, { ownStyle: e.target.checked || undefined }), false)} />
          Keep this box's own style
        </label>
      ) : null}
      <button type="button" className="btn btn--small" data-testid="pb-remove-box" disabled={off} onClick={() => { ed.select({ kind: "box", id: box.id }); ITEM.actions?.remove(); }}>
        Remove text box
      </button>
    </fieldset>
  );
}

function TextPanel({ ed }: { ed: Ed }) {
  const page = ed.doc.pages[ed.index];
  const chosen = ed.selected?.kind === "box" ? page.textBoxes.find((b) => b.id === (ed.selected as { id: string }).id) : page.textBoxes[0];
  return (
    <div className="pb-panel" data-testid="pb-panel-text" data-tour-id="pb-text">
      <label className="pb-field">
        <input
          type="checkbox"
          data-testid="pb-book-style"
          checked={!!ed.doc.textStyle}
          disabled={ed.readOnly || (!ed.doc.textStyle && !chosen)}
          onChange={(e) => {
            const before = ed.current();
            ed.change(setBookStyle(before, e.target.checked, chosen), false);
            if (e.target.checked) notify.undo("The book's text style is set", undefined, () => ed.change(before, false));
          }}
        />
        One text style for the whole book
      </label>
      {page.textBoxes.map((b, i) => (
        <BoxPanel key={b.id} ed={ed} box={b} n={i + 1} />
      ))}
      <button type="button" className="btn" data-testid="pb-add-box" disabled={ed.readOnly} onClick={() => ITEM.actions?.addBox({ x: 15, y: 40, w: 70, h: 20 })}>
        Add a text box
      </button>
    </div>
  );
}

function MarginsPanel({ ed }: { ed: Ed }) {
  const box = ed.selected?.kind === "box" ? ed.selected.id : null;
  return (
    <div className="pb-panel" data-testid="pb-panel-margins">
      <p className="muted">Brings pictures and text inside the safe area, away from the trim and the spine, and makes text smaller where it no longer fits.</p>
      <button type="button" className="btn" data-testid="pb-fit-box" disabled={ed.readOnly || !box} onClick={() => box && runFit(ed, { kind: "box", index: ed.index, boxId: box })}>
        Fit to margin: this text box
      </button>
      <button type="button" className="btn" data-testid="pb-fit-page" disabled={ed.readOnly} onClick={() => runFit(ed, { kind: "page", index: ed.index })}>
        Fit to margin: this page
      </button>
      <button type="button" className="btn" data-testid="pb-fit-book" disabled={ed.readOnly} onClick={() => runFit(ed, { kind: "book" })}>
        Fit to margin: the whole book
      </button>
    </div>
  );
}

function NotesPanel({ ed }: { ed: Ed }) {
  const page = ed.doc.pages[ed.index];
  return (
    <div className="pb-panel" data-testid="pb-panel-notes">
      <label className="pb-field pb-field--column">
        What happens on this page
        <textarea data-testid="pb-beat" value={page.beat} readOnly={ed.readOnly} rows={3} onChange={(e) => ed.change(replacePage(ed.current(), ed.index, { ...ed.current().pages[ed.index], beat: e.target.value }))} />
      </label>
      <label className="pb-field pb-field--column">
        Note for the illustrator
        <textarea data-testid="pb-brief" value={page.brief} placeholder="What should be drawn here?" readOnly={ed.readOnly} rows={3} onChange={(e) => ed.change(replacePage(ed.current(), ed.index, { ...ed.current().pages[ed.index], brief: e.target.value }))} />
      </label>
    </div>
  );
}

export function Inspector({ ed, tab, setTab }: { ed: Ed; tab: InspectorTab; setTab(t: InspectorTab): void }) {
  if (!ed.doc.pages[ed.index]) return null;
  return (
    <aside className="pb-inspector" data-testid="pb-inspector">
      <div className="pb-tabs" role="tablist">
        {TABS.map((t) => (
          <button key={t} type="button" role="tab" className={"pb-tab" + (tab === t ? " pb-tab--on" : "")} aria-selected={tab === t} data-testid={`pb-inspector-${t.toLowerCase()}`} onClick={() => setTab(t)}>
            {t}
          </button>
        ))}
      </div>
      {tab === "Page" ? <PagePanel ed={ed} /> : tab === "Text" ? <TextPanel ed={ed} /> : tab === "Margins" ? <MarginsPanel ed={ed} /> : <NotesPanel ed={ed} />}
    </aside>
  );
}

