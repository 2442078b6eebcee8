// The pages of a Word document's contents entries, worked out in a time that grows with the book
// and not with the Word library's layout of every word. A chapter whose text is plain paragraphs
// (one font and size, left, centred or right, no notes, pictures, tables, fields or breaks) is
// broken into lines here, with the same widths the layout measures with, and put on pages by the
// layout's own rules; the layout is then handed the chapter as its heading and as many pages as
// it fills, its bookmarks on theirs. Every other section (the matter pages, a chapter with a table)
// is laid out by the layout as it is written. Where a line or a page ends too close to call, the
// chapter is laid out by the layout too. In a long book the plain chapters are handed over
// shortened, to their first page, or two where their pages are even in number (which decides the
// page the next chapter starts on), and the pages the layout gives are counted on by the pages
// left out before them.
import type { EstimatedPageNumbers, IContext, IXmlableObject, PageNumberEstimator } from "docx";

/** A formatted part of the document: an element name to its children or attributes. */
type X = Record<string, unknown>;
type Attr = Record<string, string | number | boolean | undefined>;

/** How the layout measures text, in points (the same function the layout is given). */
export type Measure = (text: string, font: { name: string; size: number; bold: boolean; italic: boolean }) => number;

/** Where the lines of a section's body go, as the layout puts a plain line there, in points from the page's top. */
export interface SectionProbe {
  /** The top of the first line after the section's heading on its first page, when one fits there. */
  firstTop?: number;
  /** The top of a page's first line on the section's later pages. */
  top: number;
  /** How far down a line may end (the foot of the text area). */
  bottom: number;
  /** A plain line's height with the line spacing, and the part of it below the text, which may go past the foot. */
  line: number;
  below: number;
}

export interface QuickPagesOptions {
  /** The layout's own estimate, for what is not plain. */
  layout: PageNumberEstimator;
  measure: Measure;
  /** The document's own font and size (half-points) and line spacing (240ths of a line). */
  font: string;
  halfPoints: number;
  lineTwips: number;
  /**
   * Lays out, for each section asked for, its first `head` blocks followed by plain lines, and
   * says where those lines go; undefined when it can't say.
   */
  probe: (wanted: { section: number; head: number }[]) => (SectionProbe | undefined)[] | undefined;
  /**
   * What a section's headers and footers are, alike for sections that share them. Each section's
   * parts are written apart, under references of their own, so without it no two headings are
   * taken to leave the same room.
   */
  pageParts?: (section: number) => string;
  /**
   * How many pages the plain chapters take together before they are handed to the layout
   * shortened (see `mayShorten`); by default a long book's.
   */
  shortenFrom?: number;
}

/** A book whose plain chapters take this many pages is long enough for the layout to be handed them shortened. */
export const SHORTEN_FROM = 150;

const TOLERANCE = 0.01;
/** A line or page this close to its limit is left to the layout (its sums may round the other way). */
const NEAR = 1e-6;
const TWIP = 20;

const childrenOf = (el: unknown, name: string): unknown[] | undefined => {
  const v = (el as X | undefined)?.[name];
  return Array.isArray(v) ? v : undefined;
};
const nameOf = (el: unknown): string | undefined => (el && typeof el === "object" ? Object.keys(el as X)[0] : undefined);
const attrOf = (el: unknown, name: string): Attr | undefined => {
  const v = (el as X | undefined)?.[name];
  if (!v || typeof v !== "object") return undefined;
  return ((v as X)._attr as Attr | undefined) ?? {};
};
const find = (list: unknown[] | undefined, name: string) => list?.find((c) => nameOf(c) === name);
const num = (v: unknown): number => (typeof v === "number" ? v : typeof v === "string" && /^-?\d+$/.test(v) ? Number(v) : NaN);
const isOn = (a: Attr | undefined) => a !== undefined && a["w:val"] !== false && a["w:val"] !== "false" && a["w:val"] !== 0 && a["w:val"] !== "0";

/**
 * The characters a plain line may hold: Latin letters, digits and the common punctuation, each
 * measured as it comes, none of them a space other than the plain one, glue, a soft hyphen or a
 * character the lines break around (East Asian text).
 */
const ORDINARY_LATIN = /^\p{Script=Latin}$/u;
const ordinary = (cp: number) =>
  (cp >= 0x21 && cp <= 0x7e) || (cp >= 0xa1 && cp <= 0x24f && cp !== 0xad) || (cp >= 0x2010 && cp <= 0x2027) || (cp >= 0x2030 && cp <= 0x205e) || (cp >= 0x20a0 && cp <= 0x20cf) || ORDINARY_LATIN.test(String.fromCodePoint(cp));
/** A line may break after a dash, unless a digit or another hyphen follows it (as after "-5" or in "--"). */
const isDash = (cp: number) => cp === 0x2d || cp === 0x2010 || cp === 0x2013 || cp === 0x2014;
const breaksAfterDash = (before: number, cp: number) => isDash(before) && !(cp >= 0x30 && cp <= 0x39) && cp !== 0x2d;

interface Piece {
  text: string;
  bold: boolean;
  italic: boolean;
}

export interface PlainParagraph {
  pieces: Piece[];
  before: number;
  after: number;
  left: number;
  right: number;
  firstLine: number;
  /** Bookmarks by the offset in the text they start at. */
  marks: { name: string; at: number }[];
  /** The element that ends its section (kept as it is). */
  ends: boolean;
}

/**
 * A paragraph of plain text in the document's own font and size, or undefined. Its spacing,
 * indents and alignment are its own; anything else (a style, numbering, keep settings, borders,
 * breaks, fields, pictures, notes) makes it not plain.
 */
export function plainParagraph(el: unknown, o: QuickPagesOptions): PlainParagraph | undefined {
  const kids = childrenOf(el, "w:p");
  if (!kids) return undefined;
  const p: PlainParagraph = { pieces: [], before: 0, after: 0, left: 0, right: 0, firstLine: 0, marks: [], ends: false };
  let at = 0;
  for (const k of kids) {
    const n = nameOf(k);
    if (n === "w:pPr") {
      for (const q of childrenOf(k, "w:pPr") ?? []) {
        const qn = nameOf(q);
        const a = attrOf(q, qn!) ?? {};
        if (qn === "w:spacing") {
          for (const key of Object.keys(a)) if (!["w:before", "w:after", "w:line", "w:lineRule"].includes(key)) return undefined;
          if (a["w:line"] !== undefined && (num(a["w:line"]) !== o.lineTwips || (a["w:lineRule"] ?? "auto") !== "auto")) return undefined;
          if (a["w:lineRule"] !== undefined && a["w:lineRule"] !== "auto") return undefined;
          p.before = a["w:before"] === undefined ? 0 : num(a["w:before"]) / TWIP;
          p.after = a["w:after"] === undefined ? 0 : num(a["w:after"]) / TWIP;
        } else if (qn === "w:ind") {
          for (const key of Object.keys(a)) if (!["w:left", "w:right", "w:start", "w:end", "w:firstLine", "w:hanging"].includes(key)) return undefined;
          p.left = num(a["w:left"] ?? a["w:start"] ?? 0) / TWIP;
          p.right = num(a["w:right"] ?? a["w:end"] ?? 0) / TWIP;
          p.firstLine = (a["w:hanging"] !== undefined ? -num(a["w:hanging"]) : num(a["w:firstLine"] ?? 0)) / TWIP;
        } else if (qn === "w:jc") {
          if (!["left", "start", "center", "right", "end"].includes(String(a["w:val"]))) return undefined;
        } else if (qn === "w:sectPr") {
          p.ends = true;
        } else return undefined;
      }
    } else if (n === "w:r") {
      let bold = false;
      let italic = false;
      let text = "";
      for (const r of childrenOf(k, "w:r") ?? []) {
        const rn = nameOf(r);
        if (rn === "w:rPr") {
          for (const f of childrenOf(r, "w:rPr") ?? []) {
            const fn = nameOf(f);
            const a = attrOf(f, fn!);
            if (fn === "w:b") bold = isOn(a);
            else if (fn === "w:i") italic = isOn(a);
            else if (fn === "w:bCs" || fn === "w:iCs" || fn === "w:color") continue;
            else if (fn === "w:sz" || fn === "w:szCs") {
              if (num(a?.["w:val"]) !== o.halfPoints) return undefined;
            } else if (fn === "w:rFonts") {
              if (a?.["w:ascii"] !== o.font || (a["w:hAnsi"] !== undefined && a["w:hAnsi"] !== o.font)) return undefined;
            } else return undefined;
          }
        } else if (rn === "w:t") {
          const t = childrenOf(r, "w:t")?.find((x) => typeof x === "string");
          if (typeof t === "string") text += t;
        } else return undefined;
      }
      if (text) p.pieces.push({ text, bold, italic });
      at += text.length;
    } else if (n === "w:bookmarkStart") {
      const name = attrOf(k, n)?.["w:name"];
      if (typeof name === "string") p.marks.push({ name, at });
    } else if (n !== "w:bookmarkEnd") return undefined;
  }
  return p;
}


/**
 * The lines a plain paragraph breaks into at a width, as Word breaks it: at its spaces, and after
 * a dash inside a word; undefined where unsure (a character other than ordinary Latin text, a
 * bookmark inside a word, a word longer than its line, or a line that ends too close to its edge
 * to call).
 */
export function lineBreaks(p: PlainParagraph, width: number, o: QuickPagesOptions): number[] | undefined {
  const size = o.halfPoints / 2;
  const text = p.pieces.map((x) => x.text).join("");
  // A bookmark splits the word it is in where the line may then break.
  if (p.marks.some((m) => m.at > 0 && m.at < text.length && text[m.at - 1] !== " " && text[m.at] !== " ")) return undefined;
  // Where each line starts in the paragraph's text.
  const starts: number[] = [0];
  let x = 0;
  let line = 0;
  let started = false;
  let pending = 0; // the spaces since the last piece of text placed
  let box = 0; // the text since the last place the line may break
  let boxStart = 0;
  let inBox = false;
  let offset = 0;
  let before = -1; // the character before, across pieces
  const room = (l: number) => width - (l === 0 ? p.firstLine : 0) - p.left - p.right;
  const placeBox = (): boolean => {
    if (!inBox) return true;
    const fits = x + pending + box;
    const limit = room(line) + TOLERANCE;
    if (started && Math.abs(fits - limit) < NEAR) return false;
    if (started && fits > limit) {
      line++;
      starts.push(boxStart);
      x = box;
    } else {
      x = fits;
    }
    if (x > room(line) + TOLERANCE) return false; // longer than its line: broken by characters
    started = true;
    pending = 0;
    box = 0;
    inBox = false;
    return true;
  };
  for (const piece of p.pieces) {
    const font = { name: o.font, size, bold: piece.bold, italic: piece.italic };
    // Each run of spaces, and each part of a word between the places it may break, measured whole
    // within its piece, as the layout measures them.
    let from = 0;
    let kind: "space" | "word" | undefined;
    const measured = (to: number) => {
      if (kind !== undefined && to > from) {
        const w = o.measure(piece.text.slice(from, to), font);
        if (kind === "space") pending += w;
        else box += w;
      }
      from = to;
    };
    const text = piece.text;
    for (let i = 0; i < text.length; ) {
      const unit = text.charCodeAt(i);
      const cp = unit >= 0xd800 && unit <= 0xdbff ? text.codePointAt(i)! : unit;
      const length = cp > 0xffff ? 2 : 1;
      if (cp === 0x20) {
        if (kind !== "space") {
          measured(i);
          if (!placeBox()) return undefined;
          kind = "space";
        }
      } else {
        if (!ordinary(cp)) return undefined;
        const breaks = breaksAfterDash(before, cp);
        if (kind !== "word" || breaks) {
          measured(i);
          if (breaks && !placeBox()) return undefined;
          if (!inBox) boxStart = offset;
          inBox = true;
          kind = "word";
        }
      }
      before = cp;
      i += length;
      offset += length;
    }
    measured(piece.text.length);
  }
  if (!placeBox()) return undefined;
  return starts;
}

interface Placed {
  pages: number;
  marks: { name: string; page: number }[];
}

/**
 * Puts a section's plain paragraphs on pages from where its heading leaves off, as the layout
 * does: lines while they fit (the room multiple line spacing adds below the last may go past the
 * foot), no space above the first line of a later page, the larger of the space after one
 * paragraph and before the next between them, and no paragraph leaving its first or last line
 * alone on a page. Undefined where a line ends too close to the foot to call.
 */
function placeLines(paragraphs: { p: PlainParagraph; starts: number[] }[], probe: SectionProbe): Placed | undefined {
  const { line, below, bottom, top, firstTop } = probe;
  if (firstTop === undefined) return undefined;
  /** Whether a line whose top is at y is on the page; undefined when too close to call. */
  const fitsAt = (y: number) => {
    const end = y + line - below;
    if (Math.abs(end - (bottom + TOLERANCE)) < NEAR) return undefined;
    return end <= bottom + TOLERANCE;
  };
  let page = 1;
  let y = firstTop; // the foot of the last line placed, or where the page's first line goes
  let after = 0;
  let onPage = false; // a line of the section's text on the page (at a later page's top there is no space above)
  const marks: { name: string; page: number }[] = [];
  for (const [n, { p, starts }] of paragraphs.entries()) {
    const total = starts.length;
    const pageOfLine: number[] = [];
    let index = 0;
    while (index < total) {
      const space = index === 0 && onPage ? Math.max(after, p.before) : 0;
      let at = y + space;
      let fits = 0;
      while (index + fits < total) {
        const ok = fitsAt(at);
        if (ok === undefined) return undefined;
        if (!ok) break;
        fits++;
        at += line;
      }
      let kept = fits;
      if (index + fits < total && total >= 2) {
        // Widow and orphan control: neither the last line nor the first goes alone.
        if (total - index - fits === 1) kept = fits - 1;
        if (index === 0 && kept === 1) kept = 0;
      }
      const holdsNothing = !onPage && page > 1;
      if (kept <= 0 && holdsNothing) kept = Math.max(1, fits);
      // The heading would go on with its text: the layout's to lay out.
      if (kept <= 0 && n === 0 && index === 0) return undefined;
      kept = Math.max(0, kept);
      for (let l = index; l < index + kept; l++) pageOfLine[l] = page;
      if (kept > 0) {
        y += space + kept * line;
        onPage = true;
      }
      index += kept;
      if (index < total) {
        page++;
        y = top;
        onPage = false;
      }
    }
    for (const m of p.marks) {
      let l = 0;
      while (l + 1 < total && starts[l + 1] <= m.at) l++;
      marks.push({ name: m.name, page: pageOfLine[l] ?? page });
    }
    after = p.after;
  }
  return { pages: page, marks };
}

const pageBreakRun = (): X => ({ "w:r": [{ "w:br": { _attr: { "w:type": "page" } } }] });
const bookmarkOf = (name: string, id: number): X[] => [{ "w:bookmarkStart": { _attr: { "w:name": name, "w:id": id } } }, { "w:bookmarkEnd": { _attr: { "w:id": id } } }];

/** A section: its blocks, the last of which ends it (a paragraph holding its properties, or the body's own). */
interface Section {
  blocks: unknown[];
}

function sectionsOf(body: unknown[]): Section[] {
  const out: Section[] = [];
  let cur: unknown[] = [];
  for (const el of body) {
    cur.push(el);
    const ends = nameOf(el) === "w:sectPr" || (nameOf(el) === "w:p" && find(childrenOf(find(childrenOf(el, "w:p"), "w:pPr"), "w:pPr"), "w:sectPr"));
    if (ends) {
      out.push({ blocks: cur });
      cur = [];
    }
  }
  if (cur.length) out.push({ blocks: cur });
  return out;
}

const sectPrOf = (s: Section): unknown[] | undefined => {
  const last = s.blocks[s.blocks.length - 1];
  if (nameOf(last) === "w:sectPr") return childrenOf(last, "w:sectPr");
  return childrenOf(find(childrenOf(find(childrenOf(last, "w:p"), "w:pPr"), "w:pPr"), "w:sectPr"), "w:sectPr");
};

/** The text width of a section's pages, in points, or undefined when its pages have columns. */
function textWidthOf(s: Section): number | undefined {
  const pr = sectPrOf(s);
  const size = attrOf(find(pr, "w:pgSz"), "w:pgSz");
  const margin = attrOf(find(pr, "w:pgMar"), "w:pgMar");
  const cols = attrOf(find(pr, "w:cols"), "w:cols");
  if (!size || !margin || (cols && num(cols["w:num"] ?? 1) > 1) || num(margin["w:gutter"] ?? 0) !== 0) return undefined;
  const w = (num(size["w:w"]) - num(margin["w:left"]) - num(margin["w:right"])) / TWIP;
  return Number.isFinite(w) && w > 0 ? w : undefined;
}

/** A paragraph of the body a list number could be counted from: styled, numbered or marked. */
const mayCount = (el: unknown) => {
  const kids = childrenOf(el, "w:p");
  if (!kids) return true;
  const pr = childrenOf(find(kids, "w:pPr"), "w:pPr");
  return !!find(pr, "w:pStyle") || !!find(pr, "w:numPr") || kids.some((k) => nameOf(k) === "w:bookmarkStart");
};

interface Planned {
  section: Section;
  head: number;
  paragraphs: { p: PlainParagraph; starts: number[] }[];
}

/** A plain section's heading blocks (those before its first plain paragraph) and its plain paragraphs, or undefined. */
function plan(s: Section, o: QuickPagesOptions): Planned | undefined {
  const width = textWidthOf(s);
  if (width === undefined) return undefined;
  let head = 0;
  while (head < s.blocks.length) {
    const el = s.blocks[head];
    if (nameOf(el) !== "w:p") return undefined; // tables and the contents are the layout's
    const p = plainParagraph(el, o);
    if (p && p.pieces.length > 0 && !p.ends) break;
    // A heading block: any paragraph without a page break (which would start the chapter's text elsewhere).
    if (JSON.stringify(el).includes('"w:br":{"_attr":{"w:type":"page"')) return undefined;
    head++;
  }
  if (head === 0 || head >= s.blocks.length) return undefined;
  const paragraphs: Planned["paragraphs"] = [];
  for (const el of s.blocks.slice(head)) {
    if (nameOf(el) === "w:sectPr") continue;
    const p = plainParagraph(el, o);
    if (!p) return undefined;
    const starts = lineBreaks(p, width, o);
    if (!starts) return undefined;
    paragraphs.push({ p, starts });
  }
  // The first line's place after the heading is measured with no space above it.
  if (paragraphs[0].p.before > 0) return undefined;
  return { section: s, head, paragraphs };
}

/**
 * What decides the room a section's heading leaves on its first page: its blocks without their
 * bookmarks, each title that takes well under a line written as short, and the section's pages
 * (their size and margins, and their headers and footers).
 */
function headSignature(pl: Planned, section: number, o: QuickPagesOptions): string {
  const width = textWidthOf(pl.section) ?? 0;
  const short = (run: unknown[], text: string) => {
    const pr = childrenOf(find(run, "w:rPr"), "w:rPr");
    const size = num(attrOf(find(pr, "w:sz"), "w:sz")?.["w:val"]);
    const name = attrOf(find(pr, "w:rFonts"), "w:rFonts")?.["w:ascii"];
    const w = o.measure(text.toUpperCase(), { name: typeof name === "string" ? name : o.font, size: (Number.isFinite(size) ? size : o.halfPoints) / 2, bold: true, italic: false });
    return w < width * 0.6;
  };
  const strip = (el: unknown): unknown => {
    if (Array.isArray(el)) return el.filter((c) => nameOf(c) !== "w:bookmarkStart" && nameOf(c) !== "w:bookmarkEnd").map(strip);
    if (!el || typeof el !== "object") return el;
    const n = nameOf(el)!;
    const kids = (el as X)[n];
    if (n === "w:r" && Array.isArray(kids)) {
      return { [n]: kids.map((k) => {
        const t = childrenOf(k, "w:t")?.find((x) => typeof x === "string");
        return typeof t === "string" && short(kids, t) ? { "w:t": "short" } : strip(k);
      }) };
    }
    return { [n]: strip(kids) };
  };
  const parts = o.pageParts?.(section);
  const pr = sectPrOf(pl.section)?.filter((c) => nameOf(c) !== "w:type" && (parts === undefined || (nameOf(c) !== "w:headerReference" && nameOf(c) !== "w:footerReference")));
  return JSON.stringify([strip(pl.section.blocks.slice(0, pl.head)), pr, parts ?? null]);
}

/** The section as the layout is handed it: its heading, then its pages as page breaks with their bookmarks. */
function stubOf(pl: Planned, placed: Placed, ids: { next: number }): unknown[] {
  const kids: unknown[] = [];
  for (let page = 1; page <= placed.pages; page++) {
    if (page > 1) kids.push(pageBreakRun());
    for (const m of placed.marks) if (m.page === page) kids.push(...bookmarkOf(m.name, ids.next++));
  }
  const last = pl.section.blocks[pl.section.blocks.length - 1];
  const tail: unknown[] = [];
  const lastPara = pl.paragraphs[pl.paragraphs.length - 1].p;
  if (nameOf(last) === "w:sectPr") tail.push(last);
  else if (lastPara.ends) {
    // The paragraph that ends the section keeps its properties; its own line was placed with the rest.
    const pPr = find(childrenOf(last, "w:p"), "w:pPr");
    tail.push({ "w:p": [pPr] });
  }
  return [...pl.section.blocks.slice(0, pl.head), { "w:p": kids }, ...tail];
}

/** The text of a block's runs. */
function textIn(el: unknown): string {
  if (Array.isArray(el)) return el.map(textIn).join("");
  if (!el || typeof el !== "object") return "";
  return Object.entries(el as X)
    .map(([k, v]) => (k === "w:t" ? (Array.isArray(v) ? v.filter((x) => typeof x === "string").join("") : typeof v === "string" ? v : "") : k === "_attr" ? "" : textIn(v)))
    .join("");
}

/** The names of the bookmarks in blocks. */
function bookmarksIn(blocks: unknown[]): string[] {
  const names: string[] = [];
  const walk = (el: unknown) => {
    if (Array.isArray(el)) {
      for (const c of el) walk(c);
      return;
    }
    if (!el || typeof el !== "object") return;
    for (const [k, v] of Object.entries(el as X)) {
      if (k === "w:bookmarkStart") {
        const name = attrOf(el, k)?.["w:name"];
        if (typeof name === "string") names.push(name);
      } else if (k !== "_attr" && typeof v === "object") walk(v);
    }
  };
  walk(blocks);
  return names;
}

/**
 * Whether the plain chapters may be handed to the layout shortened, their page numbers then
 * counted on: where every page is numbered on from the one before in figures, where nothing after
 * the first chapter shortened shows a page number in its text (which would set it wider or
 * narrower than its page shows), and where each heading the contents lists is short enough that
 * its entry takes one line, whatever number it ends in.
 */
function mayShorten(sections: Section[], plans: (Planned | undefined)[], placements: (Placed | undefined)[], o: QuickPagesOptions): boolean {
  const first = placements.findIndex((p) => p !== undefined && p.pages > 2);
  if (first < 0) return false;
  if (placements.reduce((n, p) => n + (p?.pages ?? 0), 0) < (o.shortenFrom ?? SHORTEN_FROM)) return false;
  for (const [i, s] of sections.entries()) {
    const numbering = attrOf(find(sectPrOf(s), "w:pgNumType"), "w:pgNumType");
    if (numbering && (numbering["w:start"] !== undefined || (numbering["w:fmt"] ?? "decimal") !== "decimal" || numbering["w:chapStyle"] !== undefined)) return false;
    const width = textWidthOf(s);
    if (width === undefined) return false;
    const blocks = plans[i] && placements[i] ? s.blocks.slice(0, plans[i]!.head) : s.blocks;
    for (const el of blocks) {
      const pr = childrenOf(find(childrenOf(el, "w:p"), "w:pPr"), "w:pPr");
      const style = attrOf(find(pr, "w:pStyle"), "w:pStyle")?.["w:val"];
      if (typeof style === "string" && /^(Heading|Title)/i.test(style)) {
        const font = { name: o.font, size: o.halfPoints / 2, bold: true, italic: false };
        if (o.measure(textIn(el), font) + o.measure("00000", font) > width * 0.6) return false;
      }
    }
    if (i > first && /"w:(instrText|fldSimple)"/.test(JSON.stringify(blocks))) return false;
  }
  return true;
}

/** The layout's page numbers of a document handed with its chapters shortened, counted on to the document's own. */
function lengthened(laid: EstimatedPageNumbers, shifts: Map<string, number>, extra: number[], left: number): EstimatedPageNumbers | undefined {
  if (laid.relativePositions && laid.relativePositions.size > 0) return undefined;
  const bookmarks = new Map<string, string>();
  for (const [name, text] of laid.bookmarks) {
    const by = shifts.get(name) ?? 0;
    if (by && !/^\d+$/.test(text)) return undefined;
    bookmarks.set(name, by ? String(Number(text) + by) : text);
  }
  return {
    ...laid,
    bookmarks,
    ...(laid.bookmarkPageNumbers ? { bookmarkPageNumbers: new Map([...laid.bookmarkPageNumbers].map(([name, n]) => [name, n + (shifts.get(name) ?? 0)])) } : {}),
    ...(laid.pageCount !== undefined ? { pageCount: laid.pageCount + left } : {}),
    ...(laid.sectionPageCounts ? { sectionPageCounts: laid.sectionPageCounts.map((n, i) => (n === undefined ? n : n + (extra[i] ?? 0))) } : {}),
  };
}

const isPartRef = (el: unknown) => nameOf(el) === "w:headerReference" || nameOf(el) === "w:footerReference";

/** A section's last block without its header and footer references: the section then shows those of the section before. */
function withoutPartRefs(el: unknown): unknown {
  if (nameOf(el) === "w:sectPr") return { "w:sectPr": (childrenOf(el, "w:sectPr") ?? []).filter((c) => !isPartRef(c)) };
  const kids = childrenOf(el, "w:p");
  if (!kids) return el;
  const pr = (q: unknown) => (nameOf(q) === "w:sectPr" ? { "w:sectPr": (childrenOf(q, "w:sectPr") ?? []).filter((c) => !isPartRef(c)) } : q);
  return { "w:p": kids.map((k) => (nameOf(k) === "w:pPr" ? { "w:pPr": (childrenOf(k, "w:pPr") ?? []).map(pr) } : k)) };
}

/**
 * The page-number estimate of a Word document, quick for its plain chapters (see above), and the
 * layout's own for the rest; the list numbers of its headings from the layout, without the plain
 * paragraphs, which can't be numbered.
 */
export function quickPageNumbers(o: QuickPagesOptions): PageNumberEstimator {
  const estimate = (body: IXmlableObject, context: IContext, shorten = true): EstimatedPageNumbers => {
    const list = (body as X)["w:body"];
    if (!Array.isArray(list)) return o.layout(body, context);
    const sections = sectionsOf(list);
    const plans = sections.map((s) => plan(s, o));
    // Headings alike (their titles short enough for one line) leave the same room: one is probed.
    const signatures = plans.map((pl, section) => (pl ? headSignature(pl, section, o) : ""));
    const firstOf = new Map<string, number>();
    plans.forEach((pl, section) => {
      if (pl && !firstOf.has(signatures[section])) firstOf.set(signatures[section], section);
    });
    const wanted = [...firstOf.values()].map((section) => ({ section, head: plans[section]!.head }));
    const probed = wanted.length ? o.probe(wanted) : undefined;
    const probeOf = new Map(wanted.map((x, k) => [signatures[x.section], probed?.[k]]));
    const ids = { next: 0x7f000000 };
    const placements = sections.map((_, i) => {
      const pl = plans[i];
      const probe = pl ? probeOf.get(signatures[i]) : undefined;
      return pl && probe ? placeLines(pl.paragraphs, probe) : undefined;
    });
    const short = shorten && mayShorten(sections, plans, placements, o);
    const out: unknown[] = [];
    const shifts = new Map<string, number>();
    const extra: number[] = [];
    let left = 0; // the pages of the sections before left out of the layout
    sections.forEach((s, i) => {
      const pl = plans[i];
      const placed = placements[i];
      let blocks = s.blocks;
      if (pl && placed) {
        // Shortened, a plain chapter keeps its first page, with all its bookmarks, and whether its
        // pages are odd or even in number, which decides the page the next chapter starts on.
        const kept = short && placed.pages > 2 ? { pages: 2 - (placed.pages % 2), marks: placed.marks.map((m) => ({ name: m.name, page: 1 })) } : placed;
        blocks = stubOf(pl, kept, ids);
        if (left > 0) for (const name of bookmarksIn(pl.section.blocks.slice(0, pl.head))) shifts.set(name, left);
        for (const m of placed.marks) shifts.set(m.name, left + (kept === placed ? 0 : m.page - 1));
        extra[i] = placed.pages - kept.pages;
        left += extra[i];
      } else if (left > 0) {
        for (const name of bookmarksIn(s.blocks)) shifts.set(name, left);
      }
      // A section with the headers and footers of the one before is handed them once: each part
      // the layout is handed is read and measured apart.
      if (i > 0 && o.pageParts && o.pageParts(i) === o.pageParts(i - 1)) out.push(...blocks.slice(0, -1), withoutPartRefs(blocks[blocks.length - 1]));
      else out.push(...blocks);
    });
    const laid = o.layout({ ...(body as X), "w:body": out } as IXmlableObject, context);
    if (left === 0) return laid;
    return lengthened(laid, shifts, extra, left) ?? estimate(body, context, false);
  };
  const listNumbers = o.layout.listNumbers;
  return Object.assign(estimate, listNumbers ? { listNumbers: (body: IXmlableObject, context: IContext) => {
    const list = (body as X)["w:body"];
    return listNumbers(Array.isArray(list) ? ({ ...(body as X), "w:body": list.filter(mayCount) } as IXmlableObject) : body, context);
  } } : {});
}
