// The export model's walk of the scenes: every node of the document made into blocks and runs,
// with the numbers, anchors, notes, index marks and references it finds on the way.
import type { DocNode } from "../../bridge/commands";
import { STORED, SectionCounter, citedIds, crossRefText, formatCitation, numberBook, numberingSettings, outlineOf, type NumberingSettings, type RefTarget, type Source } from "../../shared/numbering";
import { linkTarget } from "../../shared/linkTarget";
import { citationNeedsSpace } from "../../shared/citationSpace";
import { passageLooks, type PassageLooks } from "../../document/setApart";
import { setApartBlock } from "./setApartModel";
import { drawFigure, isFigureType, naturalShare as figureShare } from "../../document/figures";
import { figureKey, type FigureArt } from "../../document/figures/exportArt";
import { equationKey } from "../../document/equations/exportArt";
import { blockShape, styleRunBase } from "../../document/page/exportLook";
import { headingStyleId, isFontName, readStyles, type BookStyle, type BookStyles } from "../../document/page/styles";
import { calloutLabel, calloutLook } from "../../document/page/callout";
import type { ColumnsLook } from "../../document/page/bookColumns";
import { exportShare, flowOf, naturalShare, readPlacement, type Placement } from "../../document/page/placement";
import { cellColumns, columnPads, decimalTail, tableStyleOf } from "../../document/page/table";
import { DESIGN_ATTR } from "../../document/figures/designAttr";
import type { Align, Block, FreePlace, Picture, Run, TableCell } from "./blocks";
import { isRecord, str, refAnchorOf, toGrey, hexColour, plainText } from "./modelHelpers";
import type { BookManifest } from "../../bridge/commands";
import type { BookMatter } from "../../document/bookMatter";
import type { EquationArt } from "../../document/equations/exportArt";
import type { ExportFont } from "./exportFont";
import { DECIMAL_NUMBERING, listNumbering, sameNumbering } from "../../document/listNumbering";

/** What the export is made for. */
export type Purpose = "publish" | "print" | "submission";

/** The book as read for an export: what the builder and the export model are made from. */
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
  deliveredFonts?: Map<string, ExportFont>;
  /** Drawn figures by their key (see figureKey); a figure missing here is drawn without a picture. */
  figures?: Map<string, FigureArt | null>;
  /** Typeset formulas by display or inline and the trimmed formula. */
  equations?: Map<string, EquationArt>;
}

/** A heading listed in the contents, under its chapter. */
export interface ContentsEntry {
  level: number;
  text: string;
  anchor: string;
}

/** Walks a book's scenes into blocks, numbering, anchoring and collecting as it goes. */
/** A paragraph with no text: what an empty scene holds. */
const isBlank = (n: DocNode) => n.type === "paragraph" && (n.content ?? []).every((c) => c.type === "text" && !String(c.text ?? "").trim());

export class BookBuilder {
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
  chapterBlocks(nodes: DocNode[], label: string, title: string, anchorPrefix: string, columns: ColumnsLook | null = null): { blocks: Block[]; headings: ContentsEntry[] } {
    this.notes = [];
    this.chapterTitle = title;
    const counter = new SectionCounter(this.nonFiction ? label : "");
    this.sections = counter;
    const headings: ContentsEntry[] = [];
    const blocks: Block[] = [];
    // Fiction indents every paragraph but the first after a heading, a break or a picture.
    let indentNext = false;
    const isPicturePage = (n: DocNode | undefined) => n?.type === "imagePage";
    const kept = nodes.filter((n) => !(isRecord(n.attrs) && typeof n.attrs.guidance === "string" && n.attrs.guidance));
    // A chapter set in columns: its text is one run, which a block across the page, a picture
    // page or a run of columns of its own ends; the text after them opens the next.
    let inRun = false;
    const runTo = (on: boolean) => {
      if (!columns || on === inRun) return;
      inRun = on;
      // A run that took nothing is no run.
      if (!on && blocks[blocks.length - 1]?.kind === "columnsStart") blocks.pop();
      else blocks.push(on ? { kind: "columnsStart", count: columns.count, balance: columns.balance, ...(columns.rule ? { rule: true } : {}) } : { kind: "columnsEnd" });
    };
    for (let i = 0; i < kept.length; i++) {
      const n = kept[i];
      const a = n.attrs ?? {};
      if (n.type !== "chapterTitle") runTo(n.type !== "columns" && n.type !== "imagePage" && a.span !== true);
      if (n.type === "sceneBreak") {
        const auto = a.auto === true;
        if (auto && (this.nonFiction || isPicturePage(kept[i - 1]) || isPicturePage(kept[i + 1]))) continue;
        // An empty scene divides nothing: no break at the chapter's start or end, nor twice in a row.
        let next = i + 1;
        while (next < kept.length && isBlank(kept[next])) next++;
        if (auto && (next === kept.length || kept[next].type === "sceneBreak" || kept.slice(0, i).every(isBlank))) continue;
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
    runTo(false);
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
        const numbering = listNumbering(a);
        out.push({ kind: "list", ordered: n.type === "orderedList", start: typeof a.start === "number" ? a.start : 1, items, ...(n.type === "orderedList" && !sameNumbering(numbering, DECIMAL_NUMBERING) ? { numbering } : {}) });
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
        out.push(p ? { kind: "image", picture: p, ...cap, fullPage: false, align, share, ...(flow.beside ? { flow: flow.side } : {}), ...freeOf(place) } : { kind: "imageMissing", ...cap, fullPage: false });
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
    const colwidths = new Map<TableCell, unknown[]>();
    const out: TableCell[][] = rows.map((r, ri) =>
      (r.content ?? []).map((c) => {
        const ca = c.attrs ?? {};
        const colspan = Math.max(1, Number(ca.colspan) || 1);
        const header = c.type === "tableHeader";
        const bodyIndex = ri - headerRows;
        const shade = hexColour(ca.backgroundColor) ?? (header && style === "shaded" ? "#dbe5f1" : a.striped === true && !header && bodyIndex >= 0 && bodyIndex % 2 === 1 ? "#f1f3f6" : undefined);
        const inner: Block[] = [];
        this.within("none", () => {
          for (const b of c.content ?? []) this.block(b, inner, false);
        });
        const cell: TableCell = { header, colspan, rowspan: Math.max(1, Number(ca.rowspan) || 1), shade: this.grey(shade), decimalPad: ca.decimal === true ? decimalTail(plainText(c)) : undefined, blocks: inner };
        if (Array.isArray(ca.colwidth)) colwidths.set(cell, ca.colwidth);
        return cell;
      }),
    );
    // A cell's widths and its decimal padding belong to the columns it stands in, after the
    // cells spanning across and down before it.
    const at = cellColumns(out, (c) => c.colspan, (c) => c.rowspan);
    const widths: (number | null)[] = [];
    for (const [cell, list] of colwidths) list.forEach((w, k) => typeof w === "number" && w > 0 && widths[at.get(cell)! + k] == null && (widths[at.get(cell)! + k] = w));
    // Decimal cells pad to the widest tail of their column, so the points line up down it.
    const pads = columnPads(out, (c) => c.colspan, (c) => c.decimalPad, (c) => c.rowspan);
    for (const [c, pad] of pads) c.decimalPad = pad;
    const cols = Math.max(0, ...[...at].map(([c, col]) => col + c.colspan));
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
function placedLayout(a: Record<string, unknown>): { share?: number; align?: "left" | "center" | "right"; flow?: "left" | "right"; free?: FreePlace } {
  const place = readPlacement(a);
  const flow = flowOf(place);
  // Without a share of its own a flowing table or box takes half the text width, as on the page.
  const share = flow.beside ? flow.share : place.share;
  const align = flow.beside || place.free ? flow.side : place.align;
  return { ...(share !== null ? { share } : {}), ...(align !== "left" ? { align } : {}), ...(flow.beside ? { flow: flow.side } : {}), ...freeOf(place) };
}

/** Where a block placed by hand stands, for the writers that set it there. */
function freeOf(p: Placement): { free?: FreePlace } {
  return p.free ? { free: { fx: p.fx, fy: p.fy, over: p.over } } : {};
}
