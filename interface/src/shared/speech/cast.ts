// The cast of voices: which natural voice reads the narration and which reads each character.
// The book keeps it in `audiobook-cast.json` (the back end stores the text as sent); the
// audiobook and read-aloud both use it. This module holds the document, the paragraph keys that
// tie hand-made attributions to a paragraph's text, the speaker analysis of a chapter and the
// voice and colour each character gets.

/** Stands for the narrator in a painted range; no character can be named this. */
export const NARRATOR = "\u0000narrator";

export interface Paint {
  s: number;
  e: number;
  who: string;
}

export interface CastDoc {
  version: 1;
  mode: "single" | "cast";
  narrator: string;
  voices: Record<string, string>;
  paints: Record<string, Paint[]>;
  colors: Record<string, string>;
  extra: string[];
  /** Fields of a newer version are kept and written back. */
  [other: string]: unknown;
}

export const CAST_PALETTE = [
  "#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#16b9d6",
  "#f032e6", "#9bbf1f", "#e0a800", "#2a9d8f", "#a0522d", "#6b7bd6",
] as const;

/** Highlights draw the colour at about a third of full strength. */
export const highlightOf = (colour: string) => `${colour}59`;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function defaultCast(): CastDoc {
  return { version: 1, mode: "single", narrator: "", voices: {}, paints: {}, colors: {}, extra: [] };
}

/** The stored text (or null) as a document: unreadable text gives the defaults. */
export function readCast(text: string | null | undefined): CastDoc {
  const base = defaultCast();
  if (!text) return base;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return base;
  }
  if (!isRecord(raw)) return base;
  const out: CastDoc = { ...base, ...raw, version: 1 } as CastDoc;
  for (const key of ["voices", "paints", "colors"] as const)
    out[key] = (isRecord(raw[key]) ? { ...base[key], ...(raw[key] as object) } : base[key]) as never;
  out.extra = Array.isArray(raw.extra) ? (raw.extra as unknown[]).filter((n): n is string => typeof n === "string") : [];
  if (out.mode !== "cast") out.mode = "single";
  if (typeof out.narrator !== "string") out.narrator = "";
  return out;
}

/** The document as stored: compact, with the narrator chosen now. */
export function castText(doc: CastDoc, narrator: string): string {
  return JSON.stringify({ ...doc, version: 1, narrator });
}

// ---- paragraph keys ---------------------------------------------------------------

/** A djb2 hash over UTF-16 code units, printed unsigned in base 36. */
export function textHash(text: string): string {
  let h = 5381;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 33) + text.charCodeAt(i)) | 0;
  return (h >>> 0).toString(36);
}

/** Chapter, block and text: a paragraph whose text changes gets a new key. */
export const paragraphKey = (chapter: number, block: number, text: string) => `${chapter}:${block}:${textHash(text)}`;

// ---- painting ------------------------------------------------------------------------

/** Paints [s, e) as `who`: earlier ranges lose what the new one covers. */
export function paintRange(paints: readonly Paint[], s: number, e: number, who: string): Paint[] {
  if (e <= s) return [...paints];
  const out: Paint[] = [];
  for (const p of paints) {
    if (p.e <= s || p.s >= e) out.push(p);
    else {
      if (p.s < s) out.push({ s: p.s, e: s, who: p.who });
      if (p.e > e) out.push({ s: e, e: p.e, who: p.who });
    }
  }
  out.push({ s, e, who });
  return out.sort((a, b) => a.s - b.s);
}

/** The last states of the paints, for Undo. */
export class PaintHistory {
  private states: Record<string, Paint[]>[] = [];
  static readonly DEPTH = 30;
  push(state: Record<string, Paint[]>): void {
    this.states.push(state);
    if (this.states.length > PaintHistory.DEPTH) this.states.shift();
  }
  pop(): Record<string, Paint[]> | undefined {
    return this.states.pop();
  }
  get size(): number {
    return this.states.length;
  }
}

// ---- voices and colours ---------------------------------------------------------------

/**
 * Gives each character without a voice one of the voices other than the narrator's, spreading
 * them from a moving position in the list. Returns the voices and the new position.
 */
export function assignVoices(
  characters: readonly string[],
  voices: Readonly<Record<string, string>>,
  narrator: string,
  natural: readonly string[],
  position = 0,
): { voices: Record<string, string>; position: number } {
  const out = { ...voices };
  const others = natural.filter((v) => v !== narrator);
  if (!narrator || others.length === 0) return { voices: out, position };
  let pos = position % others.length;
  for (const c of characters) {
    if (out[c]) continue;
    const used = new Set(characters.map((n) => out[n]).filter(Boolean));
    let at = others.findIndex((v, i) => i >= pos && !used.has(v));
    if (at < 0) at = others.findIndex((v) => !used.has(v));
    if (at < 0) at = pos;
    out[c] = others[at];
    pos = (at + 1) % others.length;
  }
  return { voices: out, position: pos };
}

export function assignColors(characters: readonly string[], colors: Readonly<Record<string, string>>): Record<string, string> {
  const out = { ...colors };
  for (const c of characters) {
    if (out[c]) continue;
    const used = new Set(Object.values(out));
    out[c] = CAST_PALETTE.find((p) => !used.has(p)) ?? CAST_PALETTE[Object.keys(out).length % CAST_PALETTE.length];
  }
  return out;
}

// ---- speaker analysis -----------------------------------------------------------------

const STOP = new Set(
  ("The A An And But Or So Then Now When While As After Before Once He She They It We You I His Her Their Its My Your " +
    "Our There That This These Those What Who Why How Where If Yes No Oh Well Still Just Even Only Suddenly Finally " +
    "Slowly Quietly Softly").split(" "),
);

const VERBS =
  "said|asked|replied|answered|whispered|shouted|yelled|cried|called|murmured|muttered|snapped|added|continued|" +
  "demanded|exclaimed|growled|hissed|sighed|laughed|breathed|declared|suggested|offered|insisted|warned|pleaded|" +
  "begged|stammered|barked|remarked|observed|inquired|retorted|responded|interrupted|ordered|urged|gasped|groaned|" +
  "sneered|scoffed|teased|admitted|agreed|announced|sobbed|mused|wondered|bellowed|roared|thundered|chuckled|" +
  "grumbled|mumbled|conceded|began|finished|says|asks|replies|returned|persisted|prompted|stated|volunteered";

const NAME = "\\p{Lu}[\\p{L}'’-]*(?:\\s+(?:(?:de|van|von|of|the|la|le|da|del)\\s+)?\\p{Lu}[\\p{L}'’-]*)?";
const SUBJECT = `(${NAME}|[Hh]e|[Ss]he|[Tt]hey|I|We)`;
const TAG_AFTER = new RegExp(`^[\\s,.;:!?—–-]*(?:${SUBJECT}(?:\\s+[\\p{L}'’-]+){0,2}?\\s+(?:${VERBS})\\b|(?:${VERBS})\\s+(${NAME}|[Hh]e|[Ss]he|[Tt]hey)\\b)`, "u");
const TAG_BEFORE = new RegExp(`${SUBJECT}(?:\\s+[\\p{L}'’-]+){0,2}?\\s+(?:${VERBS})\\s*[,:]?\\s*$`, "u");

export interface Piece {
  dialogue: boolean;
  text: string;
  from: number;
  to: number;
}

/** One paragraph of a chapter after the analysis. */
export interface AnalysedParagraph {
  key: string;
  text: string;
  /** Per UTF-16 unit: the speaking character, null for the narrator. */
  speakers: (string | null)[];
  unsure: boolean[];
  /** Per UTF-16 unit: a quotation mark, left out of what is spoken. */
  quote: boolean[];
  anyUnsure: boolean;
}

export type CastBlock = { kind: "paragraph"; text: string } | { kind: "sceneBreak" } | { kind: "other" };

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** Every name and the telling words of each name, mapped to the full name. */
export function nameTable(names: readonly string[]): Map<string, string> {
  const table = new Map<string, string>();
  for (const n of names) if (n) table.set(n, n);
  for (const n of names)
    for (const w of n.split(/\s+/u))
      if (w.length >= 2 && /^\p{Lu}/u.test(w) && !table.has(w) && !STOP.has(w)) table.set(w, n);
  return table;
}

/** The names mentioned in a text, in order, longest keys first, as whole words. */
export function mentions(text: string, table: Map<string, string>): string[] {
  const keys = [...table.keys()].sort((a, b) => b.length - a.length);
  if (!keys.length) return [];
  const re = new RegExp(`(?<![\\p{L}'’-])(?:${keys.map(escapeRe).join("|")})(?![\\p{L}-])`, "gu");
  return [...text.matchAll(re)].map((m) => table.get(m[0])!);
}

export type QuoteStyle = "double" | "single";

export function quoteStyle(texts: readonly string[]): QuoteStyle {
  const all = texts.join("\n");
  return /[“”"]/u.test(all) || !all.includes("‘") ? "double" : "single";
}

const isLetter = (c: string | undefined) => !!c && /\p{L}/u.test(c);

/** Marks each unit quote, dialogue or narration; returns the pieces and the flag carried on. */
export function splitParagraph(text: string, style: QuoteStyle, open: boolean): { pieces: Piece[]; quote: boolean[]; open: boolean } {
  const kind: ("q" | "d" | "n")[] = [];
  let inside = open;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    let mark = false;
    if (style === "double") {
      if (c === "“") (inside = true), (mark = true);
      else if (c === "”") (inside = false), (mark = true);
      else if (c === '"') (inside = !inside), (mark = true);
    } else if (!inside && (c === "‘" || c === "'")) {
      const before = text[i - 1];
      const after = text[i + 1];
      if ((i === 0 || /[\s(—–-]/u.test(before)) && after !== undefined && !/\s/u.test(after)) (inside = true), (mark = true);
    } else if (inside && (c === "'" || c === "’") && !(isLetter(text[i - 1]) && isLetter(text[i + 1]))) {
      inside = false;
      mark = true;
    }
    kind.push(mark ? "q" : inside ? "d" : "n");
  }
  const pieces: Piece[] = [];
  let i = 0;
  while (i < text.length) {
    if (kind[i] === "q") {
      i++;
      continue;
    }
    let j = i;
    while (j < text.length && kind[j] === kind[i]) j++;
    pieces.push({ dialogue: kind[i] === "d", text: text.slice(i, j).replace(/\s+/gu, " ").trim(), from: i, to: j });
    i = j;
  }
  return { pieces: pieces.filter((p) => p.text), quote: kind.map((k) => k === "q"), open: inside };
}

type Tag = { kind: "name"; name: string } | { kind: "first" } | { kind: "pronoun" };

function tagOf(subject: string): Tag {
  if (/^(?:I|We)$/.test(subject)) return { kind: "first" };
  if (/^(?:[Hh]e|[Ss]he|[Tt]hey)$/.test(subject)) return { kind: "pronoun" };
  return { kind: "name", name: subject };
}

function findTag(pieces: Piece[], at: number): Tag | null {
  const next = pieces[at + 1];
  if (next && !next.dialogue) {
    const m = TAG_AFTER.exec(next.text);
    if (m) return tagOf((m[1] ?? m[2]).trim());
  }
  const prev = pieces[at - 1];
  if (prev && !prev.dialogue) {
    const m = TAG_BEFORE.exec(prev.text.slice(-120));
    if (m) return tagOf(m[1].trim());
  }
  return null;
}

function personOf(subject: string, table: Map<string, string>): string {
  const full = table.get(subject);
  if (full) return full;
  const words = subject.split(/\s+/u);
  const byWord = table.get(words[words.length - 1]) ?? table.get(words[0]);
  if (byWord) return byWord;
  return words.filter((w) => !STOP.has(w)).join(" ") || subject;
}

const pushRecent = (list: string[], name: string) => [name, ...list.filter((n) => n !== name)].slice(0, 6);

/** Who speaks each piece of dialogue in a chapter, paragraph by paragraph. */
export function analyseChapter(chapterIndex: number, blocks: readonly CastBlock[], names: readonly string[]): AnalysedParagraph[] {
  const table = nameTable(names);
  const style = quoteStyle(blocks.map((b) => (b.kind === "paragraph" ? b.text : "")));
  const out: AnalysedParagraph[] = [];
  let recentSpeakers: string[] = [];
  let recentMentioned: string[] = [];
  let open = false;
  let prevSpeaker: string | null = null;
  let prevHadDialogue = false;
  let prevLast: { para: AnalysedParagraph; piece: Piece } | null = null;

  blocks.forEach((block, bi) => {
    if (block.kind === "sceneBreak") {
      recentSpeakers = [];
      recentMentioned = [];
      open = false;
      prevSpeaker = null;
      prevHadDialogue = false;
      prevLast = null;
      return;
    }
    if (block.kind !== "paragraph") return;
    const text = block.text;
    const continuing = open;
    const split = splitParagraph(text, style, open);
    open = split.open;
    const para: AnalysedParagraph = {
      key: paragraphKey(chapterIndex, bi, text),
      text,
      speakers: new Array(text.length).fill(null),
      unsure: new Array(text.length).fill(false),
      quote: split.quote,
      anyUnsure: false,
    };
    const narrationMentions = split.pieces.filter((p) => !p.dialogue).flatMap((p) => mentions(p.text, table));
    let found: string | null = null;
    let last: Piece | null = null;
    let firstDialogue = true;
    split.pieces.forEach((piece, pi) => {
      if (!piece.dialogue) return;
      const tag = findTag(split.pieces, pi);
      let who: string | null = null;
      let unsure = false;
      if (tag?.kind === "name") {
        who = personOf(tag.name, table);
        // A continued quote named here was this speaker's all along.
        if (firstDialogue && continuing && prevLast) setPiece(prevLast.para, prevLast.piece, who, false);
      } else if (tag?.kind === "first") {
        who = null;
      } else if (tag?.kind === "pronoun") {
        if (found) who = found;
        else {
          const pool = [...new Set([...narrationMentions.slice().reverse(), ...recentMentioned, ...recentSpeakers])];
          who = pool.find((n) => n !== prevSpeaker) ?? pool[0] ?? null;
        }
        unsure = true;
      } else if (found) {
        who = found;
      } else if (firstDialogue && continuing && prevSpeaker) {
        who = prevSpeaker;
        unsure = true;
      } else if (prevHadDialogue && recentSpeakers.length >= 2) {
        who = recentSpeakers.find((n) => n !== prevSpeaker) ?? null;
        unsure = true;
      } else unsure = true;
      setPiece(para, piece, who, unsure);
      if (who) {
        found = who;
        recentSpeakers = pushRecent(recentSpeakers, who);
      }
      firstDialogue = false;
      last = piece;
    });
    para.anyUnsure = para.unsure.some(Boolean);
    let mentioned = [...narrationMentions].reverse();
    if (recentSpeakers[0]) mentioned.push(recentSpeakers[0]);
    mentioned = [...new Set([...mentioned, ...recentMentioned])].slice(0, 6);
    recentMentioned = mentioned;
    prevHadDialogue = last !== null;
    prevSpeaker = last ? found : null;
    prevLast = last ? { para, piece: last } : null;
    out.push(para);
  });
  return out;
}

function setPiece(para: AnalysedParagraph, piece: Piece, who: string | null, unsure: boolean) {
  for (let i = piece.from; i < piece.to; i++) {
    para.speakers[i] = who;
    para.unsure[i] = unsure;
  }
  para.anyUnsure = para.unsure.some(Boolean);
}

export interface SpokenRun {
  text: string;
  /** null: the narrator. */
  speaker: string | null;
}

/** A paragraph as spoken: without its quotation marks, cut where the speaker changes. */
export function paragraphRuns(para: AnalysedParagraph, paints: readonly Paint[] = []): SpokenRun[] {
  const speakers = para.speakers.slice();
  for (const p of paints)
    for (let i = Math.max(0, p.s); i < Math.min(p.e, speakers.length); i++) speakers[i] = p.who === NARRATOR ? null : p.who;
  const runs: SpokenRun[] = [];
  let text = "";
  let who: string | null | undefined;
  const flush = () => {
    const t = text.replace(/\s+/gu, " ").trim();
    if (t) runs.push({ text: t, speaker: who ?? null });
    text = "";
  };
  for (let i = 0; i < para.text.length; i++) {
    if (para.quote[i]) continue;
    if (who !== undefined && speakers[i] !== who) flush();
    who = speakers[i];
    text += para.text[i];
  }
  flush();
  return runs;
}

/** The next paragraph to check after `from`: unsure somewhere and not painted by hand. */
export function nextToCheck(paras: readonly AnalysedParagraph[], paints: Readonly<Record<string, Paint[]>>, from: number): number {
  for (let k = 1; k <= paras.length; k++) {
    const i = (from + k + paras.length) % paras.length;
    if (paras[i].anyUnsure && !(paints[paras[i].key]?.length)) return i;
  }
  return -1;
}

/** Characters in order of first speaking, then the ones added by hand. */
export function castCharacters(chapters: readonly AnalysedParagraph[][], extra: readonly string[]): string[] {
  const seen = new Set<string>();
  for (const ch of chapters) for (const p of ch) for (const s of p.speakers) if (s) seen.add(s);
  for (const e of extra) seen.add(e);
  return [...seen];
}

/** How many runs of dialogue each character speaks. */
export function lineCounts(chapters: readonly AnalysedParagraph[][], paints: Readonly<Record<string, Paint[]>>): Map<string, number> {
  const counts = new Map<string, number>();
  for (const ch of chapters)
    for (const p of ch)
      for (const r of paragraphRuns(p, paints[p.key])) if (r.speaker) counts.set(r.speaker, (counts.get(r.speaker) ?? 0) + 1);
  return counts;
}
