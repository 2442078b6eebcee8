// Turns the HTML of a converted document (Word through Mammoth, Markdown through
// marked) into chapters of scene documents. Nothing here touches the book: the
// pictures are left as references to be stored once the book exists.
import type { DocNode } from "../../bridge/commands";
import { newUuid } from "../../shared/ids";
import { htmlListNumbering, numberingAttrs } from "../../document/listNumbering";
import { readAttr } from "../../document/attrValues";
import { atOnce } from "../../shared/yieldToPage";

/** Which schema the scenes are written for: fiction keeps only bold and italic. */
export type Flavor = "fiction" | "nonfiction";

export interface DraftChapter {
  /** Empty: named "Chapter" and its number later. */
  title: string;
  /** Each scene as its list of top-level blocks. */
  scenes: DocNode[][];
  /** The chapter holding what comes before the first chapter break. */
  implicit?: boolean;
}

/** A picture node whose `path` is filled in once its bytes are stored. */
export interface PictureRef {
  node: DocNode;
  src: string;
}

export interface WalkResult {
  chapters: DraftChapter[];
  pictures: PictureRef[];
  /** Pictures left out because `accept` refused them. */
  skipped: number;
}

type Mark = { type: string; attrs?: Record<string, unknown> };

const SPACE_RUN = /[ \t\n\f\r]+/g;
const collapse = (s: string) => s.replace(SPACE_RUN, " ");

const BLOCK_TAGS = new Set([
  "p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "table", "thead", "tbody", "tfoot", "tr", "td", "th",
  "blockquote", "pre", "hr", "div", "section", "article", "figure", "figcaption", "header", "footer", "main", "aside",
  "nav", "dl", "dt", "dd", "address", "details", "summary", "caption",
]);
const SKIPPED_TAGS = new Set(["script", "style", "template", "noscript", "iframe", "object", "embed", "head", "title"]);

const tagOf = (n: Node) => (n.nodeType === 1 ? (n as Element).localName.toLowerCase() : "");
const isBlock = (n: Node) => BLOCK_TAGS.has(tagOf(n));

export const emptyParagraph = (): DocNode => ({ type: "paragraph" });

export function isEmptyParagraph(node: DocNode): boolean {
  return node.type === "paragraph" && !(node.content ?? []).length;
}

/** A heading-like caption: "Figure", "Fig", "Fig." or "Table", a number, a separator. */
const CAPTION = /^(figure|fig\.?|table)(?![\p{L}])\s*(\d+(?:[.\-–]\d+)*[a-z]?)?\s*[:.\-–—]?\s*/iu;

interface CaptionInfo {
  kind: "figure" | "table";
  text: string;
}

/**
 * Reads a paragraph as a caption. A paragraph in the "Caption" style is one
 * whatever it says; any other needs the word and a number, so that ordinary
 * prose such as "Table manners…" is never taken for one. The word and number
 * are dropped, since the book numbers its figures and tables itself.
 */
export function captionOf(text: string, styled: boolean): CaptionInfo | null {
  const t = collapse(text).trim();
  if (!t) return null;
  const m = CAPTION.exec(t);
  if (!m) return styled ? { kind: "figure", text: t } : null;
  if (!styled && !m[2]) return null;
  const rest = t.slice(m[0].length).trim();
  return { kind: m[1].toLowerCase() === "table" ? "table" : "figure", text: rest || t };
}

/** Plain text of an element, with blocks and line breaks read as spaces. */
export function blockText(el: Node): string {
  const parts: string[] = [];
  const visit = (n: Node) => {
    if (n.nodeType === 3) {
      parts.push(n.nodeValue ?? "");
      return;
    }
    if (n.nodeType !== 1 || SKIPPED_TAGS.has(tagOf(n))) return;
    const block = isBlock(n) || tagOf(n) === "br";
    if (block) parts.push(" ");
    n.childNodes.forEach(visit);
    if (block) parts.push(" ");
  };
  visit(el);
  return collapse(parts.join("")).trim();
}

function sameMarks(a: Mark[] | undefined, b: Mark[] | undefined): boolean {
  return JSON.stringify(a ?? []) === JSON.stringify(b ?? []);
}

/** Links are kept only where following them can do no harm. */
function safeHref(href: string | null): string | null {
  if (!href) return null;
  const h = href.trim();
  return /^(https?:|mailto:)/i.test(h) ? h : null;
}

/**
 * Gathers inline content into paragraphs, splitting at line breaks. A picture amid a line's
 * words (there are no pictures in a line) follows the line, which stays whole.
 */
class InlineRun {
  private pieces: DocNode[] = [];
  private current: DocNode[] = [];
  private held: DocNode[] = [];

  text(text: string, marks: Mark[]) {
    if (!text) return;
    const last = this.current[this.current.length - 1];
    if (last && last.type === "text") {
      if (last.text!.endsWith(" ") && text.startsWith(" ")) text = text.slice(1);
      if (!text) return;
      if (sameMarks(last.marks, marks)) {
        last.text += text;
        return;
      }
    } else if (!last && text.startsWith(" ")) {
      text = text.slice(1);
      if (!text) return;
    }
    const node: DocNode = { type: "text", text };
    if (marks.length) node.marks = marks.map((m) => ({ ...m }));
    this.current.push(node);
  }

  atom(node: DocNode) {
    this.current.push(node);
  }

  lineBreak() {
    this.flush();
  }

  block(node: DocNode | null) {
    if (node) this.held.push(node);
  }

  private flush() {
    const nodes = this.current;
    this.current = [];
    const last = nodes[nodes.length - 1];
    if (last && last.type === "text") {
      last.text = last.text!.replace(/ +$/, "");
      if (!last.text) nodes.pop();
    }
    if (nodes.length) this.pieces.push({ type: "paragraph", content: nodes });
    this.pieces.push(...this.held);
    this.held = [];
  }

  finish(): DocNode[] {
    this.flush();
    return this.pieces;
  }
}

export interface WalkOptions {
  flavor: Flavor;
  /** Footnote texts by the id their reference points at ("footnote-1"). */
  notes?: Map<string, string>;
  /** Whether a picture's `src` names bytes the book can keep. */
  accept?: (src: string) => boolean;
}

class Walker {
  readonly pictures: PictureRef[] = [];
  skipped = 0;
  readonly captions = new WeakMap<DocNode, CaptionInfo>();
  constructor(private readonly opts: WalkOptions) {}

  private get fiction() {
    return this.opts.flavor === "fiction";
  }

  /** The picture's node, or null when its picture cannot be kept (counted in `skipped`). */
  picture(img: Element): DocNode | null {
    const src = img.getAttribute("src") ?? "";
    if (this.opts.accept && !this.opts.accept(src)) {
      this.skipped++;
      return null;
    }
    const alt = collapse(img.getAttribute("alt") ?? "").trim();
    // Its width on the page it came from, in pixels (a Word picture's own size).
    const width = Number.parseInt(img.getAttribute("data-width") ?? "", 10);
    const node: DocNode = this.fiction
      ? { type: "imagePage", attrs: { path: null } }
      : { type: "manuscriptImage", attrs: { path: null, ...(alt ? { alt } : {}), ...(width > 0 && width <= 20_000 ? { width } : {}) } };
    this.pictures.push({ node, src });
    return node;
  }

  private markFor(el: Element): Mark | null | "code" {
    switch (tagOf(el)) {
      case "strong":
      case "b":
        return { type: "bold" };
      case "em":
      case "i":
        return { type: "italic" };
    }
    if (this.fiction) return null;
    switch (tagOf(el)) {
      case "u":
      case "ins":
        return { type: "underline" };
      case "s":
      case "del":
      case "strike":
        return { type: "strike" };
      case "sup":
        return { type: "superscript" };
      case "sub":
        return { type: "subscript" };
      case "code":
      case "kbd":
      case "samp":
        return "code";
      case "a": {
        const href = safeHref(el.getAttribute("href"));
        return href ? { type: "link", attrs: { href } } : null;
      }
    }
    return null;
  }

  private withMark(marks: Mark[], mark: Mark | "code"): Mark[] {
    if (mark === "code") return [...marks.filter((m) => m.type !== "bold" && m.type !== "italic" && m.type !== "code"), { type: "code" }];
    // Bold and italic cannot sit on code; superscript and subscript exclude each other.
    if ((mark.type === "bold" || mark.type === "italic") && marks.some((m) => m.type === "code")) return marks;
    const clash = mark.type === "superscript" ? "subscript" : mark.type === "subscript" ? "superscript" : "";
    return [...marks.filter((m) => m.type !== mark.type && m.type !== clash), mark];
  }

  private noteRef(el: Element): string | null {
    if (tagOf(el) !== "a") return null;
    const href = el.getAttribute("href") ?? "";
    const m = /^#((?:footnote|endnote)-.+)$/.exec(href);
    return m ? m[1] : null;
  }

  inline(node: Node, marks: Mark[], run: InlineRun) {
    if (node.nodeType === 3) {
      run.text(collapse(node.nodeValue ?? ""), marks);
      return;
    }
    if (node.nodeType !== 1) return;
    const el = node as Element;
    const tag = tagOf(el);
    if (SKIPPED_TAGS.has(tag)) return;
    if (tag === "br") return run.lineBreak();
    if (tag === "img") return run.block(this.picture(el));
    const ref = this.noteRef(el);
    if (ref !== null) {
      // Fiction has no footnotes; the notes' text is kept at the end instead.
      if (!this.fiction) run.atom({ type: "footnote", attrs: { text: this.opts.notes?.get(ref) ?? "" } });
      return;
    }
    const mark = this.markFor(el);
    const inner = mark ? this.withMark(marks, mark) : marks;
    el.childNodes.forEach((c) => this.inline(c, inner, run));
  }

  /** A paragraph-like element: its paragraphs and, split out of them, its pictures. */
  paragraphs(el: Element): DocNode[] {
    const run = new InlineRun();
    el.childNodes.forEach((c) => this.inline(c, [], run));
    const blocks = run.finish();
    if (tagOf(el) === "p") {
      const info = captionOf(el.textContent ?? "", el.classList.contains("caption"));
      const paras = blocks.filter((b) => b.type === "paragraph");
      if (info && paras.length === 1) this.captions.set(paras[0], info);
    }
    return blocks;
  }

  /** Blocks of an element whose children may mix inline content and blocks. */
  container(parent: Node): DocNode[] {
    return this.nodes(Array.from(parent.childNodes));
  }

  nodes(list: Node[]): DocNode[] {
    const out: DocNode[] = [];
    let run: InlineRun | null = null;
    const flush = () => {
      if (run) out.push(...run.finish());
      run = null;
    };
    list.forEach((c) => {
      if (isBlock(c)) {
        flush();
        out.push(...this.block(c as Element));
      } else {
        run ??= new InlineRun();
        this.inline(c, [], run);
      }
    });
    flush();
    return out;
  }

  /** One top-level or nested block element. */
  block(el: Element): DocNode[] {
    const tag = tagOf(el);
    if (this.fiction) {
      if (tag === "p") return this.paragraphs(el);
      // Anything else with text becomes one plain paragraph; its pictures follow it.
      const out: DocNode[] = [];
      const text = blockText(el);
      if (text) out.push({ type: "paragraph", content: [{ type: "text", text }] });
      el.querySelectorAll("img").forEach((img) => {
        const pic = this.picture(img);
        if (pic) out.push(pic);
      });
      return out;
    }
    switch (tag) {
      case "p":
      case "dt":
      case "dd":
      case "summary":
      case "figcaption":
      case "caption":
      case "address":
        return this.paragraphs(el);
      case "h1":
      case "h2":
      case "h3":
      case "h4":
      case "h5":
      case "h6":
        return this.heading(el, Number(tag.slice(1)));
      case "ul":
      case "ol":
        return this.list(el);
      case "table":
        return this.table(el);
      case "blockquote": {
        const content = this.container(el);
        return content.length ? [{ type: "blockquote", content }] : [];
      }
      case "pre": {
        const text = (el.textContent ?? "").replace(/\r\n?/g, "\n").replace(/\n$/, "");
        return [text ? { type: "codeBlock", content: [{ type: "text", text }] } : { type: "codeBlock" }];
      }
      case "hr":
        return [{ type: "horizontalRule" }];
      case "img": {
        const pic = this.picture(el);
        return pic ? [pic] : [];
      }
      default:
        // Containers, and list or table parts found outside their list or table: their contents.
        return this.container(el);
    }
  }

  private heading(el: Element, level: number): DocNode[] {
    const pieces = this.paragraphs(el);
    const out: DocNode[] = [];
    let first = true;
    for (const p of pieces) {
      if (p.type === "paragraph" && first) {
        const attrs: Record<string, unknown> = { level };
        if (level >= 2) attrs.sectionId = newUuid();
        out.push({ type: "heading", attrs, content: p.content });
        first = false;
      } else {
        out.push(p);
      }
    }
    return out;
  }

  private list(el: Element): DocNode[] {
    const items: DocNode[] = [];
    el.childNodes.forEach((c) => {
      if (tagOf(c) !== "li") {
        if (c.nodeType === 1 || (c.nodeValue ?? "").trim()) {
          const stray = isBlock(c) ? this.block(c as Element) : this.nodes([c]);
          if (stray.length) items.push(this.listItem(stray));
        }
        return;
      }
      items.push(this.listItem(this.container(c)));
    });
    if (!items.length) return [];
    const node: DocNode = { type: tagOf(el) === "ol" ? "orderedList" : "bulletList", content: items };
    if (node.type === "orderedList") {
      // Read by the one rule for a list's start, as every other stored value is.
      const start = readAttr("orderedList", "start", Number.parseInt(el.getAttribute("start") ?? "1", 10));
      if (typeof start === "number" && start !== 1) node.attrs = { start };
      // It goes on counting from an earlier list of the same numbering.
      if (el.getAttribute("data-continued") === "true") node.attrs = { ...node.attrs, continued: true };
      const counts = htmlListNumbering(el);
      const stored = Object.entries(numberingAttrs(counts)).filter(([, v]) => v !== null);
      if (stored.length) node.attrs = { ...node.attrs, ...Object.fromEntries(stored) };
    }
    return [node];
  }

  private listItem(content: DocNode[]): DocNode {
    if (!content.length || content[0].type !== "paragraph") content.unshift(emptyParagraph());
    return { type: "listItem", content };
  }

  private table(el: Element): DocNode[] {
    const rows: DocNode[] = [];
    const addRow = (tr: Element) => {
      const cells: DocNode[] = [];
      tr.childNodes.forEach((c) => {
        const t = tagOf(c);
        if (t !== "td" && t !== "th") return;
        const cell = c as Element;
        const content = this.container(cell);
        const node: DocNode = { type: t === "th" ? "tableHeader" : "tableCell", content: content.length ? content : [emptyParagraph()] };
        const attrs: Record<string, unknown> = {};
        for (const key of ["colspan", "rowspan"]) {
          const n = Number.parseInt(cell.getAttribute(key) ?? "1", 10);
          if (Number.isFinite(n) && n > 1) attrs[key] = Math.min(n, 1000);
        }
        if (Object.keys(attrs).length) node.attrs = attrs;
        cells.push(node);
      });
      if (cells.length) rows.push({ type: "tableRow", content: cells });
    };
    el.childNodes.forEach((c) => {
      const t = tagOf(c);
      if (t === "tr") addRow(c as Element);
      else if (t === "thead" || t === "tbody" || t === "tfoot")
        c.childNodes.forEach((r) => {
          if (tagOf(r) === "tr") addRow(r as Element);
        });
    });
    return rows.length ? [{ type: "table", content: rows }] : [];
  }
}

function isPicture(node: DocNode) {
  return node.type === "imagePage" || node.type === "manuscriptImage";
}

/**
 * Puts each caption paragraph on the picture (or, for "Table", the table) right
 * before it, else right after it, when that has no caption yet, and drops the
 * paragraph. A caption with nothing to attach to stays as text.
 */
export function attachCaptions(blocks: DocNode[], captions: WeakMap<DocNode, CaptionInfo>): DocNode[] {
  const dropped = new Set<DocNode>();
  const fits = (node: DocNode | undefined, info: CaptionInfo) =>
    !!node &&
    !dropped.has(node) &&
    !captions.has(node) &&
    (info.kind === "table" ? node.type === "table" : isPicture(node)) &&
    !node.attrs?.caption;
  blocks.forEach((block, i) => {
    const info = captions.get(block);
    if (!info) return;
    const target = fits(blocks[i - 1], info) ? blocks[i - 1] : fits(blocks[i + 1], info) ? blocks[i + 1] : null;
    if (!target) return;
    target.attrs = { ...(target.attrs ?? {}), caption: info.text };
    if (target.type !== "imagePage") target.attrs.refId = newUuid();
    dropped.add(block);
  });
  return blocks.filter((b) => !dropped.has(b));
}

const isSceneMarker = (el: Element) => {
  const t = (el.textContent ?? "").trim();
  return (t === "***" || t === "###") && !el.querySelector("img");
};

/**
 * Pulls the notes list that Mammoth puts at the end ("footnote-1", "endnote-1")
 * out of the document and returns the notes' texts.
 */
export function takeNotes(body: Element): Map<string, string> {
  const notes = new Map<string, string>();
  body.querySelectorAll("ol").forEach((ol) => {
    const items = Array.from(ol.children).filter((c) => tagOf(c) === "li");
    if (!items.length || !items.every((li) => /^(footnote|endnote)-/.test(li.id))) return;
    for (const li of items) {
      li.querySelectorAll('a[href^="#footnote-ref-"], a[href^="#endnote-ref-"]').forEach((a) => a.remove());
      notes.set(li.id, blockText(li));
    }
    ol.remove();
  });
  return notes;
}

/** Walks the top-level elements of the document body into chapters and scenes. */
export function walkDocument(
  body: Element,
  flavor: Flavor,
  accept?: (src: string) => boolean,
  markdown = false,
  /** `title`: the book's title; a Title paragraph that reads as it is left out. */
  options: { title?: string } = {},
): WalkResult {
  return atOnce(walkDocumentSteps(body, flavor, accept, markdown, options));
}

/** `walkDocument` as steps, one after each top-level element, for a caller that gives the page turns between them. */
export function* walkDocumentSteps(
  body: Element,
  flavor: Flavor,
  accept?: (src: string) => boolean,
  markdown = false,
  options: { title?: string } = {},
): Generator<void, WalkResult, void> {
  const notes = takeNotes(body);
  const walker = new Walker({ flavor, notes, accept });
  const chapters: DraftChapter[] = [{ title: "Untitled", scenes: [[]], implicit: true }];
  let chapter = chapters[0];
  let scene = chapter.scenes[0];
  const newScene = () => {
    scene = [];
    chapter.scenes.push(scene);
  };

  const step = (n: ChildNode) => {
    const tag = tagOf(n);
    if (n.nodeType === 3) {
      if ((n.nodeValue ?? "").trim()) scene.push(...walker.nodes([n]));
      return;
    }
    if (n.nodeType !== 1 || SKIPPED_TAGS.has(tag)) return;
    const el = n as Element;
    const title = options.title?.trim();
    if (tag === "p" && title && el.classList.contains("doc-title") && blockText(el) === title) {
      options = {};
      return;
    }
    if (tag === "h1") {
      chapter = { title: blockText(el), scenes: [[]] };
      chapters.push(chapter);
      scene = chapter.scenes[0];
      return;
    }
    // Markdown reads a line "###" as an empty heading; it means the same as in Word.
    const emptyH3 = markdown && tag === "h3" && !blockText(el) && !el.querySelector("img");
    if ((tag === "p" && isSceneMarker(el)) || emptyH3 || (tag === "hr" && flavor === "fiction")) {
      if (flavor === "fiction") newScene();
      else scene.push({ type: "horizontalRule" });
      return;
    }
    scene.push(...walker.block(el));
  };
  for (const n of Array.from(body.childNodes)) {
    step(n);
    yield;
  }

  if (flavor === "fiction" && notes.size) {
    for (const text of notes.values())
      if (text) scene.push({ type: "paragraph", content: [{ type: "text", text }] });
  }
  for (const ch of chapters) ch.scenes = ch.scenes.map((s) => attachCaptions(s, walker.captions));
  return { chapters, pictures: walker.pictures, skipped: walker.skipped };
}

/** Whether a scene has anything in it besides empty paragraphs. */
export function hasContent(blocks: DocNode[]): boolean {
  return blocks.some((b) => !isEmptyParagraph(b));
}

/**
 * Drops scenes without content; a chapter left empty keeps one empty scene; the
 * part before the first chapter break goes when it is empty and chapters follow;
 * no chapter at all gives one chapter "Untitled". Empty titles get "Chapter N".
 */
export function tidyChapters(chapters: DraftChapter[]): DraftChapter[] {
  let out = chapters
    .map((ch) => ({ ...ch, scenes: ch.scenes.filter(hasContent) }))
    .filter((ch) => !(ch.implicit && !ch.scenes.length && chapters.length > 1));
  if (!out.length) out = [{ title: "Untitled", scenes: [] }];
  return out.map((ch, i) => ({
    title: ch.title || `Chapter ${i + 1}`,
    scenes: ch.scenes.length ? ch.scenes : [[emptyParagraph()]],
  }));
}
