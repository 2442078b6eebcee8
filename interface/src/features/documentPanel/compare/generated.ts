// What an export writes around the book's own words, as texts: the matter pages (title page,
// contents, lists of figures and tables, references …), the chapters' openers and part pages,
// the names over messages and poems, and the figures' and tables' captions. Another program that
// rewrites the file drops the styles that mark these, so a file coming back is read for them by
// what they say.
import type { ExportModel, LeadPage, MatterPage } from "../../export/model";
import type { Block } from "../../export/blocks";
import { runsText } from "../../export/blocks";
import { collapse } from "./align";

export interface Generated {
  /** Paragraphs the export writes whole. */
  lines: string[];
  /** Entries of the contents and of the lists of figures and tables, which may end in a page number. */
  entries: string[];
  /** Captions as written under a figure or table without their label. */
  captions: string[];
  /** Labels set at the start of a line of the book's own (a message's sender and a colon). */
  labels?: string[];
}

const MISSING = "[Picture missing]";

function blockTexts(blocks: Block[], g: Generated, matter: boolean) {
  const line = (t: string) => t.trim() && g.lines.push(t);
  for (const b of blocks) {
    switch (b.kind) {
      case "paragraph":
      case "heading":
        if (matter) line(runsText(b.runs));
        break;
      case "image":
      case "imageMissing":
      case "table": {
        if (b.kind === "imageMissing") line(MISSING);
        if (!b.caption.trim()) break;
        const label = b.kind === "table" ? "Table" : "Figure";
        line(b.number ? `${label} ${b.number}. ${b.caption}` : b.caption);
        g.captions.push(b.caption);
        if (b.kind === "table") for (const row of b.rows) for (const cell of row) blockTexts(cell.blocks, g, matter);
        break;
      }
      case "list":
        for (const item of b.items) blockTexts(item, g, matter);
        break;
      case "quote":
      case "callout":
        blockTexts(b.blocks, g, matter);
        break;
      case "messages":
        for (const m of b.messages) {
          if (m.sender) line(m.sender);
          if (b.look === "plain" && m.showName && m.sender) g.labels!.push(m.sender + ": ");
          if (m.picture === null) line(MISSING);
        }
        break;
      case "verse":
        line(b.title);
        if (b.author) line("— " + b.author);
        for (const s of b.stanzas) if (s.name) line(s.name);
        break;
      default:
        break;
    }
  }
}

function leadTexts(p: LeadPage, g: Generated) {
  const line = (t: string) => t.trim() && g.lines.push(t);
  if (p.kind === "part") {
    [p.heading, p.title, p.epigraph, ...p.contents].forEach(line);
    if (p.epigraphSource.trim()) line("— " + p.epigraphSource);
    return;
  }
  line(p.insert.heading);
  line(p.insert.caption);
  if (!p.picture) line(MISSING);
}

function matterTexts(p: MatterPage, model: ExportModel, g: Generated) {
  const line = (t: string) => t.trim() && g.lines.push(t);
  if (p.title && (p.showTitle || p.kind === "titlePage")) line(p.title);
  if (p.kind === "contents") {
    for (const c of model.chapters) {
      g.entries.push(c.title);
      for (const h of c.headings) g.entries.push(h.text);
    }
  }
  if (p.kind === "listOfFigures" || p.kind === "listOfTables" || p.kind === "index") {
    if (p.title) line(p.title);
    for (const b of p.blocks) if (b.kind === "paragraph") g.entries.push(runsText(b.runs));
    return;
  }
  blockTexts(p.blocks, g, true);
}

/** Everything the export of this model writes that is not the book's own text. */
export function generatedTexts(model: ExportModel): Generated {
  const g: Generated = { lines: [], entries: [], captions: [], labels: [] };
  for (const p of [...model.front, ...model.back]) matterTexts(p, model, g);
  for (const c of model.chapters) {
    for (const p of [...c.leadPages, ...c.trailPages]) leadTexts(p, g);
    const o = c.opener;
    if (o) {
      [o.line ?? "", ...(o.quote ?? [])].forEach((t) => t.trim() && g.lines.push(t));
      if (o.quote && o.source) g.lines.push("— " + o.source);
    }
    blockTexts(c.blocks, g, false);
  }
  return {
    lines: [...new Set(g.lines.map(collapse))],
    entries: [...new Set(g.entries.map(collapse))],
    captions: [...new Set(g.captions.map(collapse))],
    labels: [...new Set(g.labels!.map((l) => collapse(l) + " "))],
  };
}

// A number label in front of an entry: "3 ", "2.1 ".
const ENTRY_NUMBER = /^\d+(?:\.\d+)*\.?\s+/;

/** An entry without the page numbers at its end and what separates them (spaces, leaders of dots, commas). */
function withoutPages(t: string): string {
  for (;;) {
    const next = t.replace(/[\s.,;:…]+$/, "").replace(/(?<=[\s.,])(?:\d+|[ivxlcdm]+)$/i, "");
    if (next === t) return t;
    t = next;
  }
}

/** Tells the paragraphs of a file that are what the export wrote around the book. */
export function matterReader(g: Generated | undefined) {
  const lines = new Set(g?.lines ?? []);
  const entries = new Set((g?.entries ?? []).map(withoutPages));
  const captions = new Set(g?.captions ?? []);
  const isEntry = (t: string) => {
    const bare = withoutPages(t);
    return entries.has(bare) || entries.has(bare.replace(ENTRY_NUMBER, ""));
  };
  const labels = g?.labels ?? [];
  return {
    /** The label `text` (collapsed) starts with, when what follows it is a line `isLine` knows. */
    labelOf(text: string, isLine: (rest: string) => boolean): string | null {
      for (const l of labels) if (text.startsWith(l) && isLine(text.slice(l.length))) return l;
      return null;
    },
    /** `text` collapsed; `besideFigure`: a picture or a table stands right before or after it. */
    isGenerated(text: string, besideFigure: boolean): boolean {
      if (!text) return false;
      return lines.has(text) || isEntry(text) || (besideFigure && captions.has(text));
    },
  };
}
