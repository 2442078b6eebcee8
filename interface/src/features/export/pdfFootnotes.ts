// The chapter's footnotes as the page flow asks for them: each note's number and text set across
// the page's text at the notes' size.
import type { Block, Run } from "./blocks";
import type { LineBreaker } from "./pdfLineBreak";
import type { Note, NoteSource } from "./pdfPageFlow";
import type { PdfTokens } from "./pdfTokens";

export class Footnotes implements NoteSource {
  private ofChapter = new Map<number, Run[]>();

  constructor(
    private readonly tokens: PdfTokens,
    private readonly breaker: LineBreaker,
    /** The text's width across the page, and the notes' size. */
    private readonly width: number,
    private readonly size: number,
  ) {}

  /** The notes of the chapter about to be laid out, from its blocks. */
  chapter(blocks: Block[]) {
    const notes = blocks.find((b) => b.kind === "notes");
    this.ofChapter = new Map(notes && notes.kind === "notes" ? notes.notes.map((n) => [n.number, n.runs]) : []);
  }

  async note(n: number): Promise<Note> {
    const runs = this.ofChapter.get(n) ?? [];
    const toks = await this.tokens.tokens([{ text: `${n}. ` }, ...runs], { size: this.size });
    return { lines: this.breaker.lines(toks, this.width, 0, "left", this.size * 1.25) };
  }
}
