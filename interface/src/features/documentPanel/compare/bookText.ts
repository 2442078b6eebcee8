// The book's side of a comparison: its paragraphs, headings and callout titles in reading order,
// each with the text a reader sees (deleted text and footnotes give nothing, equations a mark,
// references and citations what they display) and where it lives in its scene.
import type { BookManifest, DocNode } from "../../../bridge/commands";
import { atOnce, inTurns } from "../../../shared/yieldToPage";
import { STORED, citedIds, crossRefText, formatCitation, numberBook, numberingSettings, outlineOf, type OutlineChapter, type OutlineItem, type RefTarget, type Source } from "../../../shared/numbering";

export const EQUATION_MARK = "∎";

export type UnitKind = "paragraph" | "heading" | "calloutTitle" | "equation";

export interface BookUnit {
  sceneId: string;
  /** Child indexes from the scene's document down to the block. */
  path: number[];
  kind: UnitKind;
  /** Its chapter's place in the book. */
  chapter: number;
  text: string;
  /** The formulas the text's marks stand for, in order. */
  formulas: { tex: string; display: boolean }[];
}

export interface BookText {
  units: BookUnit[];
  /** The text of every code block. */
  code: Set<string>;
  /** The names of the kinds of boxes without a title ("Note", "Tip" …), as exports label them. */
  boxLabels: Set<string>;
  chapterTitles: string[];
  /** What references and citations read as in this book. */
  ctx: InlineContext;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const contentOf = (n: unknown): DocNode[] => (isRecord(n) && Array.isArray(n.content) ? (n.content as DocNode[]) : []);

export const BOX_NAMES: Record<string, string> = { note: "Note", tip: "Tip", warning: "Warning", important: "Important", example: "Example" };

/** The scenes of the book in reading order, with their chapter. */
export function sceneOrder(manifest: BookManifest): { chapterId: string; title: string; sceneIds: string[] }[] {
  const s = Array.isArray(manifest.structure) ? (manifest.structure as unknown[]) : [];
  return s.filter(isRecord).map((c) => ({
    chapterId: str(c.id),
    title: str(c.title),
    sceneIds: (Array.isArray(c.scenes) ? c.scenes : []).filter(isRecord).map((x) => str(x.id)),
  }));
}

function walk(nodes: DocNode[], fn: (n: DocNode) => void) {
  for (const n of nodes) {
    if (!isRecord(n)) continue;
    fn(n);
    walk(contentOf(n), fn);
  }
}

/** Every target a cross-reference can name: chapters, sections, figures and tables. */
export function referenceTargets(manifest: BookManifest, scenes: Map<string, unknown>): Map<string, RefTarget> {
  return atOnce(targetSteps(manifest, scenes));
}

/** referenceTargets a scene at a time, numbered as the editor and every export number them. */
function* targetSteps(manifest: BookManifest, scenes: Map<string, unknown>): Generator<void, Map<string, RefTarget>, void> {
  const chapters: OutlineChapter[] = [];
  for (const c of sceneOrder(manifest)) {
    const items: OutlineItem[] = [];
    for (const id of c.sceneIds) {
      const doc = scenes.get(id);
      if (isRecord(doc)) items.push(...outlineOf(STORED.children(doc), STORED));
      yield;
    }
    chapters.push({ id: c.chapterId, title: c.title, items });
  }
  return numberBook(chapters, numberingSettings(manifest.document)).targets;
}

function plainOf(n: DocNode): string {
  let t = "";
  walk(contentOf(n), (c) => {
    if (c.type === "text") t += str(c.text);
  });
  return t;
}

export interface InlineContext {
  targets: Map<string, RefTarget>;
  sources: Map<string, Source>;
  style: ReturnType<typeof numberingSettings>["citationStyle"];
}

const deleted = (n: DocNode) => Array.isArray(n.marks) && n.marks.some((m) => m?.type === "suggestionDelete");

/** What one inline node reads as; deleted text and footnotes read as nothing. */
export function inlineText(n: DocNode, ctx: InlineContext): string {
  switch (n.type) {
    case "text":
      return deleted(n) ? "" : str(n.text);
    case "inlineEquation":
      return deleted(n) ? "" : EQUATION_MARK;
    case "crossRef": {
      if (deleted(n)) return "";
      const a = isRecord(n.attrs) ? n.attrs : {};
      return crossRefText(ctx.targets.get(str(a.target)), str(a.show) || "number");
    }
    case "citation": {
      if (deleted(n)) return "";
      const a = isRecord(n.attrs) ? n.attrs : {};
      // Stored as a list or as the list's JSON text, read as the exports read it.
      const ids = citedIds(a.sources);
      return formatCitation(
        ids.map((id) => ctx.sources.get(id)),
        ctx.style,
        a.narrative === true,
      );
    }
    case "hardBreak":
      return " ";
    default:
      return "";
  }
}

const isGuidance = (n: DocNode) => isRecord(n.attrs) && typeof n.attrs.guidance === "string" && n.attrs.guidance !== "";

/** The book's comparable text, from its scenes (scene id → document). */
export function bookText(manifest: BookManifest, scenes: Map<string, unknown>, sources: Source[] = []): BookText {
  return atOnce(bookTextSteps(manifest, scenes, sources));
}

/** bookText, giving the page a turn between scenes (after `sliceMs` of work): a long book is a long walk. */
export function bookTextInTurns(manifest: BookManifest, scenes: Map<string, unknown>, sources: Source[] = [], sliceMs?: number): Promise<BookText> {
  return inTurns(bookTextSteps(manifest, scenes, sources), sliceMs);
}

function* bookTextSteps(manifest: BookManifest, scenes: Map<string, unknown>, sources: Source[]): Generator<void, BookText, void> {
  const ctx: InlineContext = {
    targets: yield* targetSteps(manifest, scenes),
    sources: new Map(sources.map((s) => [s.id, s])),
    style: numberingSettings(manifest.document).citationStyle,
  };
  const out: BookText = { units: [], code: new Set(), boxLabels: new Set(), chapterTitles: [], ctx };
  const visit = (sceneId: string, nodes: DocNode[], path: number[]) => {
    nodes.forEach((n, i) => {
      if (!isRecord(n)) return;
      const here = [...path, i];
      switch (n.type) {
        case "codeBlock":
          out.code.add(plainOf(n));
          return;
        case "paragraph":
        case "heading":
        case "calloutTitle":
          if (n.type === "paragraph" && isGuidance(n)) return;
          out.units.push({
            sceneId,
            path: here,
            kind: n.type as UnitKind,
            chapter,
            text: contentOf(n).map((c) => inlineText(c, ctx)).join(""),
            formulas: contentOf(n)
              .filter((c) => c.type === "inlineEquation" && inlineText(c, ctx) === EQUATION_MARK)
              .map((c) => ({ tex: str(isRecord(c.attrs) ? c.attrs.tex : ""), display: false })),
          });
          return;
        case "equation":
          out.units.push({ sceneId, path: here, kind: "equation", chapter, text: EQUATION_MARK, formulas: [{ tex: str(isRecord(n.attrs) ? n.attrs.tex : ""), display: true }] });
          return;
        case "callout": {
          const a = isRecord(n.attrs) ? n.attrs : {};
          const titled = contentOf(n).some((c) => c.type === "calloutTitle" && plainOf(c).trim() !== "");
          const name = BOX_NAMES[str(a.type)] ?? (str(a.type) === "textbox" || str(a.type) === "pullquote" ? "" : "Note");
          if (!titled && name) out.boxLabels.add(name);
          visit(sceneId, contentOf(n), here);
          return;
        }
        default:
          visit(sceneId, contentOf(n), here);
      }
    });
  };
  let chapter = -1;
  for (const c of sceneOrder(manifest)) {
    chapter++;
    out.chapterTitles.push(c.title);
    for (const id of c.sceneIds) {
      visit(id, contentOf(scenes.get(id)), []);
      yield;
    }
  }
  return out;
}
