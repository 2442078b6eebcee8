// The Word export's list numbering: bullets, and one numbering definition for each first number
// and way of counting ("1." "a)" "iv." …) an ordered list of the book uses.
import { AlignmentType, LevelFormat } from "docx";
import { DECIMAL_NUMBERING, type ListFormat, type ListNumbering } from "../../document/listNumbering";
import type { Block } from "./blocks";

const WORD_LIST_FORMAT: Record<ListFormat, (typeof LevelFormat)[keyof typeof LevelFormat]> = {
  decimal: LevelFormat.DECIMAL,
  lowerAlpha: LevelFormat.LOWER_LETTER,
  upperAlpha: LevelFormat.UPPER_LETTER,
  lowerRoman: LevelFormat.LOWER_ROMAN,
  upperRoman: LevelFormat.UPPER_ROMAN,
};

export interface OrderedDefinition {
  reference: string;
  start: number;
  numbering: ListNumbering;
}

/** The numbering definition an ordered list is written with: one for each first number and way of counting. */
export function orderedDefinition(b: Extract<Block, { kind: "list" }>): OrderedDefinition {
  const start = b.start;
  const numbering = b.numbering ?? DECIMAL_NUMBERING;
  const counts = numbering.format === "decimal" && numbering.delimiter === "." ? "" : `-${numbering.format}${numbering.delimiter === ")" ? "-paren" : ""}`;
  return { reference: `ordered-${start}${counts}`, start, numbering };
}

/** Every ordered list's definition, by reference, from the blocks of each chapter and page (lists in quotes, boxes and lists too). */
export function orderedDefinitions(groups: Block[][]): Map<string, OrderedDefinition> {
  const ordered = new Map<string, OrderedDefinition>();
  const collect = (list: Block[]) => {
    for (const b of list) {
      if (b.kind === "list" && b.ordered) {
        const d = orderedDefinition(b);
        ordered.set(d.reference, d);
      }
      if (b.kind === "quote" || b.kind === "callout") collect(b.blocks);
      if (b.kind === "list") b.items.forEach(collect);
    }
  };
  groups.forEach(collect);
  return ordered;
}

const INDENT = { paragraph: { indent: { left: 720, hanging: 360 } } };

/** The document's numbering configuration: the bullets and the ordered lists' definitions. */
export const numberingConfig = (ordered: Map<string, OrderedDefinition>) => [
  { reference: "bullets", levels: [{ level: 0, format: LevelFormat.BULLET, text: "•", alignment: AlignmentType.LEFT, style: INDENT }] },
  ...[...ordered.values()].map((d) => ({
    reference: d.reference,
    levels: [{ level: 0, format: WORD_LIST_FORMAT[d.numbering.format], text: `%1${d.numbering.delimiter}`, start: d.start, alignment: AlignmentType.LEFT, style: INDENT }],
  })),
];
