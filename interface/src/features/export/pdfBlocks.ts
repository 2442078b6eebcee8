// The PDF's blocks: each kind of block of the export model handed to its setter, one after
// another down the pages or in runs of columns; a chapter's first paragraph may take a drop cap.
import { headingNumberRuns, splitInitial, type Block } from "./blocks";
import type { ChapterLook } from "./themes";
import { drawSetApart, type SetApartParts } from "./setApartPdf";
import { columnRuns } from "./columnRuns";
import type { BlockShape } from "../../document/page/exportLook";
import { BLACK, GREY } from "./pdfColours";
import { ColumnSetter, type Mark } from "./pdfColumns";
import type { FigureSetter } from "./pdfFigures";
import type { InitialSetter } from "./pdfInitials";
import type { TableSetter } from "./pdfTables";
import { DECIMAL_NUMBERING, listMarker } from "../../document/listNumbering";

/** Where a block shape puts the text: its left edge and its first line's indent. */
function shapeOffsets(s: BlockShape | undefined): { left: number; firstIndent?: number } {
  if (!s) return { left: 0 };
  const left = (s.indentPt ?? 0) + (s.firstLine === "hanging" ? 36 : 0);
  return { left, firstIndent: s.firstLine === "first" ? 36 : s.firstLine === "hanging" ? -36 : undefined };
}

/** Blocks that run beside a block set to one side; anything else goes on below it. */
const FLOWING = new Set<Block["kind"]>(["paragraph", "heading", "list", "quote", "notes"]);

/** The setters of each kind of block, and what the paragraphs, quotations and lists set with. */
export interface BlockParts extends SetApartParts {
  figures: FigureSetter;
  tables: TableSetter;
  initials: InitialSetter;
}

/** Every kind of block of the model, over the pages. */
export class BlockSetter {
  /** The look of the chapter being laid out (the book's on matter pages). */
  look: ChapterLook;
  private readonly columnRuns: ColumnSetter;

  constructor(
    private readonly parts: BlockParts,
    look: ChapterLook,
  ) {
    this.look = look;
    this.columnRuns = new ColumnSetter(parts.type, parts.flow, (list, x, width, first, marks) => this.flow(list, x, width, first, marks));
  }

  async blocks(list: Block[], x = 0, width = this.parts.flow.width) {
    let first = true;
    for (const run of columnRuns(list)) first = run.columns ? await this.columnRuns.columns(run.blocks, run.columns, first) : await this.flow(run.blocks, x, width, first);
  }

  /**
   * Blocks one after another; returns whether the first paragraph (which may take a drop cap)
   * is still to come. `marks` gathers where each block began.
   */
  private async flow(list: Block[], x: number, width: number, first: boolean, marks?: Mark[]): Promise<boolean> {
    const flow = this.parts.flow;
    for (const b of list) {
      marks?.push({ pages: flow.cols?.pages ?? 0, at: flow.snapshot(), first });
      await this.block(b, x, width, first);
      if (b.kind === "paragraph" || b.kind === "sceneBreak") first = false;
    }
    return first;
  }

  async block(b: Block, x: number, width: number, first: boolean): Promise<void> {
    const { type, flow, text } = this.parts;
    if (!FLOWING.has(b.kind)) flow.clearFloat();
    const model = type.model;
    const st = model.style;
    const size = type.size;
    const submission = model.purpose === "submission";
    switch (b.kind) {
      case "paragraph": {
        const indent = (submission ? !b.align && !b.style : b.indent && st.indent) ? size * (submission ? 3 : 1.5) : 0;
        const align = b.align ?? (model.nonFiction || submission ? "left" : "justify");
        const verse = b.style === "verse" || b.style === "letter";
        const initial = first && this.look.dropCap && !submission ? splitInitial(b.runs) : null;
        if (initial && this.look.dropCapStyle === "raised") {
          await this.parts.initials.raised(initial[0], initial[1], align, x, width, this.look);
          return;
        }
        if (initial) {
          flow.clearFloat();
          await this.parts.initials.dropCap(initial[0], initial[1], align, x, width, this.look);
          return;
        }
        const shaped = shapeOffsets(b.shape);
        await text.paragraph(b.runs, {
          indent: shaped.firstIndent ?? indent,
          align,
          x: x + (verse ? 24 : 0) + shaped.left,
          width: width - (verse ? 24 : 0) - shaped.left,
          line: b.shape?.line,
          before: b.shape?.before,
          after: b.shape?.after ?? (model.nonFiction ? size * 0.5 : 0),
        });
        return;
      }
      case "heading": {
        // A style's own size and weight come on the runs; the heading keeps its scale otherwise.
        const hsize = Math.max(size, size * (1.6 - 0.15 * (b.level - 2)));
        const shaped = shapeOffsets(b.shape);
        // The page of the heading's first line, for the contents.
        const anchor = b.anchor;
        let found = false;
        const mark = () => {
          if (found || flow.dry || !anchor) return;
          flow.found(anchor);
          found = true;
        };
        await text.paragraph([...headingNumberRuns(b), ...b.runs], {
          decorate: mark,
          size: hsize,
          bold: b.runs.some((r) => r.bold === false) ? undefined : true,
          before: b.shape?.before ?? hsize * 0.8,
          after: b.shape?.after ?? hsize * 0.3,
          line: b.shape?.line,
          align: b.align,
          indent: shaped.firstIndent,
          x: x + shaped.left,
          width: width - shaped.left,
        });
        return;
      }
      case "sceneBreak":
        await this.ornament(submission ? { id: "hash", label: "#", text: "#" } : this.look.ornament, x, width);
        return;
      case "image":
      case "imageMissing":
        await this.parts.figures.figure(b, x, width);
        return;
      case "notes":
        return;
      case "list": {
        let n = b.start;
        for (const item of b.items) {
          const label = b.ordered ? listMarker(n++, b.numbering ?? DECIMAL_NUMBERING) : "•";
          const [head, ...rest] = item;
          if (head?.kind === "paragraph") await text.paragraph([{ text: label + " " }, ...head.runs], { x: x + 12, width: width - 12 });
          else await text.paragraph([{ text: label }], { x: x + 12, width: width - 12 });
          for (const r of rest) await this.block(r, x + 24, width - 24, false);
        }
        return;
      }
      case "quote":
        for (const inner of b.blocks) await this.block(inner, x + 24, width - 48, false);
        return;
      case "code":
        for (const line of b.text.split("\n")) await text.paragraph([{ text: line || " ", code: true }], { size: size - 1, x, width });
        return;
      case "callout":
      case "table":
        await this.parts.tables.placed(b, x, width, (inner, ix, iw) => this.block(inner, ix, iw, false));
        return;
      case "equation":
        await this.parts.figures.equation(b, x, width);
        return;
      case "pageBreak":
        flow.newPage();
        return;
      case "columnBreak":
        flow.nextColumn();
        return;
      case "rule":
        flow.ensure(12);
        flow.page!.drawLine({ start: { x: flow.left + x, y: flow.y - 6 }, end: { x: flow.left + x + width, y: flow.y - 6 }, thickness: 0.5, color: GREY });
        flow.y -= 12;
        return;
      case "messages":
      case "letter":
      case "verse":
        await drawSetApart(this.parts, b, x, width);
        return;
      default:
        return;
    }
  }

  /** A scene break: the ornament's shapes drawn centred, else its text; an empty one is space. */
  private async ornament(o: ChapterLook["ornament"], x: number, width: number) {
    const { type, flow, text } = this.parts;
    const gap = type.size * 0.5;
    if (!o.paths?.length) {
      if (o.text) await text.paragraph([{ text: o.text }], { align: "center", before: gap, after: gap });
      else {
        flow.ensure(type.leading);
        flow.y -= type.leading;
      }
      return;
    }
    const h = type.size * 1.2;
    const scale = h / 24;
    flow.ensure(h + 2 * gap);
    if (flow.y < flow.frameTop) flow.y -= gap;
    const left = flow.left + x + (width - 120 * scale) / 2;
    for (const d of o.paths) flow.page!.drawSvgPath(d, { x: left, y: flow.y, scale, color: BLACK, borderWidth: 0 });
    flow.y -= h + gap;
  }
}
