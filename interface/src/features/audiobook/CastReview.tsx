// Checking who says what: one paragraph at a time ("Next line to check" goes to the next one the
// analysis is unsure of), drawn in its speakers' colours; a brush (a character or the narrator)
// paints the selected words, and Undo takes the last paints back.
import { useRef, useState } from "react";
import { NARRATOR, PaintHistory, highlightOf, nextToCheck, paintRange, type AnalysedParagraph, type CastDoc, type Paint } from "../../shared/speech/cast";

interface Props {
  paragraphs: AnalysedParagraph[];
  characters: string[];
  doc: CastDoc;
  onPaints: (paints: Record<string, Paint[]>) => void;
}

/** Who speaks each unit of the paragraph once its paints apply. */
function speakersWithPaints(p: AnalysedParagraph, paints: readonly Paint[]): (string | null)[] {
  const out = p.speakers.slice();
  for (const r of paints) for (let i = Math.max(0, r.s); i < Math.min(r.e, out.length); i++) out[i] = r.who === NARRATOR ? null : r.who;
  return out;
}

/** The offset of a point of the selection inside the drawn paragraph. */
function offsetIn(box: HTMLElement, node: Node, offset: number): number | null {
  const el = node instanceof Element ? node : node.parentElement;
  const span = el?.closest<HTMLElement>("[data-from]");
  if (!span || !box.contains(span)) return null;
  return Number(span.dataset.from) + (node.nodeType === Node.TEXT_NODE ? offset : 0);
}

export function CastReview({ paragraphs, characters, doc, onPaints }: Props) {
  const [at, setAt] = useState(-1);
  const [brush, setBrush] = useState<string>(NARRATOR);
  const history = useRef(new PaintHistory());
  const box = useRef<HTMLParagraphElement>(null);
  const para = at >= 0 ? paragraphs[at] : undefined;

  const next = () => setAt(nextToCheck(paragraphs, doc.paints, at < 0 ? -1 : at));
  const paint = () => {
    const sel = window.getSelection();
    if (!para || !box.current || !sel || sel.rangeCount === 0) return;
    const r = sel.getRangeAt(0);
    const a = offsetIn(box.current, r.startContainer, r.startOffset);
    const b = offsetIn(box.current, r.endContainer, r.endOffset);
    if (a === null || b === null || a === b) return;
    history.current.push(doc.paints);
    onPaints({ ...doc.paints, [para.key]: paintRange(doc.paints[para.key] ?? [], Math.min(a, b), Math.max(a, b), brush) });
    sel.removeAllRanges();
  };
  const undo = () => {
    const last = history.current.pop();
    if (last) onPaints(last);
  };

  const pieces: { from: number; text: string; who: string | null }[] = [];
  if (para) {
    const who = speakersWithPaints(para, doc.paints[para.key] ?? []);
    for (let i = 0; i < para.text.length; i++) {
      const w = para.quote[i] ? null : who[i];
      const last = pieces[pieces.length - 1];
      if (last && last.who === w) last.text += para.text[i];
      else pieces.push({ from: i, text: para.text[i], who: w });
    }
  }

  return (
    <div className="audiobook-review" data-testid="cast-review" data-tour-id="audiobook-page">
      <div className="audiobook-row">
        <button type="button" className="btn" data-testid="cast-next" onClick={next}>
          Next line to check
        </button>
        <select value={brush} aria-label="Brush" onChange={(e) => setBrush(e.target.value)}>
          <option value={NARRATOR}>Narrator</option>
          {characters.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <button type="button" className="btn" disabled={!para} onMouseDown={(e) => e.preventDefault()} onClick={paint}>
          Paint selection
        </button>
        <button type="button" className="btn btn--ghost" disabled={history.current.size === 0} onClick={undo}>
          Undo
        </button>
      </div>
      {at >= 0 && !para ? <p className="muted">Every line has a speaker.</p> : null}
      {para ? (
        <p ref={box} className="audiobook-review-text" data-testid="cast-review-text">
          {pieces.map((p) => (
            <span key={p.from} data-from={p.from} title={p.who ?? "Narrator"} style={p.who && doc.colors[p.who] ? { background: highlightOf(doc.colors[p.who]) } : undefined}>
              {p.text}
            </span>
          ))}
        </p>
      ) : null}
    </div>
  );
}

/** "Add a character by name": a name not in the cast yet joins its extra characters. */
export function AddCharacter({ extra, onAdd, className }: { extra: string[]; onAdd: (name: string) => void; className: string }) {
  const [newName, setNewName] = useState("");
  return (
    <form
      className={className}
      onSubmit={(e) => {
        e.preventDefault();
        const name = newName.replace(/\s+/gu, " ").trim();
        if (name && !extra.includes(name)) onAdd(name);
        setNewName("");
      }}
    >
      <input value={newName} placeholder="Add a character by name" aria-label="Add a character by name" onChange={(e) => setNewName(e.target.value)} />
      <button type="submit" className="btn" disabled={!newName.trim()}>
        Add
      </button>
    </form>
  );
}
