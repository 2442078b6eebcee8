// Prose analysis: words and phrases that often weaken prose, by kind, with each kind's share of the
// words against an aim. Pure: texts in, matches out; the editor's plugin draws them.
import type { Node as PMNode } from "@tiptap/pm/model";
import type { BookType } from "../bridge/commands";

export type IssueKind = "red" | "purple" | "blue" | "green" | "orange" | "pink" | "yellow" | "indigo" | "gray" | "teal" | "brown";
type Books = "fiction" | "all" | "nonfiction";

export interface KindInfo {
  id: IssueKind;
  label: string;
  /** Aim, as a share of the words in per cent. */
  aim: number;
  books: Books;
}

const FILTER = ["thought crossed his mind", "asked herself", "wondered if", "saw", "heard", "felt", "watched", "noticed", "realized", "seemed", "thought", "wondered", "decided", "understood", "knew", "remembered", "believed", "wanted"];
const VAGUE = ["is", "am", "are", "was", "were", "be", "being", "been", "very", "really", "just", "good", "bad", "nice", "big", "small", "beautiful", "ugly", "many", "few"];
const CRUTCH = ["a little bit", "seemed to", "appeared to", "kind of", "sort of", "that", "so", "then", "back", "over", "even", "still", "quite", "somewhat", "almost", "nearly", "slightly"];
const POV = ["brought it to his lips", "walked across", "took a sip", "as you know", "stood up"];
const ABSTRACT = ["something", "everything", "nothing", "anything", "thing", "things", "stuff", "way", "ways", "lot", "lots", "someone", "anyone", "everyone", "no one"];
const CLICHES = [
  "heart raced", "pit of his stomach", "breath caught", "deafening silence", "dark and stormy night", "sigh of relief", "shivers down my spine",
  "dead of night", "drawn a blank", "elephants in the room", "beat around the bush", "bite the bullet", "call it a day", "cut corners",
  "get out of hand", "hit the sack", "miss the boat", "under the weather", "wrap my head around", "shrugged her shoulders", "nodded his head",
  "whispered softly", "shouted loudly", "end result", "final outcome", "true facts", "past history",
];
const HEDGING = [
  "it could be argued", "some might say", "some believe", "some would say", "many believe", "it seems that", "it appears that", "may suggest",
  "could suggest", "arguably", "perhaps", "possibly", "to some extent", "in some ways", "one could argue",
];
const WORDINESS = [
  "due to the fact that", "in order to", "at this point in time", "for the purpose of", "with regard to", "in the event that", "in spite of the fact that",
  "on the grounds that", "in light of the fact that", "a large number of", "the majority of", "in the process of", "it is important to note that", "needless to say",
];
/** Words ending in "ly" that are never adverbs here. */
export const NOT_ADVERBS = new Set([
  "family", "rely", "reply", "apply", "supply", "only", "ugly", "july", "monopoly", "bully", "holy", "silly", "ally", "belly", "jelly", "daily",
  "early", "fly", "lily", "multiply", "weekly", "monthly", "yearly", "assembly", "anomaly", "melancholy", "butterfly",
]);

export const KINDS: KindInfo[] = [
  { id: "red", label: "Filter", aim: 4, books: "fiction" },
  { id: "purple", label: "Passive", aim: 3, books: "all" },
  { id: "blue", label: "Vague", aim: 8, books: "all" },
  { id: "green", label: "Crutch", aim: 4, books: "all" },
  { id: "orange", label: "POV", aim: 2, books: "fiction" },
  { id: "pink", label: "Adverb", aim: 2, books: "all" },
  { id: "yellow", label: "Abstract", aim: 1.5, books: "all" },
  { id: "indigo", label: "Cliché", aim: 0.5, books: "all" },
  { id: "gray", label: "Conjunction", aim: 1, books: "all" },
  { id: "teal", label: "Hedging", aim: 1.5, books: "nonfiction" },
  { id: "brown", label: "Wordiness", aim: 1.5, books: "nonfiction" },
];

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** One pattern for a word list: whole words, longest phrase first, any case. */
export function listPattern(words: readonly string[]): RegExp {
  const body = [...words].sort((a, b) => b.length - a.length).map(escape).join("|");
  return new RegExp(`\\b(?:${body})\\b`, "gi");
}

const PATTERNS: Partial<Record<IssueKind, RegExp>> = {
  red: listPattern(FILTER),
  purple: /\b(?:is|am|are|was|were|be|being|been)\s+\w+(?:ed|en)\b/gi,
  blue: listPattern(VAGUE),
  green: listPattern(CRUTCH),
  orange: listPattern(POV),
  pink: /\b[a-z]+ly\b/gi,
  yellow: listPattern(ABSTRACT),
  indigo: listPattern(CLICHES),
  teal: listPattern(HEDGING),
  brown: listPattern(WORDINESS),
};
// A conjunction opening a block or following a sentence's end (and an optional closing quote).
const CONJUNCTION = /(^|[.!?]["'\u201d\u2019]?\s+)(and|but|so|yet|because|or)\b/gi;

/** The kinds a book of this type is checked for. */
export function kindsFor(bookType: BookType | undefined): KindInfo[] {
  const nonfiction = bookType === "nonfiction";
  return KINDS.filter((k) => k.books === "all" || (k.books === "nonfiction") === nonfiction);
}

export interface Match {
  kind: IssueKind;
  start: number;
  end: number;
}

const wordsIn = (s: string) => s.trim().split(/\s+/).filter(Boolean).length;

// Web and e-mail addresses never match: they are blanked, keeping positions.
const ADDRESSES = /\b(?:https?:\/\/\S+|www\.\S+)|[^\s@]+@[^\s@]+\.[^\s@]+/gi;
export const blankAddresses = (text: string) => text.replace(ADDRESSES, (m) => " ".repeat(m.length));

/** The matches of one block's text (already blanked), and each kind's count of words. */
export function analyseText(text: string, kinds: readonly KindInfo[], counts: Map<IssueKind, number>, out: Match[], offset = 0): void {
  for (const k of kinds) {
    if (k.id === "gray") {
      CONJUNCTION.lastIndex = 0;
      for (let m = CONJUNCTION.exec(text); m; m = CONJUNCTION.exec(text)) {
        const start = m.index + m[1].length;
        out.push({ kind: "gray", start: offset + start, end: offset + start + m[2].length });
        counts.set("gray", (counts.get("gray") ?? 0) + 1);
      }
      continue;
    }
    const re = PATTERNS[k.id]!;
    re.lastIndex = 0;
    for (let m = re.exec(text); m; m = re.exec(text)) {
      if (k.id === "pink" && NOT_ADVERBS.has(m[0].toLowerCase())) continue;
      out.push({ kind: k.id, start: offset + m.index, end: offset + m.index + m[0].length });
      counts.set(k.id, (counts.get(k.id) ?? 0) + wordsIn(m[0]));
    }
  }
}

export interface Analysis {
  /** Matches as document positions. */
  matches: Match[];
  words: number;
  counts: Map<IssueKind, number>;
}

const ANALYSED = new Set(["paragraph", "heading", "calloutTitle"]);
const looksLikeAddress = (t: string) => !/\s/.test(t) && /.\../.test(t);

/** The text of a block as analysed: objects, code and linked addresses become spaces. */
export function blockText(block: PMNode): string {
  let text = "";
  block.forEach((child) => {
    const size = child.nodeSize;
    if (!child.isText) {
      text += " ".repeat(size);
      return;
    }
    const t = child.text ?? "";
    const code = child.marks.some((m) => m.type.name === "code");
    const link = child.marks.some((m) => m.type.name === "link");
    text += code || (link && looksLikeAddress(t)) ? " ".repeat(t.length) : t;
  });
  return blankAddresses(text);
}

/** Analyses an editor document for the given kinds. */
export function analyseDoc(doc: PMNode, kinds: readonly KindInfo[]): Analysis {
  const matches: Match[] = [];
  const counts = new Map<IssueKind, number>();
  let words = 0;
  doc.descendants((node, pos) => {
    if (!ANALYSED.has(node.type.name)) return !node.isTextblock;
    const text = blockText(node);
    words += wordsIn(text);
    analyseText(text, kinds, counts, matches, pos + 1);
    return false;
  });
  return { matches, words, counts };
}

export interface LegendRow {
  kind: KindInfo;
  count: number;
  /** Share of the words, in per cent. */
  share: number;
  over: boolean;
  text: string;
}

/** The legend: each kind's share with one decimal against its aim. */
export function legend(a: Pick<Analysis, "counts" | "words">, kinds: readonly KindInfo[]): LegendRow[] {
  const total = a.words || 1;
  return kinds.map((k) => {
    const count = a.counts.get(k.id) ?? 0;
    const share = (count / total) * 100;
    return { kind: k, count, share, over: share > k.aim, text: `${k.label} ${share.toFixed(1)}% < ${k.aim}%` };
  });
}
