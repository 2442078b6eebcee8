// Letters, text messages, verse and chapter openers in the Word document. Word has no rounded
// boxes: a bubble is a shaded paragraph held to its side by indents, so each side stays where it
// is when the document is opened or converted elsewhere.
import { AlignmentType, ImageRun, Paragraph, ShadingType, TextRun, type ParagraphChild } from "docx";
import type { LetterBlock, MessageBlock, Picture, Run, SetApartBlock, VerseBlock } from "./blocks";
import { WORD_LABEL_STYLE } from "../../shared/wordLabels";
import { NOTE_COLOUR } from "../../document/setApart";
import { typefaceOf } from "../../data/typefaces";
import { SHADE_COLOUR, SIZE_FACTOR, type ExportOpener, type OpenerStyle } from "../../document/chapterOpener";

const TWIP = 20;
const hex = (c: string | null | undefined) => (c && /^#[0-9a-fA-F]{6}$/.test(c) ? c.slice(1) : undefined);

export interface DocxRunExtra {
  bold?: boolean;
  italics?: boolean;
  size?: number;
  color?: string;
  allCaps?: boolean;
  font?: string;
}

export interface DocxHelpers {
  runs(list: Run[], extra?: DocxRunExtra): ParagraphChild[];
  sizePt: number;
  textWidthPt: number;
}

/** Words the export adds around the book's own (a name, a title, an opener). */
const label = (o: ConstructorParameters<typeof TextRun>[0] & object) => new TextRun({ ...o, style: WORD_LABEL_STYLE });

const ALIGN = { left: AlignmentType.LEFT, center: AlignmentType.CENTER, right: AlignmentType.RIGHT } as const;

/** The face name Word is given for a delivered face. */
const wordFont = (id: string) => typefaceOf(id)?.label;

/** A message's picture at most 400 pixels wide (and never wider than the bubble). */
function pictureRun(p: Picture, maxPx: number): ImageRun | null {
  if (!["png", "jpg", "gif"].includes(p.ext)) return null;
  const w = p.width ?? 400;
  const h = p.height ?? 300;
  const scale = Math.min(1, Math.min(400, maxPx) / w);
  return new ImageRun({ type: p.ext as "png" | "jpg" | "gif", data: p.data, transformation: { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) } });
}

function messages(b: MessageBlock, h: DocxHelpers): Paragraph[] {
  const out: Paragraph[] = [];
  const width = h.textWidthPt * TWIP;
  // A bubble takes at most two thirds of the line; the other third is the other side's.
  const away = Math.round(width * 0.34);
  const bubbles = b.look === "bubbles";
  const font = bubbles ? wordFont(b.font) : undefined;
  const small = Math.round(h.sizePt * 2 * 0.8);
  for (const m of b.messages) {
    if (m.side === "note") {
      out.push(new Paragraph({ alignment: AlignmentType.CENTER, spacing: { before: 120, after: 120 }, children: h.runs(m.runs, { color: hex(b.note), size: small, font }) }));
      continue;
    }
    const mine = m.side === "me";
    const picture = m.picture ? pictureRun(m.picture, ((h.textWidthPt * 0.66) * 96) / 72) : null;
    const missing = m.picture === null ? [label({ text: "[Picture missing]", italics: true })] : [];
    if (!bubbles) {
      const name: ParagraphChild[] = m.showName && m.sender ? [label({ text: m.sender + ": ", bold: true })] : [];
      out.push(new Paragraph({ indent: { left: 720 }, spacing: { after: 60 }, children: [...name, ...h.runs(m.runs), ...(picture ? [new TextRun({ break: 1 }), picture] : missing)] }));
      continue;
    }
    const ink = mine ? b.mine : b.theirs;
    const indent = mine ? { left: away, right: 0 } : { left: 0, right: away };
    const name = m.showName && m.sender ? new Paragraph({ indent, alignment: mine ? AlignmentType.RIGHT : AlignmentType.LEFT, spacing: { before: 80, after: 20 }, children: [label({ text: m.sender, size: small, color: hex(b.note), font })] }) : null;
    if (name && b.names === "above") out.push(name);
    out.push(
      new Paragraph({
        indent,
        spacing: { before: 40, after: 40 },
        shading: { type: ShadingType.CLEAR, fill: hex(ink.ground) ?? "E6E8EC", color: "auto" },
        children: [...(picture ? [picture, ...(m.runs.length ? [new TextRun({ break: 1 })] : [])] : missing), ...h.runs(m.runs, { color: hex(ink.ink), font })],
      }),
    );
    if (name && b.names === "below") out.push(name);
  }
  return out;
}

function letter(b: LetterBlock, h: DocxHelpers): Paragraph[] {
  const indent = b.place === "indent" ? { left: 1080 } : { left: 720, right: 720 };
  const extra: DocxRunExtra = b.look === "italic" ? { italics: true } : b.look === "hand" && b.font ? { font: wordFont(b.font), size: Math.round(h.sizePt * 2 * 1.25) } : {};
  return b.lines.map((l, i) => new Paragraph({ indent, alignment: l.align ? ALIGN[l.align] : AlignmentType.LEFT, spacing: { before: i === 0 ? 200 : 0, after: i === b.lines.length - 1 ? 200 : 40 }, children: h.runs(l.runs, extra) }));
}

function verse(b: VerseBlock, h: DocxHelpers): Paragraph[] {
  const base = b.place === "left" ? 0 : b.place === "centre" ? Math.round(h.textWidthPt * TWIP * 0.25) : 720;
  const out: Paragraph[] = [];
  if (b.title) out.push(new Paragraph({ indent: { left: base }, spacing: { before: 200, after: 120 }, keepNext: true, children: [label({ text: b.title, bold: true })] }));
  b.stanzas.forEach((s, si) => {
    if (s.name) out.push(new Paragraph({ indent: { left: base }, spacing: { before: si || b.title ? 120 : 200 }, keepNext: true, children: [label({ text: s.name, italics: true, color: hex(NOTE_COLOUR), size: Math.round(h.sizePt * 2 * 0.85) })] }));
    s.lines.forEach((l, li) => {
      const last = li === s.lines.length - 1;
      out.push(new Paragraph({ indent: { left: base + l.inset * 360 }, ...(l.align ? { alignment: ALIGN[l.align] } : {}), spacing: { before: li === 0 && !s.name && si === 0 && !b.title ? 200 : 0, after: last ? 200 : 0 }, keepLines: true, keepNext: !last || undefined, children: h.runs(l.runs) }));
    });
  });
  if (b.author) out.push(new Paragraph({ indent: { left: base }, spacing: { after: 200 }, children: [label({ text: "— " + b.author, italics: true })] }));
  return out;
}

export function setApartDocx(b: SetApartBlock, h: DocxHelpers): Paragraph[] {
  switch (b.kind) {
    case "messages":
      return messages(b, h);
    case "letter":
      return letter(b, h);
    case "verse":
      return verse(b, h);
  }
}

function openerRun(text: string, s: OpenerStyle, sizePt: number): TextRun {
  return label({ text, bold: s.bold || undefined, italics: s.italic || undefined, allCaps: s.caps || undefined, color: hex(SHADE_COLOUR[s.shade].colour), size: Math.round(sizePt * 2 * SIZE_FACTOR[s.size].factor) });
}

/** The paragraphs of a chapter's opener, under its title. */
export function openerDocx(o: ExportOpener | undefined, sizePt: number): Paragraph[] {
  if (!o) return [];
  const out: Paragraph[] = [];
  const align = (s: OpenerStyle) => ALIGN[s.align ?? "center"];
  if (o.line) out.push(new Paragraph({ alignment: align(o.look.line), spacing: { after: 240 }, children: [openerRun(o.line, o.look.line, sizePt)] }));
  if (o.quote) {
    o.quote.forEach((q) => out.push(new Paragraph({ alignment: align(o.look.quote), indent: { left: 720, right: 720 }, children: [openerRun(q, o.look.quote, sizePt)] })));
    if (o.source) out.push(new Paragraph({ alignment: align(o.look.quote), indent: { left: 720, right: 720 }, children: [openerRun("— " + o.source, { ...o.look.quote, italic: false }, sizePt)] }));
    out.push(new Paragraph({ spacing: { after: 240 }, children: [] }));
  }
  return out;
}
