// The Checks tab's figures and lists over every scene of a book: words, reading minutes and grade,
// broken references, things without a caption, guidance left to write over, acronyms the text
// never explains, and equations the typesetter cannot set.
import type { BookManifest, DocNode } from "../../bridge/commands";
import { kindOf } from "../../shared/nodeKinds";
import { syllables } from "../../shared/readingLevel";
import { referenceTargets, sceneOrder } from "./compare/bookText";

export interface Place {
  sceneId: string;
  chapterId: string;
  label: string;
  /** A formula's place among its scene's formulas, in order (see formulaPos). */
  formula?: number;
}

export interface CheckResult {
  words: number;
  minutes: number;
  /** Null below 100 words. */
  grade: number | null;
  broken: Place[];
  uncaptioned: Place[];
  guidance: Place[];
  acronyms: string[];
  /** Every formula of the book where it stands, for checkEquations. */
  formulas: Formula[];
}

export interface Formula {
  place: Omit<Place, "label">;
  chapterTitle: string;
  tex: string;
  display: boolean;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const contentOf = (n: unknown): DocNode[] => (isRecord(n) && Array.isArray(n.content) ? (n.content as DocNode[]).filter(isRecord) : []);
const hasMark = (n: DocNode, type: string) => Array.isArray(n.marks) && n.marks.some((m) => m?.type === type);

const WORD = /[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*/gu;
export const wordsIn = (text: string) => text.match(WORD) ?? [];
export const sentencesOf = (text: string) => Math.max(1, (text.match(/[.!?]+(?=\s|$)/g) ?? []).length);

export const readingMinutes = (words: number) => (words ? Math.max(1, Math.round(words / 230)) : 0);

export function readingGrade(words: number, sentences: number, syl: number): number | null {
  if (words < 100 || !sentences) return null;
  return Math.max(0, Math.round((0.39 * (words / sentences) + 11.8 * (syl / words) - 15.59) * 10) / 10);
}

export const COMMON_ACRONYMS = new Set(["OK", "TV", "AM", "PM", "UK", "US", "USA", "EU", "ID", "IT", "PDF", "FAQ", "CEO"]);
const ACRONYM = /(?<![\p{L}\p{N}&])([A-Z][A-Z0-9&]{1,7})(s?)(?![\p{L}\p{N}&])/gu;
const ROMAN = /^[IVXLC]+$/;

/** The acronyms of one block of text that it does not explain itself. */
export function acronymsIn(text: string): { found: string[]; explained: string[] } {
  const found: string[] = [];
  const explained: string[] = [];
  if (!/\p{Ll}/u.test(text)) return { found, explained };
  for (const m of text.matchAll(ACRONYM)) {
    const word = m[1];
    if ((word.match(/[A-Z]/g) ?? []).length < 2 || ROMAN.test(word)) continue;
    const at = m.index ?? 0;
    const before = text.slice(0, at);
    const after = text.slice(at + m[0].length);
    // "World Health Organization (WHO)" or "WHO (World Health Organization)".
    if ((/[\p{L}\p{N}][\s\u00a0]*\($/u.test(before) && /^\)/.test(after)) || /^[\s\u00a0]*\(\s*\p{Lu}/u.test(after)) explained.push(word);
    else found.push(word);
  }
  return { found, explained };
}

interface Block {
  text: string;
  sceneId: string;
  chapterId: string;
}

/** Text of a block: deleted text and code left out. */
function blockText(n: DocNode): string {
  let t = "";
  const walk = (c: DocNode) => {
    if (c.type === "text") {
      if (!hasMark(c, "suggestionDelete") && !hasMark(c, "code")) t += str(c.text);
    } else contentOf(c).forEach(walk);
  };
  contentOf(n).forEach(walk);
  return t;
}


export function runChecks(manifest: BookManifest, scenes: Map<string, unknown>, opts: { sources: Set<string> | null; glossary: string[] }): CheckResult {
  const targets = referenceTargets(manifest, scenes);
  const blocks: Block[] = [];
  const out: CheckResult = { words: 0, minutes: 0, grade: null, broken: [], uncaptioned: [], guidance: [], acronyms: [], formulas: [] };
  const chapterTitle = new Map(sceneOrder(manifest).map((c) => [c.chapterId, c.title]));
  for (const c of sceneOrder(manifest)) {
    for (const sceneId of c.sceneIds) {
      let formulas = 0;
      const place = (label: string): Place => ({ sceneId, chapterId: c.chapterId, label: `${chapterTitle.get(c.chapterId) || "Untitled"}: ${label}` });
      const visit = (n: DocNode) => {
        const a = isRecord(n.attrs) ? n.attrs : {};
        if (n.type === "codeBlock") return;
        if (n.type === "paragraph" && typeof a.guidance === "string" && a.guidance) {
          out.guidance.push(place(cut(blockText(n))));
          return;
        }
        const askFor = kindOf(n.type)?.missingCaption;
        if (askFor && !str(a.caption).trim()) out.uncaptioned.push(place(askFor));
        if (n.type === "crossRef" && !targets.has(str(a.target))) out.broken.push(place("a cross-reference whose target is gone"));
        if (n.type === "equation" || n.type === "inlineEquation") out.formulas.push({ place: { sceneId, chapterId: c.chapterId, formula: formulas++ }, chapterTitle: chapterTitle.get(c.chapterId) || "Untitled", tex: str(a.tex), display: n.type === "equation" });
        if (n.type === "citation") {
          const ids = Array.isArray(a.sources) ? (a.sources as unknown[]).filter((x): x is string => typeof x === "string") : [];
          if (!ids.length) out.broken.push(place("a citation without sources"));
          else if (opts.sources && ids.some((id) => !opts.sources!.has(id))) out.broken.push(place("a citation of a source that is gone"));
        }
        if (n.type === "paragraph" || n.type === "heading" || n.type === "calloutTitle") {
          blocks.push({ text: blockText(n), sceneId, chapterId: c.chapterId });
          contentOf(n).forEach(visit);
          return;
        }
        contentOf(n).forEach(visit);
      };
      contentOf(scenes.get(sceneId)).forEach(visit);
    }
  }
  let sentences = 0;
  let syl = 0;
  const explained = new Set<string>();
  const found = new Set<string>();
  for (const b of blocks) {
    const words = wordsIn(b.text);
    if (!words.length) continue;
    out.words += words.length;
    sentences += sentencesOf(b.text);
    for (const w of words) syl += syllables(w);
    const a = acronymsIn(b.text);
    a.found.forEach((x) => found.add(x));
    a.explained.forEach((x) => explained.add(x));
  }
  out.minutes = readingMinutes(out.words);
  out.grade = readingGrade(out.words, sentences, syl);
  const glossary = new Set(opts.glossary.map((t) => t.trim().replace(/s$/, "")).filter(Boolean));
  out.acronyms = [...found].filter((x) => !explained.has(x) && !glossary.has(x) && !COMMON_ACRONYMS.has(x)).sort();
  return out;
}

/** A formula typeset, or the mistake that stops it. */
export type TypesetCheck = (tex: string, display: boolean) => Promise<{ error: string } | object>;

/** Whether an error is the typesetter's own (it could not load), not the formula's. */
const typesetterFailed = (error: string) => error.startsWith("Equations couldn't");

/**
 * The formulas that cannot be typeset, each where it stands and with the typesetter's reason;
 * every export would print their TeX as it is.
 */
export async function checkEquations(formulas: Formula[], typeset: TypesetCheck): Promise<Place[]> {
  const out: Place[] = [];
  for (const f of formulas) {
    const r = await typeset(f.tex, f.display);
    if (!("error" in r) || typeof r.error !== "string" || typesetterFailed(r.error)) continue;
    out.push({ ...f.place, label: `${f.chapterTitle}: ${f.display ? "an equation" : "an inline equation"} (${cut(f.tex) || "empty"}): ${r.error}` });
  }
  return out;
}

const cut = (t: string) => {
  const s = t.replace(/\s+/g, " ").trim();
  return s.length > 60 ? s.slice(0, 60) + "…" : s;
};
