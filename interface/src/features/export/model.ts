// The export model: one book laid flat for the writers (Word, PDF, EPUB, Markdown, web page).
// Built from the manifest, every scene in manuscript order, the book matter document, the
// pictures and the cited sources; the writers never read the book themselves.
import { chapterColumns, readBookColumns } from "../../document/page/bookColumns";
import type { BookManifest, DocNode } from "../../bridge/commands";
import { FRONT_PAGES, BACK_PAGES, PAGE_TITLES, defaultCopyright, orderSide, otherBooksHeading, type BookMatter, type MatterPageId, type PictureInsert } from "../../document/bookMatter";
import { fontOf, type PageSettings } from "../../shared/pageSettings";
import { chapterKind, chapterLabels, formatReference, glossaryEntries, partNumberWord, referencesHeading, shownChapterTitle, sortReferences, type Source } from "../../shared/numbering";
import { bookLook, chapterLook, type ChapterLook } from "./themes";
import type { ExportFont } from "./exportFont";
import { exportOpener, openerLookOf, openersOf, type ExportOpener } from "../../document/chapterOpener";
import type { BookStyles } from "../../document/page/styles";
import { isDeliveredFont } from "../../document/page/fonts";
import { decimalTail } from "../../document/page/table";
import type { Block, Picture, Run } from "./blocks";
import { isRecord, str, three, toGrey, lightMarkupBlocks, plainParagraphs, walk } from "./modelHelpers";
import { BookBuilder, type ContentsEntry, type ExportInput, type Purpose } from "./bookBuilder";
import { readDocument } from "../../document/attrValues";
import { deliveredFontsUsed } from "./setApartModel";

export interface PartLead {
  kind: "part";
  heading: string;
  title: string;
  epigraph: string;
  epigraphSource: string;
  contents: string[];
}

export interface PictureLead {
  kind: "picture";
  picture: Picture | null;
  insert: PictureInsert;
}

export type LeadPage = PartLead | PictureLead;


export interface Chapter {
  id: string;
  /** 1-based position among the chapters. */
  index: number;
  /** The shown title, with its number label when the book numbers chapters. */
  title: string;
  anchor: string;
  leadPages: LeadPage[];
  trailPages: LeadPage[];
  blocks: Block[];
  /** The line or quotation under the chapter's title. */
  opener?: ExportOpener;
  /** Headings of levels 2 and deeper, for contents. */
  headings: ContentsEntry[];
  /** Heading style, drop cap, ornament and accent: the chapter's theme or the book's. */
  look: ChapterLook;
}

export interface MatterPage {
  id: string;
  kind: MatterPageId | "custom";
  title: string;
  showTitle: boolean;
  centered: boolean;
  blocks: Block[];
  picture?: Picture | null;
}

export interface PageStyle {
  widthPt: number;
  heightPt: number;
  topPt: number;
  bottomPt: number;
  insidePt: number;
  outsidePt: number;
  mirrored: boolean;
  fontId: string;
  sizePt: number;
  lineSpacing: number;
  chapterStart: "any" | "recto";
  contentsPageNumbers: boolean;
  /** Page numbers in a contents laid out on pages (the PDF): on unless the author turned them off. */
  printedContentsPages: boolean;
  indent: boolean;
}

export interface ExportModel {
  title: string;
  subtitle: string;
  revaro: string;
  bookType: string;
  nonFiction: boolean;
  purpose: Purpose;
  greyscale: boolean;
  headingStyle: string;
  dropCap: boolean;
  runningHead: boolean;
  front: MatterPage[];
  back: MatterPage[];
  chapters: Chapter[];
  style: PageStyle;
  fonts: string[];
  cover: Picture | null;
  contentsDepth: number;
  wordCount: number;
  submission: BookMatter["submission"];
  sceneBreak: string;
  /** The book's look (matter pages, previews); each chapter carries its own. */
  look: ChapterLook;
  /** The user's own font when it is the typeface (its files embedded in the PDF and EPUB). */
  userFont: ExportFont | null;
  /** The handwriting and message faces the book's letters and messages use, with their files. */
  deliveredFonts: ExportFont[];
  /** The book's own styles (chapter titles, headings, text, quotations). */
  styles: BookStyles;
}

// ---- reading the scenes -----------------------------------------------------------


interface Structure {
  chapters: { id: string; title: string; scenes: { id: string }[] }[];
}

export function structureOf(manifest: BookManifest): Structure["chapters"] {
  const s = Array.isArray(manifest.structure) ? manifest.structure : [];
  return s.filter(isRecord).map((c) => ({
    id: str(c.id),
    title: str(c.title),
    scenes: (Array.isArray(c.scenes) ? c.scenes : []).filter(isRecord).map((sc) => ({ id: str(sc.id) })),
  }));
}

// Every export reads the scenes' attributes by their rules, as the writing page does.
const docContent = (doc: unknown): DocNode[] => {
  const read = readDocument(doc);
  return isRecord(read) && Array.isArray(read.content) ? (read.content as DocNode[]).filter(isRecord) : [];
};

/** The chapter's scenes joined as the editor joins them: an automatic scene break between scenes. */
export function joinedChapter(sceneIds: string[], scenes: Map<string, unknown>): DocNode[] {
  const out: DocNode[] = [];
  sceneIds.forEach((id, i) => {
    if (i > 0) out.push({ type: "sceneBreak", attrs: { sceneId: id, auto: true } });
    out.push(...docContent(scenes.get(id)));
  });
  return out;
}

/** Every picture path the book's export would show: picture pages, pictures, inserts, maps, cover. */
export function picturePaths(scenes: Map<string, unknown>, matter: BookMatter): string[] {
  const paths = new Set<string>();
  for (const doc of scenes.values())
    walk(docContent(doc), (n) => {
      if ((n.type === "imagePage" || n.type === "manuscriptImage") && typeof n.attrs?.path === "string" && n.attrs.path) paths.add(n.attrs.path);
    });
  for (const i of matter.inserts) if (i.path) paths.add(i.path);
  for (const m of [matter.map, matter.backMap]) if (m.path) paths.add(m.path);
  if (matter.titleImagePath) paths.add(matter.titleImagePath);
  if (matter.logoPath) paths.add(matter.logoPath);
  return [...paths];
}

/** Decimal-point padding measure of a cell's text (kept here for the export's callers). */
export { decimalTail };

function pageStyle(input: ExportInput): PageStyle {
  const { matter, purpose } = input;
  const inch = 72;
  const letter = { widthPt: 612, heightPt: 792, topPt: 72, bottomPt: 72, insidePt: 72, outsidePt: 72, mirrored: false };
  if (purpose === "submission") return { ...letter, fontId: "times", sizePt: 12, lineSpacing: 2, chapterStart: "any", contentsPageNumbers: false, printedContentsPages: false, indent: true };
  const book = purpose === "print" || matter.bookPage === true;
  if (!book) return { ...letter, fontId: "times", sizePt: 12, lineSpacing: 1.5, chapterStart: "any", contentsPageNumbers: false, printedContentsPages: matter.advanced.contentsPageNumbers !== false, indent: true };
  const s: PageSettings = matter.advanced;
  return {
    widthPt: s.widthIn * inch,
    heightPt: s.heightIn * inch,
    topPt: s.topIn * inch,
    bottomPt: s.bottomIn * inch,
    insidePt: s.insideIn * inch,
    outsidePt: s.outsideIn * inch,
    mirrored: s.mirrored,
    // The user's font or a delivered face when its files are at hand, else a standard font.
    fontId: (input.userFont && input.userFont.id === s.fontId) || input.deliveredFonts?.has(s.fontId) ? s.fontId : fontOf(s.fontId).id,
    sizePt: s.sizePt,
    lineSpacing: s.lineSpacing,
    chapterStart: purpose === "print" ? s.chapterStart : "any",
    contentsPageNumbers: purpose === "print" ? s.contentsPageNumbers !== false : false,
    printedContentsPages: s.contentsPageNumbers !== false,
    indent: s.paragraph !== "block",
  };
}

/** Builds the export model of a book. Pure: every file it needs is in the input. */
export function buildExportModel(input: ExportInput): ExportModel {
  const { manifest, matter, purpose } = input;
  const b = new BookBuilder(input);
  const author = str(manifest.revaro).trim();
  const title = str(manifest.title).trim() || "Untitled";
  const chapters = structureOf(manifest);
  const labels = chapterLabels(chapters.map((c) => c.id), b.nonFiction ? b.settings : { ...b.settings, numbering: "off" });
  const joined = chapters.map((c) => {
    const label = labels.get(c.id) ?? "";
    const shown = b.nonFiction ? shownChapterTitle(c.title, label, chapterKind(b.settings, c.id), b.settings.numbering) : c.title;
    return { id: c.id, title: shown || "Untitled", label, nodes: joinedChapter(c.scenes.map((s) => s.id), input.scenes) };
  });
  b.collectTargets(joined.map((c) => ({ id: c.id, nodes: c.nodes, title: chapters.find((x) => x.id === c.id)?.title ?? "" })));
  joined.forEach((c, i) => b.chapterAnchors.set(c.id, `chapter-${three(i + 1)}`));

  // Themes are a design of the book's own page: the advanced export, and the print and
  // eBook export once the book has a page of its own; never a submission.
  const themed = purpose === "print" || (purpose === "publish" && matter.bookPage === true);
  const look = purpose === "submission" ? { ...bookLook(matter, false), headingStyle: "standard" as const, dropCap: false } : bookLook(matter, themed);
  const openers = openersOf(manifest.document);
  const openerLook = openerLookOf(manifest.document);
  // The book's and each chapter's own columns (non-fiction; a submission keeps to one column).
  const bookCols = b.nonFiction && purpose !== "submission" ? readBookColumns(manifest.document) : null;
  const out: Chapter[] = joined.map((c, i) => {
    const { blocks, headings } = b.chapterBlocks(c.nodes, c.label, c.title, `chapter-${three(i + 1)}`, bookCols && chapterColumns(bookCols, c.id));
    const own = purpose === "submission" ? look : chapterLook(matter, c.id, themed, look);
    const opener = exportOpener(openers[c.id], openerLook, purpose === "submission");
    return { id: c.id, index: i + 1, title: c.title, anchor: `chapter-${three(i + 1)}`, leadPages: [], trailPages: [], blocks, ...(opener ? { opener } : {}), headings: headings.filter((h) => h.level <= Math.max(1, b.settings.contentsDepth)), look: input.greyscale ? greyLook(own) : own };
  });

  // Part and picture pages: kept by the advanced export, or always when a merge asked for it.
  const leads = purpose === "print" || (purpose === "publish" && matter.partsAlways === true);
  if (leads && out.length) {
    const byId = new Map(out.map((c) => [c.id, c]));
    const partCount = new Map<string, number>();
    const parts = [...matter.parts].sort((x, y) => chapterPos(out, x.beforeChapterId) - chapterPos(out, y.beforeChapterId));
    const numbered = new Map<string, string>();
    for (const p of parts) {
      const label = p.label.trim() || "Part";
      const n = (partCount.get(label) ?? 0) + 1;
      partCount.set(label, n);
      numbered.set(p.id, `${label} ${partNumberWord(n)}`);
    }
    for (const c of out) {
      const insertsHere = matter.inserts.filter((x) => x.beforeChapterId === c.id);
      const pic = (x: PictureInsert): PictureLead => ({ kind: "picture", picture: b.picture(x.path), insert: x });
      c.leadPages.push(...insertsHere.filter((x) => x.first).map(pic));
      for (const p of matter.parts.filter((x) => x.beforeChapterId === c.id)) {
        const label = p.label.trim() || "Part";
        const contents: string[] = [];
        if (p.contents) {
          const start = out.indexOf(c);
          const nextPart = matter.parts
            .filter((q) => q !== p && (q.label.trim() || "Part") === label)
            .map((q) => chapterPos(out, q.beforeChapterId))
            .filter((pos) => pos > start)
            .sort((x, y) => x - y)[0];
          for (const ch of out.slice(start, nextPart ?? out.length)) contents.push(ch.title);
        }
        c.leadPages.push({ kind: "part", heading: numbered.get(p.id) ?? label, title: p.title, epigraph: p.epigraph, epigraphSource: p.epigraphSource, contents });
      }
      c.leadPages.push(...insertsHere.filter((x) => !x.first).map(pic));
    }
    const last = out[out.length - 1];
    last.trailPages.push(...matter.inserts.filter((x) => !x.beforeChapterId || !byId.has(x.beforeChapterId)).map((x) => ({ kind: "picture" as const, picture: b.picture(x.path), insert: x })));
  }

  const wordCount = out.reduce((s, c) => s + countRunsWords(c.blocks), 0);
  const style = pageStyle(input);
  const front: MatterPage[] = [];
  const back: MatterPage[] = [];
  if (purpose !== "submission") {
    const page = (kind: MatterPageId): MatterPage | null => matterPage(kind, b, input, title, author, out);
    const custom = (side: "front" | "back") => matter.customPages.filter((c) => c.side === side && c.include);
    for (const [side, ids, list] of [["front", FRONT_PAGES, front], ["back", BACK_PAGES, back]] as const) {
      for (const item of orderSide(ids, custom(side))) {
        if ("builtIn" in item) {
          if (!matter.enabled[item.builtIn as MatterPageId]) continue;
          const p = page(item.builtIn as MatterPageId);
          if (p) list.push(p);
        } else {
          const c = item.custom;
          list.push({ id: c.id, kind: "custom", title: c.title, showTitle: c.showTitle, centered: c.centered, blocks: lightMarkupBlocks(c.text) });
        }
      }
    }
  }

  return {
    title,
    subtitle: str(manifest.subtitle).trim(),
    revaro: author,
    bookType: str(manifest.bookType) || "fiction",
    nonFiction: b.nonFiction,
    purpose,
    greyscale: input.greyscale === true,
    headingStyle: look.headingStyle,
    dropCap: look.dropCap,
    runningHead: matter.runningHead,
    front,
    back,
    chapters: out,
    style,
    fonts: [...b.fonts],
    cover: purpose === "submission" ? null : (input.cover ?? null),
    contentsDepth: b.settings.contentsDepth,
    wordCount,
    submission: matter.submission,
    sceneBreak: look.ornament.text,
    look: input.greyscale ? greyLook(look) : look,
    userFont: style.fontId === input.userFont?.id ? input.userFont : null,
    // The book's delivered typeface, letters' and messages' faces, and those that marks and styles name.
    deliveredFonts: [...new Set([...(isDeliveredFont(style.fontId) ? [style.fontId] : []), ...deliveredFontsUsed(out.flatMap((c) => c.blocks)), ...b.fonts, ...dropCapFaces(look, out)])]
      .map((id) => input.deliveredFonts?.get(id))
      .filter((f): f is ExportFont => !!f),
    styles: b.styles,
  };
}

/** The shipped faces the book's drop caps are set in. */
const dropCapFaces = (look: ChapterLook, chapters: Chapter[]) =>
  [look, ...chapters.map((c) => c.look)].flatMap((l) => (l.dropCap && isDeliveredFont(l.dropCapFont) ? [l.dropCapFont] : []));

const greyLook = (l: ChapterLook): ChapterLook => (l.accent ? { ...l, accent: toGrey(l.accent) } : l);

const chapterPos = (chapters: Chapter[], id: string) => {
  const i = chapters.findIndex((c) => c.id === id);
  return i < 0 ? chapters.length : i;
};

function countRunsWords(blocks: Block[]): number {
  let n = 0;
  const count = (runs: Run[]) => {
    const t = runs.filter((r) => r.note === undefined).map((r) => r.text).join(" ").trim();
    if (t) n += t.split(/\s+/).length;
  };
  for (const b of blocks) {
    if (b.kind === "paragraph" || b.kind === "heading") count(b.runs);
    else if (b.kind === "quote" || b.kind === "callout") n += countRunsWords(b.blocks);
    else if (b.kind === "list") for (const it of b.items) n += countRunsWords(it);
    else if (b.kind === "messages") for (const m of b.messages) count(m.runs);
    else if (b.kind === "letter") for (const l of b.lines) count(l.runs);
    else if (b.kind === "verse") for (const st of b.stanzas) for (const l of st.lines) count(l.runs);
  }
  return n;
}

/**
 * The publisher's logo on the title page, above the publisher's name: centred, at most 30 % of
 * the text's width, and narrower for a tall logo so it stays about an inch high on a usual page.
 */
function logoBlock(logo: Picture, publisher: string): Block {
  const ratio = logo.width && logo.height ? logo.width / logo.height : 1;
  // Said by what it is to a reader who can't see it: the publisher's name.
  const alt = publisher || "Publisher's logo";
  return { kind: "image", picture: logo, caption: "", number: "", fullPage: false, align: "center", share: Math.min(0.3, 0.2 * ratio), alt };
}

function matterPage(kind: MatterPageId, b: BookBuilder, input: ExportInput, title: string, author: string, chapters: Chapter[]): MatterPage | null {
  const { matter, manifest } = input;
  const base = { id: kind, kind, title: PAGE_TITLES[kind], showTitle: true, centered: false };
  const para = (text: string, extra: Partial<Run> = {}): Block => ({ kind: "paragraph", runs: [{ text, ...extra }], indent: false });
  switch (kind) {
    case "titlePage": {
      const blocks: Block[] = [];
      if (str(manifest.subtitle).trim()) blocks.push(para(str(manifest.subtitle).trim(), { italic: true }));
      if (author) blocks.push(para(author));
      const logo = matter.logoPath ? b.picture(matter.logoPath) : null;
      if (logo) blocks.push(logoBlock(logo, matter.publisher.trim()));
      if (matter.publisher.trim()) blocks.push(para(matter.publisher.trim()));
      return { ...base, title, showTitle: true, centered: true, blocks, picture: matter.titleImagePath ? b.picture(matter.titleImagePath) : undefined };
    }
    case "copyright": {
      const text = matter.copyrightText.trim() ? plainParagraphs(matter.copyrightText) : defaultCopyright(str(manifest.bookType) || "fiction", author, matter.illustrator.trim(), input.year).map((t) => para(t));
      return { ...base, showTitle: false, blocks: text };
    }
    case "otherBooks":
      return { ...base, title: otherBooksHeading(matter, author), centered: true, blocks: matter.otherBooksList.split(/\n/).map((l) => l.trim()).filter(Boolean).map((l) => para(l, { italic: true })) };
    case "dedication":
      return matter.dedicationText.trim() ? { ...base, showTitle: false, centered: true, blocks: plainParagraphs(matter.dedicationText).map((p) => ({ ...p, runs: (p as { runs: Run[] }).runs.map((r) => ({ ...r, italic: true })) })) as Block[] } : null;
    case "epigraph": {
      if (!matter.epigraphText.trim()) return null;
      const blocks = plainParagraphs(matter.epigraphText).map((p) => ({ ...p, runs: (p as { runs: Run[] }).runs.map((r) => ({ ...r, italic: true })) })) as Block[];
      if (matter.epigraphSource.trim()) blocks.push({ kind: "paragraph", runs: [{ text: "— " + matter.epigraphSource.trim() }], indent: false, align: "right" });
      return { ...base, showTitle: false, centered: true, blocks };
    }
    case "contents":
      return chapters.length ? { ...base, blocks: [] } : null;
    case "listOfFigures":
    case "listOfTables": {
      const list = kind === "listOfFigures" ? b.figures : b.tables;
      const word = kind === "listOfFigures" ? "Figure" : "Table";
      if (!list.length) return null;
      return { ...base, blocks: list.map((f) => ({ kind: "paragraph", runs: [{ text: `${word} ${f.number}. ${f.caption}`, link: "#" + f.anchor }], indent: false })) };
    }
    case "map":
    case "backMap": {
      const m = kind === "map" ? matter.map : matter.backMap;
      if (!m.path) return null;
      return { ...base, title: m.label.trim() || "Map", showTitle: !!m.label.trim(), centered: true, blocks: m.caption.trim() ? [para(m.caption.trim(), { italic: true })] : [], picture: b.picture(m.path) };
    }
    case "glossary": {
      const entries = glossaryEntries(b.settings.glossary);
      if (!entries.length) return null;
      return {
        ...base,
        blocks: entries.map((e) => ({
          kind: "paragraph",
          runs: [{ text: e.term, bold: true }, ...(e.expansion.trim() ? [{ text: ` (${e.expansion.trim()})` }] : []), ...(e.definition.trim() ? [{ text: ": " + e.definition.trim() }] : [])],
          indent: false,
        })),
      };
    }
    case "references": {
      const cited = sortReferences([...b.cited].map((id) => b.sources.get(id)).filter((s): s is Source => !!s));
      if (!cited.length) return null;
      return { ...base, title: referencesHeading(b.settings.citationStyle), blocks: cited.map((s) => ({ kind: "paragraph", runs: [{ text: formatReference(s, b.settings.citationStyle) }], indent: false })) };
    }
    case "index": {
      if (!b.index.size) return null;
      const terms = [...b.index.keys()].sort((x, y) => x.toLowerCase().localeCompare(y.toLowerCase()));
      return {
        ...base,
        blocks: terms.map((t) => {
          const refs = b.index.get(t)!;
          const runs: Run[] = [{ text: t }];
          refs.forEach((r, i) => {
            const prefix = r.sub ? r.sub + ": " : "";
            runs.push({ text: i === 0 ? ", " : "; " }, { text: prefix + (r.chapter || "Untitled"), link: "#" + r.anchor, locator: { anchor: r.anchor, prefix } });
          });
          return { kind: "paragraph", runs, indent: false };
        }),
      };
    }
    case "aboutRevaro":
      return matter.aboutText.trim() ? { ...base, blocks: plainParagraphs(matter.aboutText) } : null;
  }
  return null;
}
