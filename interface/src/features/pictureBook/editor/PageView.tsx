// The page in CSS units relative to its width, laid out as the renderer lays it out (font size
// as a share of the page width, 0.06 inch padding, line height 1.3), for the stage, the strip
// and the export preview. Every stored line is its own row, so a trailing newline shows its
// empty line; sentences can be highlighted and made clickable.
import { memo, useEffect, useState, type CSSProperties, type PointerEvent as ReactPointerEvent } from "react";
import { frameShown } from "../document/geometry";
import { isLight, readableBoxes } from "../document/readable";
import { cleanSpans, piecesOf } from "../document/spans";
import { sentenceRanges } from "../document/sentences";
import { readingOrder } from "../document/sentences";
import type { Fit, Format, Frame, Page, Picture, TextBox } from "../document/types";
import { PADDING_IN, LINE_HEIGHT } from "../render/layout";
import { pictureUrl, thumbUrl } from "./pictures";

export type Item = { kind: "picture"; index: number } | { kind: "box"; id: string };

export interface Mark {
  start: number;
  end: number;
  kind: string;
}

interface Props {
  page: Page;
  format: Format;
  folderName: string;
  selected?: Item | null;
  /** The sentence to highlight, numbered through the page. */
  sentence?: number | null;
  onSentence?: (index: number) => void;
  onItemDown?: (item: Item, e: ReactPointerEvent) => void;
  /** Analysis marks by box id. */
  marks?: Record<string, Mark[]>;
  thumb?: boolean;
  /** The page's size in pixels, when its holder gives one. */
  size?: { width: number; height: number } | null;
}

const pct = (f: Frame): CSSProperties => ({ left: `${f.x}%`, top: `${f.y}%`, width: `${f.w}%`, height: `${f.h}%` });
const OBJECT_FIT: Record<Fit, CSSProperties["objectFit"]> = { fill: "cover", fit: "contain", stretch: "fill", center: "none" };

/** The mark of a picture that is not there (refused, or its file would not load), as the cover designer marks one. */
export const MISSING_PICTURE = "Picture missing";

function PictureImg({ pic, folderName, format, small }: { pic: Picture; folderName: string; format: Format; small?: boolean }) {
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    setFailed(false);
    if (pic.missing) return;
    (small ? thumbUrl : pictureUrl)(folderName, pic.path).then(
      (u) => live && setUrl(u),
      () => {
        if (!live) return;
        setUrl(null);
        setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [folderName, pic.path, pic.missing, small]);
  if (pic.missing || failed) {
    return (
      <div className="pb-picture-missing" data-testid={small ? undefined : "pb-picture-missing"} title={small ? undefined : "Choose Replace… on the Page tab to add it again."}>
        {small ? null : <span>{MISSING_PICTURE}</span>}
      </div>
    );
  }
  if (!url) return <div className="pb-picture-loading" />;
  if (pic.fit === "center") {
    const w = (pic.naturalW / 300 / format.widthIn) * 100;
    return <img src={url} alt="" draggable={false} style={{ position: "absolute", left: "50%", top: "50%", width: `${w}cqw`, transform: "translate(-50%, -50%)", maxWidth: "none" }} />;
  }
  return <img src={url} alt="" draggable={false} style={{ width: "100%", height: "100%", objectFit: OBJECT_FIT[pic.fit], display: "block" }} />;
}

function boxStyle(box: TextBox, format: Format): CSSProperties {
  const pad = (PADDING_IN / format.widthIn) * 100;
  const size = (box.fontSize / (format.widthIn * 72)) * 100;
  const s: CSSProperties = {
    ...pct(box.frame),
    padding: `${pad}cqw`,
    fontFamily: `"${box.fontFamily}"`,
    fontSize: `${size}cqw`,
    lineHeight: LINE_HEIGHT,
    color: box.color,
    fontWeight: box.bold ? 700 : 400,
    fontStyle: box.italic ? "italic" : "normal",
    textAlign: box.align,
    justifyContent: box.valign === "top" ? "flex-start" : box.valign === "bottom" ? "flex-end" : "center",
  };
  if (box.backing === "light" || box.backing === "dark") {
    s.background = box.backing === "light" ? "rgba(255,255,255,0.78)" : "rgba(0,0,0,0.55)";
    s.borderRadius = `${1.5 * pad}cqw`;
  } else if (box.backing === "shadow") s.textShadow = "0 0.05em 0.18em rgba(0,0,0,0.75)";
  else if (box.backing === "outline") {
    const light = isLight(box.color);
    Object.assign(s, { WebkitTextStroke: `0.12em ${light ? "#000" : "#fff"}`, paintOrder: "stroke fill", strokeLinejoin: "round" });
  }
  return s;
}

/** A box's rows with their pieces, each knowing its sentence, span style and analysis mark. */
function BoxText({ box, base, sentence, onSentence, marks }: { box: TextBox; base: number; sentence?: number | null; onSentence?: (i: number) => void; marks?: Mark[] }) {
  const spans = cleanSpans(box.spans, box.text.length);
  let offset = 0;
  let n = base;
  const rows = box.text.split("\n").map((line, row) => {
    const from = offset;
    offset += line.length + 1;
    const ranges = sentenceRanges(line).map((r) => ({ start: from + r.start, end: from + r.end, index: n++ }));
    const cuts = new Set<number>([from, from + line.length]);
    for (const r of ranges) cuts.add(r.start).add(r.end);
    for (const m of marks ?? []) {
      if (m.start > from && m.start < from + line.length) cuts.add(m.start);
      if (m.end > from && m.end < from + line.length) cuts.add(m.end);
    }
    const at = [...cuts].sort((a, b) => a - b);
    const parts = [];
    for (let i = 0; i + 1 < at.length; i++) {
      const [s, e] = [at[i], at[i + 1]];
      const sent = ranges.find((r) => s >= r.start && e <= r.end);
      const mark = marks?.find((m) => s >= m.start && e <= m.end);
      for (const p of piecesOf(spans, s, e)) {
        const st: CSSProperties = {};
        if (p.style.bold !== undefined) st.fontWeight = p.style.bold ? 700 : 400;
        if (p.style.italic !== undefined) st.fontStyle = p.style.italic ? "italic" : "normal";
        if (p.style.color) st.color = p.style.color;
        if (p.style.fontFamily) st.fontFamily = `"${p.style.fontFamily}"`;
        const cls = ["pb-piece", sent ? "pb-sentence" : "", sent && sent.index === sentence ? "pb-sentence--current" : "", mark ? `pb-mark pb-mark--${mark.kind}` : ""].filter(Boolean).join(" ");
        parts.push(
          <span
            key={`${p.start}-${p.end}`}
            className={cls}
            style={st}
            data-testid={sent ? "pb-sentence" : undefined}
            data-sentence={sent?.index}
            onClick={sent && onSentence ? () => onSentence(sent.index) : undefined}
          >
            {box.text.slice(p.start, p.end)}
          </span>,
        );
      }
    }
    return (
      <div key={row} className="pb-line">
        {parts.length ? parts : "\u200b"}
      </div>
    );
  });
  return <>{rows}</>;
}

/** Sentences before each box in reading order. */
function sentenceBases(page: Page): Map<string, number> {
  const out = new Map<string, number>();
  let n = 0;
  for (const b of readingOrder(page.textBoxes)) {
    out.set(b.id, n);
    for (const line of b.text.split("\n")) n += sentenceRanges(line).length;
  }
  return out;
}

export const PageView = memo(function PageView({ page, format, folderName, selected, sentence, onSentence, onItemDown, marks, thumb, size }: Props) {
  const pics = [...(page.image ? [page.image] : []), ...(page.extraImages ?? [])];
  const bases = sentenceBases(page);
  return (
    <div
      className={"pb-page" + (thumb ? " pb-page--thumb" : "")}
      data-testid={thumb ? undefined : "pb-page"}
      data-page-id={page.id}
      style={{ aspectRatio: `${format.widthIn} / ${format.heightIn}`, background: page.bgColor, ...(size ? { width: size.width, height: size.height } : {}) }}
    >
      {pics.map((pic, i) =>
        frameShown(pic.frame) ? (
          <div
            key={pic.id ?? `${i}-${pic.path}`}
            className={"pb-item pb-picture" + (selected?.kind === "picture" && selected.index === i ? " pb-item--selected" : "")}
            data-testid={thumb ? undefined : "pb-picture"}
            data-index={i}
            data-path={pic.path}
            style={pct(pic.frame)}
            onPointerDown={onItemDown ? (e) => onItemDown({ kind: "picture", index: i }, e) : undefined}
          >
            <PictureImg pic={pic} folderName={folderName} format={format} small={thumb} />
          </div>
        ) : null,
      )}
      {readableBoxes(page).map((box) => (
        <div
          key={box.id}
          className={"pb-item pb-box" + (selected?.kind === "box" && selected.id === box.id ? " pb-item--selected" : "")}
          data-testid={thumb ? undefined : "pb-box"}
          data-id={box.id}
          style={boxStyle(box, format)}
          onPointerDown={onItemDown ? (e) => onItemDown({ kind: "box", id: box.id }, e) : undefined}
        >
          <BoxText box={box} base={bases.get(box.id) ?? 0} sentence={sentence} onSentence={onSentence} marks={marks?.[box.id]} />
        </div>
      ))}
    </div>
  );
});
