// The export model's blocks and runs, and the rules every writer applies to them the same way:
// a drop cap's split, a heading's number, a link's target.
import type { EquationArt } from "../../document/equations/exportArt";
import type { BlockShape } from "../../document/page/exportLook";
import type { TableStyle } from "../../document/page/table";
import { linkTarget } from "../../shared/linkTarget";
import type { Ink, LetterLook, NamePlace, Side } from "../../document/setApart";
import type { ListNumbering } from "../../document/listNumbering";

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

/** A block placed by hand: its left edge as a share of the text width, how far down from the top of the block after it (points), and whether it floats over the text. */
export interface FreePlace {
  fx: number;
  fy: number;
  over: boolean;
}

// ---- letters, text messages and verse, set apart from the text -------------------------

export interface MessageBlock {
  kind: "messages";
  look: "bubbles" | "plain";
  theirs: Ink;
  mine: Ink;
  names: NamePlace;
  /** The colour of times and notes between messages, and of names over bubbles. */
  note: string;
  /** The face of bubbles (its files are in the model's delivered fonts). */
  font: string;
  messages: Message[];
}

export interface Message {
  side: Side;
  sender: string | null;
  /** Whether the sender's name is shown at this message (above or below it, or before a plain line). */
  showName: boolean;
  runs: Run[];
  /** A picture of the book; null when it is missing. */
  picture?: Picture | null;
}

export interface LetterBlock {
  kind: "letter";
  look: LetterLook;
  /** The handwriting face for "hand". */
  font?: string;
  place: "centre" | "indent";
  lines: { runs: Run[]; align?: LineAlign }[];
}

export interface VerseBlock {
  kind: "verse";
  song: boolean;
  place: "left" | "indent" | "centre";
  italic: boolean;
  title: string;
  author: string;
  stanzas: { name: string | null; lines: { runs: Run[]; inset: number; align?: LineAlign }[] }[];
}

/** A line of a letter or a poem set to the middle or the right, as the author aligned it. */
export type LineAlign = "center" | "right";

export type SetApartBlock = MessageBlock | LetterBlock | VerseBlock;

export type Block =
  | { kind: "paragraph"; runs: Run[]; indent: boolean; align?: Align; style?: "verse" | "letter" | "caption"; shape?: BlockShape }
  | { kind: "heading"; level: number; runs: Run[]; number: string; anchor?: string; align?: Align; shape?: BlockShape; numberLook?: Partial<Run> }
  | { kind: "sceneBreak" }
  | { kind: "image"; picture: Picture; caption: string; number: string; anchor?: string; fullPage: boolean; align: "left" | "center" | "right"; share?: number; svg?: string; flow?: "left" | "right"; alt?: string; free?: FreePlace }
  | { kind: "imageMissing"; caption: string; number: string; anchor?: string; fullPage: boolean; svg?: string; share?: number }
  | { kind: "notes"; notes: { number: number; runs: Run[] }[] }
  | { kind: "list"; ordered: boolean; start: number; items: Block[][]; /** How an ordered list counts; "1." when left out. */ numbering?: ListNumbering }
  | { kind: "quote"; blocks: Block[] }
  | { kind: "code"; text: string }
  | { kind: "callout"; callout: string; label: string; ground?: string; edge: string; titleColor: string; blocks: Block[]; share?: number; align?: "left" | "center" | "right"; flow?: "left" | "right"; free?: FreePlace }
  | { kind: "table"; rows: TableCell[][]; widths: number[]; caption: string; number: string; anchor?: string; style?: TableStyle; headerRows?: number; share?: number; align?: "left" | "center" | "right"; flow?: "left" | "right"; free?: FreePlace }
  | { kind: "equation"; tex: string; art?: EquationArt }
  | { kind: "pageBreak" }
  | { kind: "rule" }
  | { kind: "columnsStart"; count: number; balance: boolean; rule?: boolean }
  | { kind: "columnBreak" }
  | { kind: "columnsEnd" }
  | SetApartBlock;

/** A heading's number as a run in the heading's style, followed by `after`; none when unnumbered. */
export const headingNumberRuns = (b: Extract<Block, { kind: "heading" }>, after = " "): Run[] => (b.number ? [{ ...b.numberLook, text: b.number + after }] : []);

/** The plain text of some runs. */
export const runsText = (runs: Run[]) => runs.map((r) => r.text).join("");

/**
 * The runs of a paragraph split after its initial: leading quotation marks go with the first
 * letter, so a drop cap of a line of speech keeps its opening mark. Null when there is no letter.
 */
export function splitInitial(runs: Run[]): [Run[], Run[]] | null {
  const head = runs[0];
  if (!head || head.note !== undefined || head.text === "\n") return null;
  const chars = Array.from(head.text);
  let n = 0;
  while (n < chars.length && /[\p{Pi}\p{Ps}"'‘“«]/u.test(chars[n])) n++;
  if (n >= chars.length || !/[\p{L}\p{N}]/u.test(chars[n])) return null;
  n++;
  return [[{ ...head, text: chars.slice(0, n).join("") }], [...(n < chars.length ? [{ ...head, text: chars.slice(n).join("") }] : []), ...runs.slice(1)]];
}

/** An outside link a book may carry: http, https and mailto only (the one check links pass); anything else is dropped. */
export function outsideLink(href: string): string | null {
  const h = linkTarget(href);
  return h && !h.startsWith("#") ? h : null;
}
