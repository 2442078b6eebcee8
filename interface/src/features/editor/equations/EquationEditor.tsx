// The equation editor: a math field (loaded on first use, its fonts and sounds switched off)
// with palettes of templates, the formula as TeX beside it, and the typeset preview.
import { useEffect, useRef, useState } from "react";
import { MathfieldElement } from "mathlive";
import { mountDialog, useModal } from "../../../shared/modal";
import { cleanTex } from "./cleanTex";
import { PALETTES } from "./palettes";
import { typeset, type TypesetResult } from "../../../document/equations/typeset";
import "../figures/figures.css";

MathfieldElement.fontsDirectory = null;
MathfieldElement.soundsDirectory = null;

export function showEquationEditor(tex: string, isNew: boolean, display: boolean): Promise<string | null> {
  return new Promise((resolve) => {
    mountDialog((close) => (
      <EquationEditor
        tex={tex}
        isNew={isNew}
        display={display}
        done={(v) => {
          close();
          resolve(v);
        }}
      />
    ));
  });
}

function EquationEditor({ tex: start, isNew, display, done }: { tex: string; isNew: boolean; display: boolean; done: (v: string | null) => void }) {
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<MathfieldElement | null>(null);
  const slot = useRef<HTMLDivElement>(null);
  const [tex, setTex] = useState(start);
  const [palette, setPalette] = useState(PALETTES[0].id);
  const [result, setResult] = useState<TypesetResult | null>(null);
  useModal(box, () => done(null));

  useEffect(() => {
    const mf = new MathfieldElement();
    mf.dataset.testid = "equation-field";
    mf.value = start;
    mf.addEventListener("input", () => setTex(cleanTex(mf.getValue("latex"))));
    slot.current?.appendChild(mf);
    field.current = mf;
    requestAnimationFrame(() => mf.focus());
    return () => mf.remove();
  }, [start]);

  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => void typeset(tex, display).then((r) => live && setResult(r)), 60);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [tex, display]);

  const insert = (latex: string) => {
    const mf = field.current;
    if (!mf) return;
    mf.insert(latex, { selectionMode: "placeholder", focus: true });
    setTex(cleanTex(mf.getValue("latex")));
  };
  const typed = (v: string) => {
    setTex(v);
    if (field.current && cleanTex(field.current.getValue("latex")) !== v) field.current.value = v;
  };
  const items = PALETTES.find((p) => p.id === palette)!.items;
  return (
    <div className="vn-figure-backdrop">
      <div ref={box} className="vn-figure-dialog wide" role="dialog" aria-label={isNew ? "Add an equation" : "Change the equation"} data-testid="equation-editor">
        <h2>{isNew ? "Add an equation" : "Change the equation"}</h2>
        <div className="vn-choice" role="tablist">
          {PALETTES.map((p) => (
            <button key={p.id} type="button" role="tab" aria-selected={p.id === palette} className={p.id === palette ? "on" : ""} data-testid={`equation-palette-${p.id}`} onClick={() => setPalette(p.id)}>
              {p.label}
            </button>
          ))}
        </div>
        <div className="vn-row vn-equation-palette">
          {items.map((t) => (
            <button key={t.label} type="button" title={t.label} aria-label={t.label} data-testid="equation-template" onMouseDown={(e) => e.preventDefault()} onClick={() => insert(t.latex)}>
              {t.face}
            </button>
          ))}
        </div>
        <div ref={slot} className="vn-equation-field" />
        <label className="vn-figure-controls">
          The formula as TeX
          <input value={tex} spellCheck={false} data-testid="equation-tex" onChange={(e) => typed(e.target.value)} />
        </label>
        <div className="vn-equation-preview" data-testid="equation-preview" data-state={result ? ("error" in result ? "error" : "ready") : "typesetting"}>
          {result && ("error" in result ? <span className="vn-equation-error">{result.error}</span> : <span dangerouslySetInnerHTML={{ __html: result.svg }} />)}
        </div>
        <div className="vn-figure-actions">
          <button type="button" data-testid="equation-cancel" onClick={() => done(null)}>
            Cancel
          </button>
          <button type="button" className="primary" data-testid="equation-save" onClick={() => done(cleanTex(tex))}>
            {isNew ? "Add equation" : "Save"}
          </button>
        </div>
      </div>
    </div>
  );
}
