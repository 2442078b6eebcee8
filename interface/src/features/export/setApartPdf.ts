// Letters, text messages, verse and chapter openers on PDF pages: bubbles are rounded boxes on
// their sender's side, letters are set in from the margins in their look, verse keeps its
// stanzas and insets.
import { rgb } from "pdf-lib";
import type { LetterBlock, MessageBlock, Picture, Run, SetApartBlock, VerseBlock } from "./blocks";
import { NOTE_COLOUR } from "../../document/setApart";
import { SHADE_COLOUR, SIZE_FACTOR, type ExportOpener, type OpenerStyle } from "../../document/chapterOpener";
import type { LineBreaker } from "./pdfLineBreak";
import type { PageFlow } from "./pdfPageFlow";
import type { PdfPictures } from "./pdfPictures";
import type { TextSetter } from "./pdfText";
import type { PdfTokens } from "./pdfTokens";
import type { Family, PdfType } from "./pdfType";
import { parseHex } from "./pdfColours";

type Align = "left" | "center" | "right" | "justify";

/** What these blocks are set with: the book's type, its tokens and lines, the pages and their paragraphs. */
export interface SetApartParts {
  readonly type: PdfType;
  readonly tokens: PdfTokens;
  readonly breaker: LineBreaker;
  readonly flow: PageFlow;
  readonly text: TextSetter;
  readonly pictures: PdfPictures;
}

/** A rounded rectangle as an SVG path from its top-left corner (y grows downwards). */
function roundedRect(w: number, h: number, r: number): string {
  const k = r * 0.4477;
  return `M ${r} 0 H ${w - r} C ${w - k} 0 ${w} ${k} ${w} ${r} V ${h - r} C ${w} ${h - k} ${w - k} ${h} ${w - r} ${h} H ${r} C ${k} ${h} 0 ${h - k} 0 ${h - r} V ${r} C 0 ${k} ${k} 0 ${r} 0 Z`;
}

async function messages(L: SetApartParts, b: MessageBlock, x: number, width: number) {
  const bubbles = b.look === "bubbles";
  const family: Family | undefined = bubbles ? `face:${b.font}` : undefined;
  const note = parseHex(b.note);
  const small = L.type.size * 0.8;
  L.flow.y -= L.type.size * 0.5;
  for (const m of b.messages) {
    if (m.side === "note") {
      await L.text.paragraph(m.runs, { align: "center", size: small, color: note, family, x, width, before: L.type.size * 0.3, after: L.type.size * 0.3 });
      continue;
    }
    const mine = m.side === "me";
    if (!bubbles) {
      const name: Run[] = m.showName && m.sender ? [{ text: m.sender + ": ", bold: true }] : [];
      await L.text.paragraph([...name, ...m.runs], { x: x + 24, width: width - 24, align: "left" });
      if (m.picture !== undefined) await picture(L, m.picture, x + 24, Math.min(400, width - 24));
      continue;
    }
    const ink = mine ? b.mine : b.theirs;
    const pad = L.type.size * 0.55;
    const maxW = width * 0.66;
    const size = L.type.size * 0.95;
    const lineH = size * 1.3;
    const toks = await L.tokens.tokens(m.runs, { size, family, color: parseHex(ink.ink) });
    const lines = m.runs.some((r) => r.text.trim()) ? L.breaker.lines(toks, maxW - 2 * pad, 0, "left", lineH) : [];
    const img = m.picture ? await L.pictures.embed(m.picture) : null;
    const picW = img ? Math.min(400, maxW - 2 * pad, img.width) : 0;
    const picH = img ? (img.height * picW) / img.width : 0;
    const textW = Math.max(0, ...lines.map((l) => l.width));
    const bw = Math.max(L.type.size * 2, Math.max(textW, picW) + 2 * pad);
    const textH = lines.length ? lines.reduce((s, l) => s + l.height, 0) : img ? 0 : lineH;
    const bh = 2 * pad + textH + (img ? picH + (lines.length ? pad * 0.6 : 0) : 0);
    const nameH = m.showName && m.sender ? small * 1.4 : 0;
    L.flow.ensure(bh + nameH + 4);
    const bx = mine ? L.flow.left + x + width - bw : L.flow.left + x;
    const name = async () => {
      if (!nameH) return;
      await L.text.paragraph([{ text: m.sender! }], { size: small, color: note, family, x: mine ? x : x + pad, width: mine ? width - pad : width - pad, align: mine ? "right" : "left" });
    };
    if (b.names === "above") await name();
    const page = L.flow.page!;
    const top = L.flow.y;
    page.drawSvgPath(roundedRect(bw, bh, Math.min(L.type.size * 0.9, bh / 2)), { x: bx, y: top, color: parseHex(ink.ground) ?? rgb(0.9, 0.91, 0.93), borderWidth: 0 });
    let y = top - pad;
    if (img) {
      page.drawImage(img, { x: bx + pad, y: y - picH, width: picW, height: picH });
      y -= picH + (lines.length ? pad * 0.6 : 0);
    }
    for (const l of lines) {
      L.flow.ink.drawLine(page, l, bx + pad, y - l.height * 0.8, maxW - 2 * pad);
      y -= l.height;
    }
    L.flow.y = top - bh - 3;
    if (b.names === "below") await name();
  }
  L.flow.y -= L.type.size * 0.5;
}

async function picture(L: SetApartParts, p: Picture | null, x: number, maxW: number) {
  const img = p ? await L.pictures.embed(p) : null;
  if (!img) {
    await L.text.paragraph([{ text: "[Picture missing]", italic: true }], { x, width: maxW });
    return;
  }
  const w = Math.min(maxW, img.width);
  const h = (img.height * w) / img.width;
  L.flow.ensure(h);
  L.flow.page!.drawImage(img, { x: L.flow.left + x, y: L.flow.y - h, width: w, height: h });
  L.flow.y -= h + 4;
}

async function letter(L: SetApartParts, b: LetterBlock, x: number, width: number) {
  const inset = b.place === "indent" ? { x: 36, right: 0 } : { x: 30, right: 30 };
  const hand = b.look === "hand" && b.font;
  L.flow.y -= L.type.size * 0.6;
  for (const l of b.lines) {
    await L.text.paragraph(l.runs.length ? l.runs : [{ text: " " }], {
      x: x + inset.x,
      width: width - inset.x - inset.right,
      align: l.align ?? "left",
      italic: b.look === "italic",
      family: hand ? `face:${b.font}` : undefined,
      size: hand ? L.type.size * 1.25 : undefined,
    });
  }
  L.flow.y -= L.type.size * 0.6;
}

async function verse(L: SetApartParts, b: VerseBlock, x: number, width: number) {
  const base = b.place === "left" ? 0 : b.place === "centre" ? width * 0.25 : 24;
  const note = parseHex(NOTE_COLOUR);
  L.flow.y -= L.type.size * 0.6;
  if (b.title) await L.text.paragraph([{ text: b.title, bold: true }], { x: x + base, width: width - base, align: "left", after: L.type.size * 0.4 });
  for (const s of b.stanzas) {
    if (s.name) await L.text.paragraph([{ text: s.name, italic: true }], { x: x + base, width: width - base, align: "left", size: L.type.size * 0.85, color: note });
    for (const l of s.lines) {
      const step = base + l.inset * 12;
      await L.text.paragraph(l.runs, { x: x + step, width: width - step, align: l.align ?? "left" });
    }
    L.flow.y -= L.type.size * 0.6;
  }
  if (b.author) await L.text.paragraph([{ text: "— " + b.author, italic: true }], { x: x + base, width: width - base, align: "left", after: L.type.size * 0.6 });
}

export async function drawSetApart(L: SetApartParts, b: SetApartBlock, x: number, width: number): Promise<void> {
  switch (b.kind) {
    case "messages":
      return messages(L, b, x, width);
    case "letter":
      return letter(L, b, x, width);
    case "verse":
      return verse(L, b, x, width);
  }
}

function openerOpts(L: SetApartParts, s: OpenerStyle) {
  return { align: (s.align ?? "center") as Align, italic: s.italic, bold: s.bold, caps: s.caps, color: parseHex(SHADE_COLOUR[s.shade].colour), size: L.type.size * SIZE_FACTOR[s.size].factor };
}

/** The line or quotation under a chapter's title. */
export async function drawOpener(L: SetApartParts, o: ExportOpener | undefined, width: number): Promise<void> {
  if (!o) return;
  if (o.line) await L.text.paragraph([{ text: o.line }], { ...openerOpts(L, o.look.line), after: L.type.size });
  if (o.quote) {
    const inset = width * 0.1;
    for (const q of o.quote) await L.text.paragraph([{ text: q }], { ...openerOpts(L, o.look.quote), x: inset, width: width - 2 * inset });
    if (o.source) await L.text.paragraph([{ text: "— " + o.source }], { ...openerOpts(L, { ...o.look.quote, italic: false }), x: inset, width: width - 2 * inset });
    L.flow.y -= L.type.size;
  }
}
