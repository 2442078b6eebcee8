// The chapter opener shown at a chapter's start: a line under the title and an opening quote
// with its source. The texts are the chapter's; how they look holds for the whole book.
import { useEffect, useRef, useState } from "react";
import { ONLY_OWNERS } from "../../document/setApart";
import { OPENER_ALIGNS, OPENER_SHADES, OPENER_SIZES, SHADE_COLOUR, SIZE_FACTOR, openerLookOf, openersOf, type OpenerEntry, type OpenerStyle } from "../../document/chapterOpener";

export interface ChapterOpenerProps {
  chapterId: string;
  document: unknown;
  /** Owners and co-writers change the opener and its look; others read it. */
  canChange: boolean;
  /** Writes a chapter's texts (the chapter they were typed for, which may no longer be shown). */
  onChange: (entry: OpenerEntry, chapterId: string) => void;
  onLook: (part: "line" | "quote", change: Partial<OpenerStyle>) => void;
}

const EMPTY: OpenerEntry = { line: "", quote: "", source: "" };
const ALIGN_LABEL = { left: "Left", center: "Centre", right: "Right" } as const;

function LookBar({ part, look, disabled, onLook }: { part: "line" | "quote"; look: OpenerStyle; disabled: boolean; onLook: ChapterOpenerProps["onLook"] }) {
  const title = (t: string) => (disabled ? ONLY_OWNERS : t);
  const toggle = (key: "bold" | "italic" | "caps", label: string, tip: string) => (
    <button type="button" className={look[key] ? "vn-tool vn-tool-on" : "vn-tool"} aria-pressed={look[key]} data-testid={`opener-${part}-${key}`} disabled={disabled} title={title(tip)} onClick={() => onLook(part, { [key]: !look[key] })}>
      {label}
    </button>
  );
  return (
    <span className="vn-opener-look" role="toolbar" aria-label={part === "line" ? "Look of the line" : "Look of the quote"}>
      {toggle("bold", "B", "Bold, in every chapter")}
      {toggle("italic", "I", "Italic, in every chapter")}
      {toggle("caps", "Caps", "Capitals, in every chapter")}
      <select data-testid={`opener-${part}-shade`} aria-label="Shade" disabled={disabled} title={title("Shade, in every chapter")} value={look.shade} onChange={(e) => onLook(part, { shade: e.target.value as OpenerStyle["shade"] })}>
        {OPENER_SHADES.map((s) => (
          <option key={s} value={s}>
            {SHADE_COLOUR[s].label}
          </option>
        ))}
      </select>
      <select data-testid={`opener-${part}-size`} aria-label="Size" disabled={disabled} title={title("Size")} value={look.size} onChange={(e) => onLook(part, { size: e.target.value as OpenerStyle["size"] })}>
        {OPENER_SIZES.map((s) => (
          <option key={s} value={s}>
            {SIZE_FACTOR[s].label}
          </option>
        ))}
      </select>
      {OPENER_ALIGNS.map((a) => (
        <button key={a} type="button" className={(look.align ?? "center") === a ? "vn-tool vn-tool-on" : "vn-tool"} data-testid={`opener-${part}-align-${a}`} disabled={disabled} title={title(ALIGN_LABEL[a])} onClick={() => onLook(part, { align: a })}>
          {ALIGN_LABEL[a]}
        </button>
      ))}
    </span>
  );
}

const styleOf = (s: OpenerStyle): React.CSSProperties => ({
  fontWeight: s.bold ? "bold" : undefined,
  fontStyle: s.italic ? "italic" : "normal",
  textTransform: s.caps ? "uppercase" : undefined,
  color: SHADE_COLOUR[s.shade].colour ?? undefined,
  fontSize: `${SIZE_FACTOR[s.size].factor}em`,
  textAlign: s.align ?? "center",
});

/** What the book keeps of an entry: nothing when it has neither a line nor a quote. */
const kept = (e: OpenerEntry | undefined) => (e && (e.line.trim() || e.quote.trim()) ? e : EMPTY);
const same = (a: OpenerEntry, b: OpenerEntry) => a.line === b.line && a.quote === b.quote && a.source === b.source;

export function ChapterOpener(props: ChapterOpenerProps) {
  const stored = openersOf(props.document)[props.chapterId] ?? EMPTY;
  const look = openerLookOf(props.document);
  const [entry, setEntry] = useState(stored);
  const pending = useRef<{ chapterId: string; entry: OpenerEntry } | null>(null);
  // What this opener last wrote for its chapter, as the book keeps it.
  const written = useRef<{ chapterId: string; entry: OpenerEntry } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const onChange = useRef(props.onChange);
  onChange.current = props.onChange;
  const flush = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const p = pending.current;
    pending.current = null;
    if (!p) return;
    written.current = { chapterId: p.chapterId, entry: kept(p.entry) };
    onChange.current(p.entry, p.chapterId);
  };
  // Texts are written a moment after typing stops, and at once when the opener goes away.
  useEffect(() => () => flush(), []);
  // The fields follow the book when someone else changed the opener or another chapter opens. The
  // book comes back with this opener's own write as it keeps it: a source typed before any line or
  // quote is not kept there, and the field must not lose it.
  useEffect(() => {
    if (pending.current?.chapterId === props.chapterId) return;
    const own = written.current;
    if (own && own.chapterId === props.chapterId && same(own.entry, stored)) return;
    written.current = null;
    setEntry(stored);
  }, [props.document, props.chapterId]); // eslint-disable-line react-hooks/exhaustive-deps
  const edit = (change: Partial<OpenerEntry>) => {
    const next = { ...entry, ...change };
    if (pending.current && pending.current.chapterId !== props.chapterId) flush();
    setEntry(next);
    pending.current = { chapterId: props.chapterId, entry: next };
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(flush, 600);
  };
  const ro = !props.canChange;
  return (
    <div className="vn-opener" data-testid="chapter-opener" title={ro ? ONLY_OWNERS : undefined}>
      <div className="vn-opener-part">
        <LookBar part="line" look={look.line} disabled={ro} onLook={props.onLook} />
        <input data-testid="opener-line" placeholder="Line under the title" aria-label="Line under the title" readOnly={ro} value={entry.line} style={styleOf(look.line)} onChange={(e) => edit({ line: e.target.value })} onBlur={flush} />
      </div>
      <div className="vn-opener-part">
        <LookBar part="quote" look={look.quote} disabled={ro} onLook={props.onLook} />
        <textarea data-testid="opener-quote" placeholder="Opening quote" aria-label="Opening quote" rows={Math.max(2, entry.quote.split("\n").length)} readOnly={ro} value={entry.quote} style={styleOf(look.quote)} onChange={(e) => edit({ quote: e.target.value })} onBlur={flush} />
        <input data-testid="opener-source" placeholder="Source" aria-label="Source" readOnly={ro} value={entry.source} style={{ textAlign: look.quote.align ?? "center" }} onChange={(e) => edit({ source: e.target.value })} onBlur={flush} />
      </div>
    </div>
  );
}
