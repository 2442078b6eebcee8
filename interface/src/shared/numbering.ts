// Non-fiction numbering and references: chapter labels, section numbers, figure and table
// numbers, cross-reference texts, citations, the reference list and the glossary. The editor
// and every export use these same functions so a number reads the same everywhere.
import { numberedAs } from "./nodeKinds";

export type NumberingMode = "decimal" | "zero" | "off";
export type ChapterKind = "numbered" | "appendix" | "other";
export type CitationStyle = "apa" | "mla" | "chicago";

/** The settings of a book's `document` record that numbering reads. */
export interface NumberingSettings {
  numbering: NumberingMode;
  chapterKinds: Record<string, string>;
  citationStyle: CitationStyle;
  contentsDepth: number;
  glossary: GlossaryEntry[];
}

export interface GlossaryEntry {
  term: string;
  definition: string;
  expansion: string;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : "");

/** Reads the numbering part of a manifest's `document` record; anything unreadable takes its default. */
export function numberingSettings(document: unknown): NumberingSettings {
  const d = isRecord(document) ? document : {};
  const numbering: NumberingMode = d.numbering === "decimal" ? "decimal" : d.numbering === "zero" ? "zero" : "off";
  const kinds: Record<string, string> = {};
  if (isRecord(d.chapterKinds)) for (const [k, v] of Object.entries(d.chapterKinds)) if (typeof v === "string") kinds[k] = v;
  const style: CitationStyle = d.citationStyle === "mla" ? "mla" : d.citationStyle === "chicago" ? "chicago" : "apa";
  const depth = typeof d.contentsDepth === "number" && Number.isFinite(d.contentsDepth) ? Math.max(1, Math.min(6, Math.round(d.contentsDepth))) : 1;
  const glossary = Array.isArray(d.glossary)
    ? d.glossary.filter(isRecord).map((g) => ({ term: text(g.term), definition: text(g.definition), expansion: text(g.expansion) }))
    : [];
  return { numbering, chapterKinds: kinds, citationStyle: style, contentsDepth: depth, glossary };
}

export function chapterKind(settings: NumberingSettings, chapterId: string): ChapterKind {
  const k = settings.chapterKinds[chapterId];
  if (k === undefined || k === "numbered") return "numbered";
  return k === "appendix" ? "appendix" : "other";
}

/** 1 → A, 26 → Z, 27 → AA (bijective base 26). */
export function appendixLetters(n: number): string {
  let out = "";
  let v = Math.floor(n);
  while (v > 0) {
    const r = (v - 1) % 26;
    out = String.fromCharCode(65 + r) + out;
    v = Math.floor((v - 1) / 26);
  }
  return out;
}

/** Each chapter's label in book order ("" when it has none). */
export function chapterLabels(chapterIds: string[], settings: NumberingSettings): Map<string, string> {
  const out = new Map<string, string>();
  let numbered = 0;
  let appendix = 0;
  for (const id of chapterIds) {
    if (settings.numbering === "off") {
      out.set(id, "");
      continue;
    }
    const kind = chapterKind(settings, id);
    if (kind === "numbered") out.set(id, String(++numbered));
    else if (kind === "appendix") out.set(id, appendixLetters(++appendix));
    else out.set(id, "");
  }
  return out;
}

/** The title a chapter shows with its label. */
export function shownChapterTitle(title: string, label: string, kind: ChapterKind, numbering: NumberingMode): string {
  if (!label) return title;
  if (kind === "appendix") return `Appendix ${label}: ${title}`;
  return `${label}${numbering === "zero" ? ".0" : ""} ${title}`;
}

/**
 * Numbers headings of levels 2 to 4 under a chapter label; one counter per chapter, fed its
 * headings across the chapter's scenes in order.
 */
export class SectionCounter {
  private counts = [0, 0, 0];
  constructor(private readonly label: string) {}

  /** The heading's number, or "" for other levels and chapters without a label. */
  next(level: number): string {
    if (!this.label || level < 2 || level > 4) return "";
    const i = level - 2;
    this.counts[i] += 1;
    for (let j = i + 1; j < this.counts.length; j++) this.counts[j] = 0;
    return [this.label, ...this.counts.slice(0, i + 1)].join(".");
  }
}

export type TargetKind = "Chapter" | "Appendix" | "Section" | "Figure" | "Table";

/** Something a cross-reference can point at. */
export interface RefTarget {
  kind: TargetKind;
  /** Empty when the target has no number. */
  number: string;
  title: string;
}

/** What a cross-reference shows for its target. */
export function crossRefText(target: RefTarget | undefined, show: string): string {
  if (!target) return "[missing reference]";
  const title = target.title.trim() || "Untitled";
  if (!target.number) return title;
  const number = `${target.kind} ${target.number}`;
  if (show === "title") return title;
  if (show === "full") return `${number}, ${title}`;
  return number;
}

// ---- citations ---------------------------------------------------------------

/** A research entry as far as citations read it. */
export interface Source {
  id: string;
  authors: string[];
  year: string;
  title: string;
  edition: string;
  container: string;
  volume: string;
  issue: string;
  pages: string;
  publisher: string;
  doi: string;
  url: string;
  accessed: string;
  citationText: string;
}

function stringList(v: unknown): string[] {
  if (Array.isArray(v)) return v.map((x) => (typeof x === "string" ? x : isRecord(x) ? [text(x.given), text(x.family)].filter(Boolean).join(" ") : "")).filter((s) => s.trim());
  if (typeof v === "string") return v.split(/\s*;\s*|\s+and\s+/).filter((s) => s.trim());
  return [];
}

/** The year of a date written "2019", "2019-04-02", "April 2019" or the like; other text as it is. */
function yearOf(date: string): string {
  const m = /\b(\d{4})\b/.exec(date);
  return m ? m[1] : date;
}

/** Reads a research entry's source fields; unknown shapes read as empty. */
export function sourceOf(entry: unknown): Source | null {
  if (!isRecord(entry) || typeof entry.id !== "string") return null;
  const s = isRecord(entry.source) ? { ...entry, ...entry.source } : entry;
  const field = (...names: string[]) => {
    for (const n of names) {
      const v = s[n];
      if (typeof v === "string" && v.trim()) return v.trim();
      if (typeof v === "number") return String(v);
    }
    return "";
  };
  return {
    id: entry.id,
    // Research entries keep their author in `revaro` and their date in `publicationDate`.
    authors: stringList(s.authors ?? s.author ?? s.revaro),
    year: yearOf(field("year", "date", "publicationDate")),
    title: field("title", "name"),
    edition: field("edition"),
    container: field("container", "journal", "website"),
    volume: field("volume"),
    issue: field("issue"),
    pages: field("pages"),
    publisher: field("publisher"),
    doi: field("doi"),
    url: field("url", "address"),
    accessed: field("accessed", "accessDate"),
    citationText: field("citationText", "citation"),
  };
}

/** "Family, G." style pieces of a name written "Given Family" or "Family, Given". */
function splitName(name: string): { family: string; given: string } {
  const n = name.trim();
  if (n.includes(",")) {
    const [family, ...rest] = n.split(",");
    return { family: family.trim(), given: rest.join(",").trim() };
  }
  const parts = n.split(/\s+/);
  return { family: parts.pop() ?? "", given: parts.join(" ") };
}

const initials = (given: string) =>
  given
    .split(/[\s-]+/)
    .filter(Boolean)
    .map((g) => g[0].toUpperCase() + ".")
    .join(" ");

function joinList(items: string[], last: string): string {
  if (items.length <= 1) return items.join("");
  // APA keeps its comma before "&" even for two names; "and" joins two without one.
  if (items.length === 2) return `${items[0]}${last === ", and " ? " and " : last}${items[1]}`;
  return items.slice(0, -1).join(", ") + last + items[items.length - 1];
}

const end = (s: string) => (/[.?!]$/.test(s) ? s : s + ".");

/** One entry of the reference list, in the book's style (a source's own text wins). */
export function formatReference(src: Source, style: CitationStyle): string {
  if (src.citationText) return src.citationText;
  const names = src.authors.map(splitName);
  const year = src.year || "n.d.";
  const link = src.doi ? (src.doi.startsWith("http") ? src.doi : `https://doi.org/${src.doi}`) : src.url;
  const parts: string[] = [];
  if (style === "apa") {
    const authors = joinList(names.map((n) => [n.family, initials(n.given)].filter(Boolean).join(", ")), ", & ");
    const title = end(src.title + (src.edition ? ` (${src.edition} ed.)` : ""));
    // Without authors the title takes the author's place.
    if (authors) parts.push(`${end(authors)} (${year}).`, title);
    else parts.push(`${title} (${year}).`);
    if (src.container) parts.push(end([src.container, src.volume && src.volume + (src.issue ? `(${src.issue})` : ""), src.pages].filter(Boolean).join(", ")));
    if (src.publisher) parts.push(end(src.publisher));
    if (link) parts.push(link);
  } else if (style === "mla") {
    const first = names[0];
    const authors = !first ? "" : names.length === 1 ? [first.family, first.given].filter(Boolean).join(", ") : names.length === 2 ? `${first.family}, ${first.given}, and ${names[1].given} ${names[1].family}` : `${first.family}, ${first.given}, et al`;
    if (authors) parts.push(end(authors));
    parts.push(src.container ? `“${end(src.title)}”` : end(src.title));
    const tail = [src.container, src.edition && `${src.edition} ed.`, src.volume && `vol. ${src.volume}`, src.issue && `no. ${src.issue}`, src.publisher, src.year, src.pages && `pp. ${src.pages}`, link].filter(Boolean);
    if (tail.length) parts.push(end(tail.join(", ")));
    if (src.accessed) parts.push(`Accessed ${end(src.accessed)}`);
  } else {
    const listed = names.map((n, i) => (i === 0 ? [n.family, n.given].filter(Boolean).join(", ") : `${n.given} ${n.family}`.trim()));
    // The first name is inverted, so even two authors take a comma before "and".
    const authors = listed.length === 2 ? `${listed[0]}, and ${listed[1]}` : joinList(listed, ", and ");
    if (authors) parts.push(end(authors));
    parts.push(end(year));
    parts.push(src.container ? `“${end(src.title)}”` : end(src.title));
    if (src.container) parts.push(end([src.container, [src.volume, src.issue && `(${src.issue})`].filter(Boolean).join(" "), src.pages].filter(Boolean).join(", ").replace(/, \(/, " (")));
    if (src.publisher) parts.push(end(src.publisher));
    if (link) parts.push(end(link));
  }
  return parts.filter(Boolean).join(" ");
}

/** The in-text citation of some sources: "(Lee, 2020; Ode, 2019)", or narrative "Lee (2020)". */
export function formatCitation(sources: (Source | undefined)[], style: CitationStyle, narrative: boolean): string {
  const known = sources.filter((s): s is Source => !!s);
  if (!known.length) return "[missing source]";
  const one = (s: Source) => {
    const names = s.authors.map((a) => splitName(a).family);
    const who = names.length === 0 ? s.title : names.length === 1 ? names[0] : names.length === 2 ? `${names[0]} ${style === "apa" ? "&" : "and"} ${names[1]}` : `${names[0]} et al.`;
    const year = s.year || "n.d.";
    if (style === "mla") return who;
    return narrative ? `${who} (${year})` : `${who}${style === "apa" ? "," : ""} ${year}`;
  };
  if (narrative) return known.map(one).join("; ");
  return `(${known.map(one).join("; ")})`;
}

/** The reference-list heading of a style. */
export const referencesHeading = (style: CitationStyle) => (style === "mla" ? "Works Cited" : "References");

const sortKey = (s: string) => s.toLowerCase().replace(/^(the|a|an)\s+/, "");

/** The cited sources in reference-list order: author names (or title), year, title. */
export function sortReferences(sources: Source[]): Source[] {
  const key = (s: Source) => [sortKey(s.authors.length ? s.authors.map((a) => splitName(a).family + " " + splitName(a).given).join(" ") : s.title), s.year, sortKey(s.title)];
  return [...sources].sort((a, b) => {
    const ka = key(a);
    const kb = key(b);
    for (let i = 0; i < ka.length; i++) {
      const c = ka[i].localeCompare(kb[i]);
      if (c) return c;
    }
    return 0;
  });
}

/** Glossary entries with a term and a definition or an expansion, by term ignoring case. */
export function glossaryEntries(entries: GlossaryEntry[]): GlossaryEntry[] {
  return entries
    .filter((e) => e.term.trim() && (e.definition.trim() || e.expansion.trim()))
    .sort((a, b) => a.term.toLowerCase().localeCompare(b.term.toLowerCase()));
}

const WORDS = ["Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten", "Eleven", "Twelve", "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen", "Twenty"];

/** A part page's number: "One" to "Twenty", then digits. */
export const partNumberWord = (n: number) => (n >= 1 && n <= 20 ? WORDS[n] : String(n));

// ---- the book's outline: what numbering counts ---------------------------------------

/** What numbering needs of one node, whichever tree it comes from (stored JSON or the live editor). */
export interface OutlineReader<N> {
  type(n: N): string;
  attrs(n: N): Record<string, unknown>;
  children(n: N): readonly N[];
  text(n: N): string;
}

export type OutlineItem =
  | { type: "heading"; level: number; id: string; title: string }
  | { type: "caption"; kind: "Figure" | "Table"; id: string; title: string }
  | { type: "footnote" };

/** The numbered things of some blocks, in document order. */
export function outlineOf<N>(nodes: readonly N[], r: OutlineReader<N>): OutlineItem[] {
  const out: OutlineItem[] = [];
  const visit = (n: N) => {
    const type = r.type(n);
    if (type === "text") return;
    const a = r.attrs(n);
    if (type === "heading") {
      out.push({ type: "heading", level: Math.max(1, Math.min(6, Number(a.level) || 1)), id: text(a.sectionId), title: r.text(n) });
    } else if (type === "footnote") {
      out.push({ type: "footnote" });
      return;
    } else if (type === "paragraph" && typeof a.guidance === "string" && a.guidance) {
      // Unchanged template guidance is left out of exports, and so out of the count.
      return;
    } else if (numberedAs(type)) {
      const caption = text(a.caption).trim();
      const kind = numberedAs(type)!;
      // A table counts after its cells, as exports set its caption once its rows are built.
      if (kind === "Table") {
        for (const c of r.children(n)) visit(c);
        if (caption) out.push({ type: "caption", kind, id: text(a.refId), title: caption });
        return;
      }
      if (caption) out.push({ type: "caption", kind, id: text(a.refId), title: caption });
    }
    for (const c of r.children(n)) visit(c);
  };
  for (const n of nodes) visit(n);
  return out;
}

/** A stored document node, as far as the outline reads it. */
export interface StoredNode {
  type?: unknown;
  attrs?: Record<string, unknown>;
  content?: unknown;
  text?: unknown;
}
const kids = (n: StoredNode): StoredNode[] => (Array.isArray(n.content) ? n.content.filter(isRecord) : []);
const storedText = (n: StoredNode): string => (n.type === "text" ? text(n.text) : kids(n).map(storedText).join(""));

/** Reads stored JSON documents. */
export const STORED: OutlineReader<StoredNode> = {
  type: (n) => text(n.type),
  attrs: (n) => (isRecord(n.attrs) ? n.attrs : {}),
  children: kids,
  text: storedText,
};

export interface OutlineChapter {
  id: string;
  /** The chapter's own title, without its label. */
  title: string;
  items: OutlineItem[];
}

export interface BookNumbers {
  labels: Map<string, string>;
  /** Every target a cross-reference may name: chapters, sections, figures and tables by id. */
  targets: Map<string, RefTarget>;
  /** Per chapter, the number of each outline item ("" when it has none): sections, captions, footnotes. */
  numbers: Map<string, string[]>;
}

/**
 * Numbers a whole book from its outline: chapter labels, sections under them, figures and
 * tables in book order, footnotes from 1 in every chapter. A duplicated id names only its first
 * holder; the others keep their numbers but cannot be referred to.
 */
export function numberBook(chapters: OutlineChapter[], settings: NumberingSettings): BookNumbers {
  const labels = chapterLabels(chapters.map((c) => c.id), settings);
  const targets = new Map<string, RefTarget>();
  const numbers = new Map<string, string[]>();
  let figure = 0;
  let table = 0;
  for (const c of chapters) {
    const label = labels.get(c.id) ?? "";
    const kind = chapterKind(settings, c.id);
    if (!targets.has(c.id)) targets.set(c.id, { kind: kind === "appendix" ? "Appendix" : "Chapter", number: label, title: c.title });
    const sections = new SectionCounter(label);
    let notes = 0;
    const list: string[] = [];
    for (const it of c.items) {
      let number = "";
      if (it.type === "heading") {
        number = sections.next(it.level);
        if (it.id && !targets.has(it.id)) targets.set(it.id, { kind: "Section", number, title: it.title });
      } else if (it.type === "caption") {
        number = String(it.kind === "Figure" ? ++figure : ++table);
        if (it.id && !targets.has(it.id)) targets.set(it.id, { kind: it.kind, number, title: it.title });
      } else number = String(++notes);
      list.push(number);
    }
    numbers.set(c.id, list);
  }
  return { labels, targets, numbers };
}

/** The ids of a citation's `sources` (a list, or the list written as JSON text). */
export function citedIds(v: unknown): string[] {
  if (Array.isArray(v)) return v.filter((x): x is string => typeof x === "string" && x !== "");
  if (typeof v === "string") {
    try {
      return citedIds(JSON.parse(v));
    } catch {
      return [];
    }
  }
  return [];
}
