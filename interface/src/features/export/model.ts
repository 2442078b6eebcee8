// The export model: one book laid flat for the writers (Word, PDF, EPUB, Markdown, web page).
// Built from the manifest, every scene in manuscript order, the book matter document, the
// pictures and the cited sources; the writers never read the book themselves.
import type { BookManifest, DocNode } from "../../bridge/commands";
import {
  FRONT_PAGES,
  BACK_PAGES,
  PAGE_TITLES,
  defaultCopyright,
  fontOf,
  orderSide,
  otherBooksHeading,
  type BookMatter,
  type MatterPageId,
  type PageSettings,
  type PictureInsert,
} from "./matter";
import {
  STORED,
  SectionCounter,
  citedIds,
  chapterKind,
  chapterLabels,
  crossRefText,
  formatCitation,
  formatReference,
  glossaryEntries,
  numberBook,
  numberingSettings,
  outlineOf,
  partNumberWord,
  referencesHeading,
  shownChapterTitle,
  sortReferences,
  type NumberingSettings,
  type RefTarget,
  type Source,
} from "./numbering";
import { linkTarget } from "../../shared/linkTarget";
import { citationNeedsSpace } from "../../shared/citationSpace";
import { bookLook, chapterLook, type ChapterLook } from "./themes";
import type { ExportFont } from "./userFonts";
import { passageLooks, type PassageLooks } from "../../document/setApart";
import { exportOpener, openerLookOf, openersOf, type ExportOpener } from "../../document/chapterOpener";
import { scriptFontsUsed, setApartBlock, type SetApartBlock } from "./setApartModel";
import { drawFigure, isFigureType, naturalShare as figureShare } from "../../document/figures";
import { figureKey, type FigureArt } from "../../document/figures/exportArt";
import { equationKey, type EquationArt } from "../../document/equations/exportArt";
import { blockShape, styleRunBase, type BlockShape } from "../../document/page/exportLook";
import { headingStyleId, isFontName, readStyles, type BookStyle, type BookStyles } from "../../document/page/styles";
import { isDeliveredFont } from "../../document/page/fonts";
import { calloutLabel, calloutLook } from "../../document/page/callout";
import { exportShare, flowOf, naturalShare, readPlacement } from "../../document/page/placement";
import { columnPads, decimalTail, tableStyleOf, type TableStyle } from "../../document/page/table";
import { DESIGN_ATTR } from "../../document/figures/designAttr";

export type Purpose = "publish" | "print" | "submission";

export interface Run {
  text: string;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  strike?: boolean;
  superscript?: boolean;
  subscript?: boolean;
  code?: boolean;
  color?: string;
  highlight?: string;
  font?: string;
  size?: number;
  link?: string;
  /** A footnote call: the note's number in its chapter. */
  note?: number;
  /** An anchor placed at this run (index marks). */
  anchor?: string;
  /** An inline formula, typeset (the text holds its TeX). */
  equation?: EquationArt;
  /** An inline formula, typeset or not (the text holds its TeX). */
  formula?: boolean;
  /** An index locator: on a printed page it reads `prefix` and the page the anchor is on. */
  locator?: { anchor: string; prefix: string };
}

export type Align = "left" | "center" | "right" | "justify";

export interface Picture {
  data: Uint8Array;
  /** "png", "jpg", "webp" or "gif". */
  ext: string;
  mime: string;
  /** Pixel size when known (PNG and JPEG headers). */
  width?: number;
  height?: number;
}

export interface TableCell {
  header: boolean;
  colspan: number;
  rowspan: number;
  shade?: string;
  decimalPad?: number;
  blocks: Block[];
}

export type Block =
  | { kind: "paragraph"; runs: Run[]; indent: boolean; align?: Align; style?: "verse" | "letter" | "caption"; shape?: BlockShape }
  | { kind: "heading"; level: number; runs: Run[]; number: string; anchor?: string; align?: Align; shape?: BlockShape; numberLook?: Partial<Run> }
  | { kind: "sceneBreak" }
  | { kind: "image"; picture: Picture; caption: string; number: string; anchor?: string; fullPage: boolean; align: "left" | "center" | "right"; share?: number; svg?: string; flow?: "left" | "right"; alt?: string }
  | { kind: "imageMissing"; caption: string; number: string; anchor?: string; fullPage: boolean; svg?: string; share?: number }
  | { kind: "notes"; notes: { number: number; runs: Run[] }[] }
  | { kind: "list"; ordered: boolean; start: number; items: Block[][] }
  | { kind: "quote"; blocks: Block[] }
  | { kind: "code"; text: string }
  | { kind: "callout"; callout: string; label: string; ground?: string; edge: string; titleColor: string; blocks: Block[]; share?: number; align?: "left" | "center" | "right"; flow?: "left" | "right" }
  | { kind: "table"; rows: TableCell[][]; widths: number[]; caption: string; number: string; anchor?: string; style?: TableStyle; headerRows?: number; share?: number; align?: "left" | "center" | "right"; flow?: "left" | "right" }
  | { kind: "equation"; tex: string; art?: EquationArt }
  | { kind: "pageBreak" }
  | { kind: "rule" }
  | { kind: "columnsStart"; count: number; balance: boolean; rule?: boolean }
  | { kind: "columnBreak" }
  | { kind: "columnsEnd" }
  | SetApartBlock;

export interface PartLead {
  kind: "part";
  heading: string;
  title: string;
  epigraph: string;
  epigraphSource: string;
  contents: string[];
}

export interface PictureLead {
  kind: "picture";
  picture: Picture | null;
  insert: PictureInsert;
}

export type LeadPage = PartLead | PictureLead;

export interface ContentsEntry {
  level: number;
  text: string;
  anchor: string;
}

export interface Chapter {
  id: string;
  /** 1-based position among the chapters. */
  index: number;
  /** The shown title, with its number label when the book numbers chapters. */
  title: string;
  anchor: string;
  leadPages: LeadPage[];
  trailPages: LeadPage[];
  blocks: Block[];
  /** The line or quotation under the chapter's title. */
  opener?: ExportOpener;
  /** Headings of levels 2 and deeper, for contents. */
  headings: ContentsEntry[];
  /** Heading style, drop cap, ornament and accent: the chapter's theme or the book's. */
  look: ChapterLook;
}

export interface MatterPage {
  id: string;
  kind: MatterPageId | "custom";
  title: string;
  showTitle: boolean;
  centered: boolean;
  blocks: Block[];
  picture?: Picture | null;
}

export interface PageStyle {
  widthPt: number;
  heightPt: number;
  topPt: number;
  bottomPt: number;
  insidePt: number;
  outsidePt: number;
  mirrored: boolean;
  fontId: string;
  sizePt: number;
  lineSpacing: number;
  chapterStart: "any" | "recto";
  contentsPageNumbers: boolean;
  /** Page numbers in a contents laid out on pages (the PDF): on unless the author turned them off. */
  printedContentsPages: boolean;
  indent: boolean;
}

export interface ExportModel {
  title: string;
  subtitle: string;
  revaro: string;
  bookType: string;
  nonFiction: boolean;
  purpose: Purpose;
  greyscale: boolean;
  headingStyle: string;
  dropCap: boolean;
  runningHead: boolean;
  front: MatterPage[];
  back: MatterPage[];
  chapters: Chapter[];
  style: PageStyle;
  fonts: string[];
  cover: Picture | null;
  contentsDepth: number;
  wordCount: number;
  submission: BookMatter["submission"];
  sceneBreak: string;
  /** The book's look (matter pages, previews); each chapter carries its own. */
  look: ChapterLook;
  /** The user's own font when it is the typeface (its files embedded in the PDF and EPUB). */
  userFont: ExportFont | null;
  /** The handwriting and message faces the book's letters and messages use, with their files. */
  scriptFonts: ExportFont[];
  /** The book's own styles (chapter titles, headings, text, quotations). */
  styles: BookStyles;
}

// ---- small helpers --------------------------------------------------------------

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const three = (n: number) => String(n).padStart(3, "0");

/** An anchor id safe in every output: letters, digits, "_", "-" and "."; starts with a letter. */
export function anchorId(raw: string): string {
  const s = raw.replace(/[^A-Za-z0-9_.-]/g, "_");
  return /^[A-Za-z]/.test(s) ? s : "a" + s;
}
const refAnchorOf = (id: string) => anchorId("ref-" + id);

/** The grey of a colour written "#rgb", "#rrggbb", "#rrggbbaa", rgb() or rgba(); other text unchanged. */
export function toGrey(colour: string): string {
  const c = colour.trim();
  const grey = (r: number, g: number, b: number) => Math.max(0, Math.min(255, Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b)));
  const hex2 = (n: number) => n.toString(16).padStart(2, "0");
  let m = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(c);
  if (m) {
    const h = m[1].length === 3 ? m[1].split("").map((x) => x + x).join("") : m[1];
    const v = hex2(grey(parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)));
    return "#" + v + v + v + (h.length === 8 ? h.slice(6) : "");
  }
  m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.%]+)\s*)?\)$/i.exec(c);
  if (m) {
    const v = grey(Number(m[1]), Number(m[2]), Number(m[3]));
    return m[4] !== undefined ? `rgba(${v}, ${v}, ${v}, ${m[4]})` : `rgb(${v}, ${v}, ${v})`;
  }
  return colour;
}

/** Six-digit lower-case hex of a stored colour, or undefined. */
function hexColour(v: unknown): string | undefined {
  if (typeof v !== "string") return undefined;
  const c = v.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(c)) return c;
  if (/^#[0-9a-f]{3}$/.test(c)) return "#" + c.slice(1).split("").map((x) => x + x).join("");
  const m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)/.exec(c);
  if (m) return "#" + [m[1], m[2], m[3]].map((x) => Math.min(255, Number(x)).toString(16).padStart(2, "0")).join("");
  return undefined;
}

/** Light markup of custom pages: paragraphs, bulleted and numbered lists, * italic, ** bold, *** both. */
export function lightMarkupBlocks(text: string, indentFirst = false): Block[] {
  const blocks: Block[] = [];
  for (const para of text.replace(/\r\n?/g, "\n").split(/\n\s*\n/)) {
    const lines = para.split("\n").filter((l) => l.trim());
    if (!lines.length) continue;
    const bullet = /^\s*(?:[-•]|\*(?!\*))\s+/;
    const numbered = /^\s*(\d+)[.)]\s+/;
    let i = 0;
    while (i < lines.length) {
      const kind = bullet.test(lines[i]) ? "b" : numbered.test(lines[i]) ? "n" : "p";
      if (kind === "p") {
        const run: string[] = [];
        while (i < lines.length && !bullet.test(lines[i]) && !numbered.test(lines[i])) run.push(lines[i++].trim());
        blocks.push({ kind: "paragraph", runs: inlineMarkup(run.join(" ")), indent: indentFirst });
      } else {
        const re = kind === "b" ? bullet : numbered;
        const start = kind === "n" ? Number(numbered.exec(lines[i])![1]) : 1;
        const items: Block[][] = [];
        while (i < lines.length && re.test(lines[i])) {
          items.push([{ kind: "paragraph", runs: inlineMarkup(lines[i].replace(re, "").trim()), indent: false }]);
          i++;
        }
        blocks.push({ kind: "list", ordered: kind === "n", start, items });
      }
    }
  }
  return blocks;
}

function inlineMarkup(text: string): Run[] {
  const runs: Run[] = [];
  const re = /\*\*\*([^*]+)\*\*\*|\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*/g;
  let at = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > at) runs.push({ text: text.slice(at, m.index) });
    if (m[1] !== undefined) runs.push({ text: m[1], bold: true, italic: true });
    else if (m[2] !== undefined) runs.push({ text: m[2], bold: true });
    else runs.push({ text: m[3], italic: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) runs.push({ text: text.slice(at) });
  return runs;
}

const plainParagraphs = (text: string): Block[] =>
  text
    .replace(/\r\n?/g, "\n")
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean)
    .map((p) => ({ kind: "paragraph" as const, runs: [{ text: p.replace(/\s*\n\s*/g, " ") }], indent: false }));

/** "about 84,000 words": tens below 1,000, hundreds below 10,000, else thousands, never below the step. */
export function roundedWordCount(n: number): string {
  const step = n < 1000 ? 10 : n < 10000 ? 100 : 1000;
  const v = Math.max(step, Math.round(n / step) * step);
  return `about ${v.toLocaleString("en-US")} words`;
}

/** The submission's running head: last name / first four words of the title. */
export function submissionRunningHead(author: string, title: string): string {
  const last = author.trim().split(/\s+/).filter(Boolean).pop() ?? "";
  const words = title.trim().split(/\s+/).filter(Boolean).slice(0, 4).join(" ");
  return [last, words].filter(Boolean).join(" / ");
}

/** Pixel size of PNG and JPEG data, read from the header. */
export function pictureSize(data: Uint8Array): { width: number; height: number } | undefined {
  if (data.length > 24 && data[0] === 0x89 && data[1] === 0x50) {
    const dv = new DataView(data.buffer, data.byteOffset, data.byteLength);
    return { width: dv.getUint32(16), height: dv.getUint32(20) };
  }
  if (data.length > 4 && data[0] === 0xff && data[1] === 0xd8) {
    let i = 2;
    while (i + 9 < data.length) {
      if (data[i] !== 0xff) return undefined;
      const marker = data[i + 1];
      const len = (data[i + 2] << 8) | data[i + 3];
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return { height: (data[i + 5] << 8) | data[i + 6], width: (data[i + 7] << 8) | data[i + 8] };
      }
      i += 2 + len;
    }
  }
  return undefined;
}

/** A picture from a data URL as the back end replies it. */
export function pictureFromDataUrl(url: string): Picture | null {
  const m = /^data:([^;,]+);base64,(.*)$/s.exec(url);
  if (!m) return null;
  const bin = atob(m[2]);
  const data = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) data[i] = bin.charCodeAt(i);
  const sniff = data[0] === 0x89 ? "image/png" : data[0] === 0xff && data[1] === 0xd8 ? "image/jpeg" : data[0] === 0x47 && data[1] === 0x49 ? "image/gif" : m[1];
  const ext = sniff === "image/png" ? "png" : sniff === "image/jpeg" ? "jpg" : sniff === "image/gif" ? "gif" : "webp";
  return { data, ext, mime: sniff === "image/webp" || ext === "webp" ? "image/webp" : sniff, ...pictureSize(data) };
}

// ---- reading the scenes -----------------------------------------------------------

export interface ExportInput {
  manifest: BookManifest;
  /** Scene id → its stored document (missing scenes read as empty). */
  scenes: Map<string, unknown>;
  matter: BookMatter;
  purpose: Purpose;
  greyscale?: boolean;
  /** Picture path in the book → its bytes (null: missing). */
  pictures: Map<string, Picture | null>;
  cover?: Picture | null;
  sources?: Source[];
  /** The year for the copyright page. */
  year: number;
  /** The user's font the page settings name as the typeface, with its files. */
  userFont?: ExportFont | null;
  /** Handwriting and message faces by id (the ones the book uses; others may be missing). */
  scriptFonts?: Map<string, ExportFont>;
  /** Drawn figures by their key (see figureKey); a figure missing here is drawn without a picture. */
  figures?: Map<string, FigureArt | null>;
  /** Typeset formulas by display or inline and the trimmed formula. */
  equations?: Map<string, EquationArt>;
}

interface Structure {
  chapters: { id: string; title: string; scenes: { id: string }[] }[];
}

export function structureOf(manifest: BookManifest): Structure["chapters"] {
  const s = Array.isArray(manifest.structure) ? manifest.structure : [];
  return s.filter(isRecord).map((c) => ({
    id: str(c.id),
    title: str(c.title),
    scenes: (Array.isArray(c.scenes) ? c.scenes : []).filter(isRecord).map((sc) => ({ id: str(sc.id) })),
  }));
}

const docContent = (doc: unknown): DocNode[] => (isRecord(doc) && Array.isArray(doc.content) ? (doc.content as DocNode[]).filter(isRecord) : []);

/** The chapter's scenes joined as the editor joins them: an automatic scene break between scenes. */
export function joinedChapter(sceneIds: string[], scenes: Map<string, unknown>): DocNode[] {
  const out: DocNode[] = [];
  sceneIds.forEach((id, i) => {
    if (i > 0) out.push({ type: "sceneBreak", attrs: { sceneId: id, auto: true } });
    out.push(...docContent(scenes.get(id)));
  });
  return out;
}

function walk(nodes: DocNode[] | undefined, fn: (n: DocNode) => void) {
  for (const n of nodes ?? []) {
    if (!isRecord(n)) continue;
    fn(n);
    walk(n.content, fn);
  }
}

/** Every picture path the book's export would show: picture pages, pictures, inserts, maps, cover. */
export function picturePaths(scenes: Map<string, unknown>, matter: BookMatter): string[] {
  const paths = new Set<string>();
  for (const doc of scenes.values())
    walk(docContent(doc), (n) => {
      if ((n.type === "imagePage" || n.type === "manuscriptImage") && typeof n.attrs?.path === "string" && n.attrs.path) paths.add(n.attrs.path);
    });
  for (const i of matter.inserts) if (i.path) paths.add(i.path);
  for (const m of [matter.map, matter.backMap]) if (m.path) paths.add(m.path);
  if (matter.titleImagePath) paths.add(matter.titleImagePath);
  if (matter.logoPath) paths.add(matter.logoPath);
  return [...paths];
}

/** Decimal-point padding measure of a cell's text (kept here for the export's callers). */
export { decimalTail };

class BookBuilder {
  readonly settings: NumberingSettings;
  readonly nonFiction: boolean;
  readonly targets = new Map<string, RefTarget>();
  readonly figures: { caption: string; number: string; anchor: string }[] = [];
  readonly tables: { caption: string; number: string; anchor: string }[] = [];
  readonly cited = new Set<string>();
  readonly index = new Map<string, { sub: string; anchor: string; chapter: string }[]>();
  readonly sources: Map<string, Source>;
  private indexCount = 0;
  private readonly anchors = new Set<string>();
  /** Chapter id → the anchor its chapter page opens with, for cross-references to chapters. */
  readonly chapterAnchors = new Map<string, string>();
  private sections = new SectionCounter("");
  private figureNo = 0;
  private tableNo = 0;
  private notes: { number: number; runs: Run[] }[] = [];
  private chapterTitle = "";
  fonts = new Set<string>();
  readonly looks: PassageLooks;
  readonly styles: BookStyles;
  /** Which of the book's styles ordinary paragraphs take where the walk is ("none" in boxes, letters and cells). */
  private textStyle: "text" | "quote" | "none" = "text";

  constructor(readonly input: ExportInput) {
    this.settings = numberingSettings(input.manifest.document);
    this.looks = passageLooks(input.manifest.document);
    this.nonFiction = input.manifest.bookType === "nonfiction";
    this.styles = this.nonFiction ? readStyles(input.manifest.document) : {};
    for (const st of Object.values(this.styles)) if (st?.font) this.fonts.add(st.font);
    this.sources = new Map((input.sources ?? []).map((s) => [s.id, s]));
  }

  /** The runs of a block in one of the book's styles. */
  styled(nodes: DocNode[] | undefined, style: BookStyle | undefined): Run[] {
    return this.runs(nodes, styleRunBase(style, (c) => this.grey(c) ?? c));
  }

  private headingBlock(n: DocNode, level: number, number: string, anchor: string | undefined): Extract<Block, { kind: "heading" }> {
    const a = n.attrs ?? {};
    const style = (() => {
      const id = headingStyleId(level);
      return id ? this.styles[id] : undefined;
    })();
    const own = a.textAlign === "center" || a.textAlign === "right" || a.textAlign === "justify" ? (a.textAlign as Align) : undefined;
    const align = own ?? style?.align;
    const shape = blockShape(a, style);
    // The number is set in the heading's style as its words are.
    const numberLook = styleRunBase(style, (c) => this.grey(c) ?? c);
    return { kind: "heading", level, runs: this.styled(n.content, style), number, anchor, ...(align ? { align } : {}), ...(shape ? { shape } : {}), ...(Object.keys(numberLook).length ? { numberLook } : {}) };
  }

  grey(c: string | undefined): string | undefined {
    return c && this.input.greyscale ? toGrey(c) : c;
  }

  /** First pass: the numbers of chapters, sections, figures and tables, for cross-references (as the editor shows them). */
  collectTargets(chapters: { id: string; title: string; nodes: DocNode[] }[]) {
    const numbers = numberBook(
      chapters.map((c) => ({ id: c.id, title: c.title, items: outlineOf(c.nodes, STORED) })),
      this.nonFiction ? this.settings : { ...this.settings, numbering: "off" },
    );
    for (const [id, t] of numbers.targets) this.targets.set(id, t);
  }

  /** An anchor no other element of the book holds yet: a duplicated id falls back to its own. */
  private uniqueAnchor(preferred: string | undefined, fallback: string): string {
    const a = preferred && !this.anchors.has(preferred) ? preferred : fallback;
    this.anchors.add(a);
    return a;
  }

  runs(nodes: DocNode[] | undefined, base: Partial<Run> = {}): Run[] {
    const out: Run[] = [];
    for (const n of nodes ?? []) {
      if (!isRecord(n)) continue;
      if (n.type === "text") {
        const r: Run = { ...base, text: str(n.text) };
        let deleted = false;
        for (const m of n.marks ?? []) {
          const a = m.attrs ?? {};
          switch (m.type) {
            case "bold": r.bold = true; break;
            case "italic": r.italic = true; break;
            case "underline": r.underline = true; break;
            case "strike": r.strike = true; break;
            case "superscript": r.superscript = true; break;
            case "subscript": r.subscript = true; break;
            case "code": r.code = true; break;
            case "textColor": r.color = this.grey(hexColour(a.color)); break;
            case "highlight": r.highlight = this.grey(hexColour(a.color)); break;
            // Only a font name that cannot break out of a style or an attribute reaches a writer.
            case "textFont": if (isFontName(a.font)) { r.font = a.font; this.fonts.add(a.font); } break;
            case "textSize": if (typeof a.size === "number" && a.size >= 6 && a.size <= 96) r.size = a.size; break;
            case "link": {
              // Only web and mail addresses, or a place in the book that exists, become links.
              const href = linkTarget(a.href);
              if (href?.startsWith("#ref-")) {
                const id = href.slice(5);
                if (this.targets.has(id)) r.link = "#" + (this.chapterAnchors.get(id) ?? refAnchorOf(id));
              } else if (href && !href.startsWith("#")) r.link = href;
              break;
            }
            case "suggestionDelete": deleted = true; break;
            case "indexEntry": {
              const term = str(a.term).trim() || r.text.trim();
              if (term) {
                const anchor = "idx-" + ++this.indexCount;
                r.anchor = anchor;
                const list = this.index.get(term) ?? [];
                list.push({ sub: str(a.sub).trim(), anchor, chapter: this.chapterTitle });
                this.index.set(term, list);
              }
              break;
            }
          }
        }
        // Proposed deletions are still in the text; the export shows the text as it will read.
        if (!deleted && r.text) out.push(r);
      } else if (n.type === "hardBreak") {
        out.push({ ...base, text: "\n" });
      } else if (n.type === "footnote") {
        const number = this.notes.length + 1;
        this.notes.push({ number, runs: [{ text: str(n.attrs?.text) }] });
        out.push({ ...base, text: String(number), note: number, superscript: true });
      } else if (n.type === "crossRef") {
        const target = str(n.attrs?.target);
        const t = this.targets.get(target);
        out.push({ ...base, text: crossRefText(t, str(n.attrs?.show) || "number"), link: t ? "#" + (this.chapterAnchors.get(target) ?? refAnchorOf(target)) : undefined });
      } else if (n.type === "citation") {
        const ids = citedIds(n.attrs?.sources);
        for (const id of ids) this.cited.add(id);
        const cited = formatCitation(ids.map((id) => this.sources.get(id)), this.settings.citationStyle, n.attrs?.narrative === true);
        // One written against the word before it is set apart from it.
        const previous = out[out.length - 1];
        out.push({ ...base, text: previous && !previous.formula && citationNeedsSpace(previous.text) ? " " + cited : cited });
      } else if (n.type === "inlineEquation") {
        // One proposed for deletion is left out, as deleted text is.
        if (n.marks?.some((m) => m.type === "suggestionDelete")) continue;
        const art = this.input.equations?.get(equationKey(str(n.attrs?.tex), false));
        out.push({ ...base, text: str(n.attrs?.tex), italic: true, formula: true, ...(art ? { equation: art } : {}) });
      } else if (n.content) {
        out.push(...this.runs(n.content, base));
      }
    }
    return out;
  }

  picture(path: unknown): Picture | null {
    return typeof path === "string" && path ? (this.input.pictures.get(path) ?? null) : null;
  }

  /** A figure's art as loaded, else drawn here without a picture; null when it cannot be drawn. */
  private figureArt(type: string, design: unknown): FigureArt | null {
    if (!isFigureType(type)) return null;
    const key = figureKey(type, design);
    const loaded = this.input.figures?.get(key);
    if (loaded !== undefined) return loaded;
    const d = drawFigure(type, design);
    return d ? { ...d, picture: null } : null;
  }

  /** The blocks of one chapter from its joined document. */
  chapterBlocks(nodes: DocNode[], label: string, title: string, anchorPrefix: string): { blocks: Block[]; headings: Chapter["headings"] } {
    this.notes = [];
    this.chapterTitle = title;
    const counter = new SectionCounter(this.nonFiction ? label : "");
    this.sections = counter;
    const headings: Chapter["headings"] = [];
    const blocks: Block[] = [];
    // Fiction indents every paragraph but the first after a heading, a break or a picture.
    let indentNext = false;
    const isPicturePage = (n: DocNode | undefined) => n?.type === "imagePage";
    const kept = nodes.filter((n) => !(isRecord(n.attrs) && typeof n.attrs.guidance === "string" && n.attrs.guidance));
    for (let i = 0; i < kept.length; i++) {
      const n = kept[i];
      const a = n.attrs ?? {};
      if (n.type === "sceneBreak") {
        const auto = a.auto === true;
        if (auto && (this.nonFiction || isPicturePage(kept[i - 1]) || isPicturePage(kept[i + 1]))) continue;
        blocks.push({ kind: "sceneBreak" });
        indentNext = false;
        continue;
      }
      if (this.nonFiction && n.type === "paragraph" && !(n.content ?? []).length && kept[i + 1]?.type === "sceneBreak" && kept[i + 1]?.attrs?.auto === true) continue;
      if (n.type === "chapterTitle") continue;
      if (n.type === "heading") {
        const level = Math.max(1, Math.min(6, Number(a.level) || 1));
        const number = this.nonFiction ? counter.next(level) : "";
        const anchor = this.uniqueAnchor(typeof a.sectionId === "string" && a.sectionId ? refAnchorOf(a.sectionId) : undefined, `${anchorPrefix}-h${blocks.length}`);
        const h = this.headingBlock(n, level, number, anchor);
        const runs = h.runs;
        blocks.push(h);
        if (level >= 2) headings.push({ level, text: (number ? number + " " : "") + runs.map((r) => r.text).join(""), anchor });
        indentNext = false;
        continue;
      }
      if (n.type === "imagePage") {
        const p = this.picture(a.path);
        const caption = str(a.caption);
        blocks.push(p ? { kind: "image", picture: p, caption, number: "", fullPage: true, align: "center" } : { kind: "imageMissing", caption, number: "", fullPage: true });
        indentNext = false;
        continue;
      }
      const before = blocks.length;
      this.block(n, blocks, indentNext);
      const last = blocks[blocks.length - 1];
      indentNext = !this.nonFiction && blocks.length > before && last.kind === "paragraph" && !last.style;
    }
    if (this.notes.length) blocks.push({ kind: "notes", notes: this.notes });
    return { blocks, headings };
  }

  private captioned(a: Record<string, unknown>, kind: "Figure" | "Table") {
    const caption = str(a.caption).trim();
    const refId = str(a.refId);
    if (!caption) return { caption: "", number: "", anchor: undefined };
    const number = String(kind === "Figure" ? ++this.figureNo : ++this.tableNo);
    const anchor = this.uniqueAnchor(refId ? refAnchorOf(refId) : undefined, `${kind.toLowerCase()}-${number}`);
    (kind === "Figure" ? this.figures : this.tables).push({ caption, number, anchor });
    return { caption, number, anchor };
  }

  private within(style: "text" | "quote" | "none", fn: () => void) {
    const was = this.textStyle;
    this.textStyle = style;
    try {
      fn();
    } finally {
      this.textStyle = was;
    }
  }

  /** Non-heading blocks, recursively. */
  block(n: DocNode, out: Block[], indent: boolean): void {
    const a = n.attrs ?? {};
    switch (n.type) {
      case "paragraph": {
        const style = this.nonFiction && this.textStyle !== "none" ? this.styles[this.textStyle] : undefined;
        const own = a.textAlign === "center" || a.textAlign === "right" || a.textAlign === "justify" ? (a.textAlign as Align) : undefined;
        const align = own ?? style?.align;
        const shape = this.nonFiction ? blockShape(a, style) : undefined;
        out.push({ kind: "paragraph", runs: this.styled(n.content, style), indent: indent && !align, align, ...(shape ? { shape } : {}) });
        return;
      }
      case "passage":
      case "verse": {
        const own = setApartBlock(n, {
          looks: this.looks,
          submission: this.input.purpose === "submission",
          runs: (nodes, base) => this.runs(nodes, base),
          picture: (path) => this.picture(path),
          colour: (c) => this.grey(c) ?? c,
        });
        if (own) {
          out.push(own);
          return;
        }
        for (const c of n.content ?? []) {
          const runs = this.runs(c.content, n.type === "verse" && a.italic === true ? { italic: true } : {});
          out.push({ kind: "paragraph", runs, indent: false, align: a.place === "centre" ? "center" : undefined, style: n.type === "verse" ? "verse" : "letter" });
        }
        return;
      }
      case "blockquote": {
        const inner: Block[] = [];
        this.within("quote", () => {
          for (const c of n.content ?? []) this.block(c, inner, false);
        });
        out.push({ kind: "quote", blocks: inner });
        return;
      }
      case "bulletList":
      case "orderedList": {
        const items = (n.content ?? []).map((li) => {
          const inner: Block[] = [];
          for (const c of li.content ?? []) this.block(c, inner, false);
          return inner;
        });
        out.push({ kind: "list", ordered: n.type === "orderedList", start: typeof a.start === "number" ? a.start : 1, items });
        return;
      }
      case "codeBlock":
        out.push({ kind: "code", text: (n.content ?? []).map((t) => str(t.text)).join("") });
        return;
      case "callout": {
        const look = calloutLook(a.type, this.input.matter.advanced.calloutColors, a.fill, a.edge);
        const titleNode = (n.content ?? []).find((c) => c.type === "calloutTitle");
        const label = calloutLabel(look.kind, titleNode ? plainText(titleNode) : "");
        const inner: Block[] = [];
        this.within("none", () => {
          for (const c of n.content ?? []) if (c.type !== "calloutTitle") this.block(c, inner, false);
        });
        out.push({ kind: "callout", callout: look.kind, label, ground: this.grey(look.ground), edge: this.grey(look.edge)!, titleColor: this.grey(look.title)!, blocks: inner, ...placedLayout(a) });
        return;
      }
      case "columns": {
        const count = a.count === 3 ? 3 : 2;
        const balance = a.balance !== false;
        const rule = a.rule === true;
        // A block set across all the columns ends the run of columns; the next block opens a new one.
        let open = false;
        for (const c of n.content ?? []) {
          const across = c.attrs?.span === true;
          if (across && open) out.push({ kind: "columnsEnd" });
          else if (!across && !open) out.push({ kind: "columnsStart", count, balance, ...(rule ? { rule } : {}) });
          open = !across;
          if (c.type === "columns") for (const cc of c.content ?? []) this.block(cc, out, false);
          else if (c.type === "heading") out.push(this.headingBlock(c, Number(c.attrs?.level) || 2, "", undefined));
          else this.block(c, out, false);
        }
        if (open) out.push({ kind: "columnsEnd" });
        return;
      }
      case "columnBreak":
        out.push({ kind: "columnBreak" });
        return;
      case "pageBreak":
        out.push({ kind: "pageBreak" });
        return;
      case "horizontalRule":
        out.push({ kind: "rule" });
        return;
      case "table":
        out.push(this.table(n));
        return;
      case "manuscriptImage": {
        const p = this.picture(a.path);
        const cap = this.captioned(a, "Figure");
        const place = readPlacement(a);
        const flow = flowOf(place);
        const natural = naturalShare(typeof a.width === "number" ? a.width : p?.width);
        const share = place.share !== null || flow.beside ? exportShare(place, natural) : undefined;
        const align = flow.beside ? flow.side : place.free ? (flow.side === "right" ? "right" : "left") : place.align;
        out.push(p ? { kind: "image", picture: p, ...cap, fullPage: false, align, share, ...(flow.beside ? { flow: flow.side } : {}) } : { kind: "imageMissing", ...cap, fullPage: false });
        return;
      }
      case "chart":
      case "flowchart":
      case "shape": {
        const cap = this.captioned(a, "Figure");
        const art = this.figureArt(n.type, a[DESIGN_ATTR]);
        const share = typeof a.share === "number" ? Math.max(0.15, Math.min(1, a.share)) : art ? figureShare(art.width) : undefined;
        // Figures are centred and never wrapped in exports.
        if (art?.picture) out.push({ kind: "image", picture: art.picture, ...cap, fullPage: false, align: "center", share, svg: art.svg });
        else out.push({ kind: "imageMissing", ...cap, fullPage: false, ...(art ? { svg: art.svg, share } : {}) });
        return;
      }
      case "equation": {
        // A formula proposed in its place shows, as proposed words do.
        const proposed = isRecord(a.suggested) && typeof a.suggested.tex === "string" ? a.suggested.tex : null;
        const tex = proposed ?? str(a.tex);
        const art = this.input.equations?.get(equationKey(tex, true));
        out.push({ kind: "equation", tex, ...(art ? { art } : {}) });
        return;
      }
      case "heading":
        // Headings inside columns or boxes count on with the chapter's own.
        out.push(this.headingBlock(n, Number(a.level) || 2, this.nonFiction ? this.sections.next(Math.max(1, Math.min(6, Number(a.level) || 1))) : "", undefined));
        return;
      default:
        if (n.content?.length) out.push({ kind: "paragraph", runs: this.runs(n.content), indent: false });
    }
  }

  private table(n: DocNode): Block {
    const a = n.attrs ?? {};
    const style = ["grid", "minimal", "shaded"].includes(str(a.tableStyle)) ? str(a.tableStyle) : "standard";
    const rows = (n.content ?? []).filter((r) => r.type === "tableRow");
    let headerRows = 0;
    while (headerRows < rows.length && (rows[headerRows].content ?? []).length > 0 && (rows[headerRows].content ?? []).every((c) => c.type === "tableHeader")) headerRows++;
    const widths: (number | null)[] = [];
    const out: TableCell[][] = rows.map((r, ri) =>
      (r.content ?? []).map((c, ci) => {
        const ca = c.attrs ?? {};
        const colspan = Math.max(1, Number(ca.colspan) || 1);
        if (Array.isArray(ca.colwidth)) ca.colwidth.forEach((w, k) => typeof w === "number" && w > 0 && widths[ci + k] == null && (widths[ci + k] = w));
        const header = c.type === "tableHeader";
        const bodyIndex = ri - headerRows;
        const shade = hexColour(ca.backgroundColor) ?? (header && style === "shaded" ? "#dbe5f1" : a.striped === true && !header && bodyIndex >= 0 && bodyIndex % 2 === 1 ? "#f1f3f6" : undefined);
        const inner: Block[] = [];
        this.within("none", () => {
          for (const b of c.content ?? []) this.block(b, inner, false);
        });
        return { header, colspan, rowspan: Math.max(1, Number(ca.rowspan) || 1), shade: this.grey(shade), decimalPad: ca.decimal === true ? decimalTail(plainText(c)) : undefined, blocks: inner };
      }),
    );
    // Decimal cells pad to the widest tail of their column, so the points line up down it.
    const pads = columnPads(out, (c) => c.colspan, (c) => c.decimalPad);
    for (const [c, pad] of pads) c.decimalPad = pad;
    const cols = Math.max(0, ...out.map((r) => r.reduce((s, c) => s + c.colspan, 0)));
    const known = widths.filter((w): w is number => typeof w === "number");
    const mean = known.length ? known.reduce((s, w) => s + w, 0) / known.length : 1;
    const all = Array.from({ length: cols }, (_, i) => widths[i] ?? mean);
    const sum = all.reduce((s, w) => s + w, 0) || 1;
    return {
      kind: "table",
      rows: out,
      widths: all.map((w) => w / sum),
      ...this.captioned(a, "Table"),
      style: tableStyleOf(style),
      headerRows,
      ...placedLayout(a),
    };
  }
}

/**
 * A table's or box's share, side and flow: a block with text beside it takes its share (half
 * the text width without one) on its side; a free one sits on the side nearer its position.
 */
function placedLayout(a: Record<string, unknown>): { share?: number; align?: "left" | "center" | "right"; flow?: "left" | "right" } {
  const place = readPlacement(a);
  const flow = flowOf(place);
  // Without a share of its own a flowing table or box takes half the text width, as on the page.
  const share = flow.beside ? flow.share : place.share;
  const align = flow.beside || place.free ? flow.side : place.align;
  return { ...(share !== null ? { share } : {}), ...(align !== "left" ? { align } : {}), ...(flow.beside ? { flow: flow.side } : {}) };
}

/** The plain text of a node. */
export function plainText(n: DocNode): string {
  if (n.type === "text") return str(n.text);
  return (n.content ?? []).map(plainText).join("");
}

/** A heading's number as a run in the heading's style, followed by `after`; none when unnumbered. */
export const headingNumberRuns = (b: Extract<Block, { kind: "heading" }>, after = " "): Run[] => (b.number ? [{ ...b.numberLook, text: b.number + after }] : []);

/** The plain text of some runs. */
export const runsText = (runs: Run[]) => runs.map((r) => r.text).join("");

function pageStyle(input: ExportInput): PageStyle {
  const { matter, purpose } = input;
  const inch = 72;
  const letter = { widthPt: 612, heightPt: 792, topPt: 72, bottomPt: 72, insidePt: 72, outsidePt: 72, mirrored: false };
  if (purpose === "submission") return { ...letter, fontId: "times", sizePt: 12, lineSpacing: 2, chapterStart: "any", contentsPageNumbers: false, printedContentsPages: false, indent: true };
  const book = purpose === "print" || matter.bookPage === true;
  if (!book) return { ...letter, fontId: "times", sizePt: 12, lineSpacing: 1.5, chapterStart: "any", contentsPageNumbers: false, printedContentsPages: matter.advanced.contentsPageNumbers !== false, indent: true };
  const s: PageSettings = matter.advanced;
  return {
    widthPt: s.widthIn * inch,
    heightPt: s.heightIn * inch,
    topPt: s.topIn * inch,
    bottomPt: s.bottomIn * inch,
    insidePt: s.insideIn * inch,
    outsidePt: s.outsideIn * inch,
    mirrored: s.mirrored,
    // The user's font or a delivered face when its files are at hand, else a standard font.
    fontId: (input.userFont && input.userFont.id === s.fontId) || input.scriptFonts?.has(s.fontId) ? s.fontId : fontOf(s.fontId).id,
    sizePt: s.sizePt,
    lineSpacing: s.lineSpacing,
    chapterStart: purpose === "print" ? s.chapterStart : "any",
    contentsPageNumbers: purpose === "print" ? s.contentsPageNumbers !== false : false,
    printedContentsPages: s.contentsPageNumbers !== false,
    indent: s.paragraph !== "block",
  };
}

/** Builds the export model of a book. Pure: every file it needs is in the input. */
export function buildExportModel(input: ExportInput): ExportModel {
  const { manifest, matter, purpose } = input;
  const b = new BookBuilder(input);
  const author = str(manifest.revaro).trim();
  const title = str(manifest.title).trim() || "Untitled";
  const chapters = structureOf(manifest);
  const labels = chapterLabels(chapters.map((c) => c.id), b.nonFiction ? b.settings : { ...b.settings, numbering: "off" });
  const joined = chapters.map((c) => {
    const label = labels.get(c.id) ?? "";
    const shown = b.nonFiction ? shownChapterTitle(c.title, label, chapterKind(b.settings, c.id), b.settings.numbering) : c.title;
    return { id: c.id, title: shown || "Untitled", label, nodes: joinedChapter(c.scenes.map((s) => s.id), input.scenes) };
  });
  b.collectTargets(joined.map((c) => ({ id: c.id, nodes: c.nodes, title: chapters.find((x) => x.id === c.id)?.title ?? "" })));
  joined.forEach((c, i) => b.chapterAnchors.set(c.id, `chapter-${three(i + 1)}`));

  // Themes are a design of the book's own page: the advanced export, and the print and
  // eBook export once the book has a page of its own; never a submission.
  const themed = purpose === "print" || (purpose === "publish" && matter.bookPage === true);
  const look = purpose === "submission" ? { ...bookLook(matter, false), headingStyle: "standard" as const, dropCap: false } : bookLook(matter, themed);
  const openers = openersOf(manifest.document);
  const openerLook = openerLookOf(manifest.document);
  const out: Chapter[] = joined.map((c, i) => {
    const { blocks, headings } = b.chapterBlocks(c.nodes, c.label, c.title, `chapter-${three(i + 1)}`);
    const own = purpose === "submission" ? look : chapterLook(matter, c.id, themed, look);
    const opener = exportOpener(openers[c.id], openerLook, purpose === "submission");
    return { id: c.id, index: i + 1, title: c.title, anchor: `chapter-${three(i + 1)}`, leadPages: [], trailPages: [], blocks, ...(opener ? { opener } : {}), headings: headings.filter((h) => h.level <= Math.max(1, b.settings.contentsDepth)), look: input.greyscale ? greyLook(own) : own };
  });

  // Part and picture pages: kept by the advanced export, or always when a merge asked for it.
  const leads = purpose === "print" || (purpose === "publish" && matter.partsAlways === true);
  if (leads && out.length) {
    const byId = new Map(out.map((c) => [c.id, c]));
    const partCount = new Map<string, number>();
    const parts = [...matter.parts].sort((x, y) => chapterPos(out, x.beforeChapterId) - chapterPos(out, y.beforeChapterId));
    const numbered = new Map<string, string>();
    for (const p of parts) {
      const label = p.label.trim() || "Part";
      const n = (partCount.get(label) ?? 0) + 1;
      partCount.set(label, n);
      numbered.set(p.id, `${label} ${partNumberWord(n)}`);
    }
    for (const c of out) {
      const insertsHere = matter.inserts.filter((x) => x.beforeChapterId === c.id);
      const pic = (x: PictureInsert): PictureLead => ({ kind: "picture", picture: b.picture(x.path), insert: x });
      c.leadPages.push(...insertsHere.filter((x) => x.first).map(pic));
      for (const p of matter.parts.filter((x) => x.beforeChapterId === c.id)) {
        const label = p.label.trim() || "Part";
        const contents: string[] = [];
        if (p.contents) {
          const start = out.indexOf(c);
          const nextPart = matter.parts
            .filter((q) => q !== p && (q.label.trim() || "Part") === label)
            .map((q) => chapterPos(out, q.beforeChapterId))
            .filter((pos) => pos > start)
            .sort((x, y) => x - y)[0];
          for (const ch of out.slice(start, nextPart ?? out.length)) contents.push(ch.title);
        }
        c.leadPages.push({ kind: "part", heading: numbered.get(p.id) ?? label, title: p.title, epigraph: p.epigraph, epigraphSource: p.epigraphSource, contents });
      }
      c.leadPages.push(...insertsHere.filter((x) => !x.first).map(pic));
    }
    const last = out[out.length - 1];
    last.trailPages.push(...matter.inserts.filter((x) => !x.beforeChapterId || !byId.has(x.beforeChapterId)).map((x) => ({ kind: "picture" as const, picture: b.picture(x.path), insert: x })));
  }

  const wordCount = out.reduce((s, c) => s + countRunsWords(c.blocks), 0);
  const style = pageStyle(input);
  const front: MatterPage[] = [];
  const back: MatterPage[] = [];
  if (purpose !== "submission") {
    const page = (kind: MatterPageId): MatterPage | null => matterPage(kind, b, input, title, author, out);
    const custom = (side: "front" | "back") => matter.customPages.filter((c) => c.side === side && c.include);
    for (const [side, ids, list] of [["front", FRONT_PAGES, front], ["back", BACK_PAGES, back]] as const) {
      for (const item of orderSide(ids, custom(side))) {
        if ("builtIn" in item) {
          if (!matter.enabled[item.builtIn as MatterPageId]) continue;
          const p = page(item.builtIn as MatterPageId);
          if (p) list.push(p);
        } else {
          const c = item.custom;
          list.push({ id: c.id, kind: "custom", title: c.title, showTitle: c.showTitle, centered: c.centered, blocks: lightMarkupBlocks(c.text) });
        }
      }
    }
  }

  return {
    title,
    subtitle: str(manifest.subtitle).trim(),
    revaro: author,
    bookType: str(manifest.bookType) || "fiction",
    nonFiction: b.nonFiction,
    purpose,
    greyscale: input.greyscale === true,
    headingStyle: look.headingStyle,
    dropCap: look.dropCap,
    runningHead: matter.runningHead,
    front,
    back,
    chapters: out,
    style,
    fonts: [...b.fonts],
    cover: purpose === "submission" ? null : (input.cover ?? null),
    contentsDepth: b.settings.contentsDepth,
    wordCount,
    submission: matter.submission,
    sceneBreak: look.ornament.text,
    look: input.greyscale ? greyLook(look) : look,
    userFont: style.fontId === input.userFont?.id ? input.userFont : null,
    // The book's delivered typeface, letters' and messages' faces, and those that marks and styles name.
    scriptFonts: [...new Set([...(isDeliveredFont(style.fontId) ? [style.fontId] : []), ...scriptFontsUsed(out.flatMap((c) => c.blocks)), ...b.fonts, ...dropCapFaces(look, out)])]
      .map((id) => input.scriptFonts?.get(id))
      .filter((f): f is ExportFont => !!f),
    styles: b.styles,
  };
}

/** The shipped faces the book's drop caps are set in. */
const dropCapFaces = (look: ChapterLook, chapters: Chapter[]) =>
  [look, ...chapters.map((c) => c.look)].flatMap((l) => (l.dropCap && isDeliveredFont(l.dropCapFont) ? [l.dropCapFont] : []));

const greyLook = (l: ChapterLook): ChapterLook => (l.accent ? { ...l, accent: toGrey(l.accent) } : l);

const chapterPos = (chapters: Chapter[], id: string) => {
  const i = chapters.findIndex((c) => c.id === id);
  return i < 0 ? chapters.length : i;
};

function countRunsWords(blocks: Block[]): number {
  let n = 0;
  const count = (runs: Run[]) => {
    const t = runs.filter((r) => r.note === undefined).map((r) => r.text).join(" ").trim();
    if (t) n += t.split(/\s+/).length;
  };
  for (const b of blocks) {
    if (b.kind === "paragraph" || b.kind === "heading") count(b.runs);
    else if (b.kind === "quote" || b.kind === "callout") n += countRunsWords(b.blocks);
    else if (b.kind === "list") for (const it of b.items) n += countRunsWords(it);
    else if (b.kind === "messages") for (const m of b.messages) count(m.runs);
    else if (b.kind === "letter") for (const l of b.lines) count(l.runs);
    else if (b.kind === "verse") for (const st of b.stanzas) for (const l of st.lines) count(l.runs);
  }
  return n;
}

/**
 * The publisher's logo on the title page, above the publisher's name: centred, at most 30 % of
 * the text's width, and narrower for a tall logo so it stays about an inch high on a usual page.
 */
function logoBlock(logo: Picture, publisher: string): Block {
  const ratio = logo.width && logo.height ? logo.width / logo.height : 1;
  // Said by what it is to a reader who can't see it: the publisher's name.
  const alt = publisher || "Publisher's logo";
  return { kind: "image", picture: logo, caption: "", number: "", fullPage: false, align: "center", share: Math.min(0.3, 0.2 * ratio), alt };
}

function matterPage(kind: MatterPageId, b: BookBuilder, input: ExportInput, title: string, author: string, chapters: Chapter[]): MatterPage | null {
  const { matter, manifest } = input;
  const base = { id: kind, kind, title: PAGE_TITLES[kind], showTitle: true, centered: false };
  const para = (text: string, extra: Partial<Run> = {}): Block => ({ kind: "paragraph", runs: [{ text, ...extra }], indent: false });
  switch (kind) {
    case "titlePage": {
      const blocks: Block[] = [];
      if (str(manifest.subtitle).trim()) blocks.push(para(str(manifest.subtitle).trim(), { italic: true }));
      if (author) blocks.push(para(author));
      const logo = matter.logoPath ? b.picture(matter.logoPath) : null;
      if (logo) blocks.push(logoBlock(logo, matter.publisher.trim()));
      if (matter.publisher.trim()) blocks.push(para(matter.publisher.trim()));
      return { ...base, title, showTitle: true, centered: true, blocks, picture: matter.titleImagePath ? b.picture(matter.titleImagePath) : undefined };
    }
    case "copyright": {
      const text = matter.copyrightText.trim() ? plainParagraphs(matter.copyrightText) : defaultCopyright(str(manifest.bookType) || "fiction", author, matter.illustrator.trim(), input.year).map((t) => para(t));
      return { ...base, showTitle: false, blocks: text };
    }
    case "otherBooks":
      return { ...base, title: otherBooksHeading(matter, author), centered: true, blocks: matter.otherBooksList.split(/\n/).map((l) => l.trim()).filter(Boolean).map((l) => para(l, { italic: true })) };
    case "dedication":
      return matter.dedicationText.trim() ? { ...base, showTitle: false, centered: true, blocks: plainParagraphs(matter.dedicationText).map((p) => ({ ...p, runs: (p as { runs: Run[] }).runs.map((r) => ({ ...r, italic: true })) })) as Block[] } : null;
    case "epigraph": {
      if (!matter.epigraphText.trim()) return null;
      const blocks = plainParagraphs(matter.epigraphText).map((p) => ({ ...p, runs: (p as { runs: Run[] }).runs.map((r) => ({ ...r, italic: true })) })) as Block[];
      if (matter.epigraphSource.trim()) blocks.push({ kind: "paragraph", runs: [{ text: "— " + matter.epigraphSource.trim() }], indent: false, align: "right" });
      return { ...base, showTitle: false, centered: true, blocks };
    }
    case "contents":
      return chapters.length ? { ...base, blocks: [] } : null;
    case "listOfFigures":
    case "listOfTables": {
      const list = kind === "listOfFigures" ? b.figures : b.tables;
      const word = kind === "listOfFigures" ? "Figure" : "Table";
      if (!list.length) return null;
      return { ...base, blocks: list.map((f) => ({ kind: "paragraph", runs: [{ text: `${word} ${f.number}. ${f.caption}`, link: "#" + f.anchor }], indent: false })) };
    }
    case "map":
    case "backMap": {
      const m = kind === "map" ? matter.map : matter.backMap;
      if (!m.path) return null;
      return { ...base, title: m.label.trim() || "Map", showTitle: !!m.label.trim(), centered: true, blocks: m.caption.trim() ? [para(m.caption.trim(), { italic: true })] : [], picture: b.picture(m.path) };
    }
    case "glossary": {
      const entries = glossaryEntries(b.settings.glossary);
      if (!entries.length) return null;
      return {
        ...base,
        blocks: entries.map((e) => ({
          kind: "paragraph",
          runs: [{ text: e.term, bold: true }, ...(e.expansion.trim() ? [{ text: ` (${e.expansion.trim()})` }] : []), ...(e.definition.trim() ? [{ text: ": " + e.definition.trim() }] : [])],
          indent: false,
        })),
      };
    }
    case "references": {
      const cited = sortReferences([...b.cited].map((id) => b.sources.get(id)).filter((s): s is Source => !!s));
      if (!cited.length) return null;
      return { ...base, title: referencesHeading(b.settings.citationStyle), blocks: cited.map((s) => ({ kind: "paragraph", runs: [{ text: formatReference(s, b.settings.citationStyle) }], indent: false })) };
    }
    case "index": {
      if (!b.index.size) return null;
      const terms = [...b.index.keys()].sort((x, y) => x.toLowerCase().localeCompare(y.toLowerCase()));
      return {
        ...base,
        blocks: terms.map((t) => {
          const refs = b.index.get(t)!;
          const runs: Run[] = [{ text: t }];
          refs.forEach((r, i) => {
            const prefix = r.sub ? r.sub + ": " : "";
            runs.push({ text: i === 0 ? ", " : "; " }, { text: prefix + (r.chapter || "Untitled"), link: "#" + r.anchor, locator: { anchor: r.anchor, prefix } });
          });
          return { kind: "paragraph", runs, indent: false };
        }),
      };
    }
    case "aboutRevaro":
      return matter.aboutText.trim() ? { ...base, blocks: plainParagraphs(matter.aboutText) } : null;
  }
  return null;
}
