// Reading an edited Word file for comparison: the main document's paragraphs (their text as the
// reader sees it once tracked changes are taken, their style and who changed them), and the
// comments with their replies. The XML goes through the platform's parser as data only: nothing
// of it is ever put on a page.
import { zipEntryPath } from "../../../shared/zipLimits";
import { readOutsideZip } from "../../../shared/outsideZip";
import type { ZipReader } from "../../../shared/zipReader";
import { WORD_LABEL_STYLE } from "../../../shared/wordLabels";
import { pacer } from "../../../shared/yieldToPage";
import { texOfOmml } from "./ommlTex";
import { TOO_LONG } from "./align";

export const NOT_WORD = "That doesn't look like a Word document.";
export const TOO_LARGE = "This Word document is too large to compare (more than 256 MB unpacked, or too many parts).";
const REFUSALS = {
  unreadable: NOT_WORD,
  reasonless: true,
  tooLarge: TOO_LARGE,
  badName: "This Word document can't be read: it names a part outside itself.",
  // More paragraphs or text than a comparison could ever line up.
  tooLong: TOO_LONG,
};

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const W14 = "http://schemas.microsoft.com/office/word/2010/wordml";
const W15 = "http://schemas.microsoft.com/office/word/2012/wordml";
const M = "http://schemas.openxmlformats.org/officeDocument/2006/math";
const MC = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const REL = "http://schemas.openxmlformats.org/package/2006/relationships";

/** A comment anchored in a paragraph: its id and the words it covers. */
export interface Anchor {
  id: string;
  words: string;
}

export interface WordParagraph {
  text: string;
  style: string;
  /** Everyone whose tracked insertion or deletion touches the paragraph, first seen first. */
  authors: string[];
  anchors: Anchor[];
  /** Each formula's TeX read back from its Word maths, in order (null: it can't be read). */
  formulas: (string | null)[];
  /** Each formula's characters as written, in order: a formula a program could not set is its TeX written out. */
  formulaTexts?: string[];
  /** Whether it stands in a table's cell. */
  inTable?: boolean;
  /** How many pictures it holds (a figure of the book is a picture of its own in Word). */
  pictures?: number;
  /** It is a drop cap: its word's first letter, framed, in a paragraph of its own. */
  dropCap?: boolean;
}

export interface WordComment {
  id: string;
  author: string;
  date: string;
  text: string;
  parent: string | null;
  done: boolean;
}

export interface WordFile {
  paragraphs: WordParagraph[];
  comments: WordComment[];
}

const DOCTYPE = /<!DOCTYPE/i;

function parseXml(text: string): Document {
  // Word never writes a document type; one can declare entities that swell without end.
  if (DOCTYPE.test(text)) throw NOT_WORD;
  const doc = new DOMParser().parseFromString(text, "application/xml");
  if (doc.getElementsByTagName("parsererror").length) throw NOT_WORD;
  return doc;
}

const wAttr = (el: Element, name: string) => el.getAttributeNS(W, name) ?? el.getAttribute("w:" + name) ?? "";

/** The part a relationship of this type points at, resolved from the folder of the part that owns it. */
function relTarget(rels: Document | null, kind: string, base: string): string | null {
  if (!rels) return null;
  for (const r of Array.from(rels.getElementsByTagNameNS(REL, "Relationship"))) {
    const type = r.getAttribute("Type") ?? "";
    if (!type.endsWith("/" + kind) || r.getAttribute("TargetMode") === "External") continue;
    return zipEntryPath(base, r.getAttribute("Target") ?? "");
  }
  return null;
}

interface Walk {
  text: string;
  /** Fields open here: their instruction so far, and whether their shown result has begun. */
  fields?: { instr: string; result: boolean }[];
  authors: string[];
  open: Map<string, number>;
  anchors: Map<string, Anchor>;
  formulas: (string | null)[];
  formulaTexts: string[];
}

function addAuthor(w: Walk, el: Element) {
  const a = wAttr(el, "author").trim();
  if (a && !w.authors.includes(a)) w.authors.push(a);
}

function child(el: Element | undefined | null, name: string): Element | undefined {
  for (let c = el?.firstElementChild; c; c = c.nextElementSibling) if (c.namespaceURI === W && c.localName === name) return c;
  return undefined;
}
const isLabel = (r: Element) => {
  const style = child(child(r, "rPr"), "rStyle");
  return !!style && wAttr(style, "val").toLowerCase() === WORD_LABEL_STYLE.toLowerCase();
};

/** A field showing a page number: what it shows is the layout's, not the author's words. */
const PAGE_FIELD = /^\s*(PAGEREF|PAGE|NUMPAGES|SECTIONPAGES)\b/i;
const inPageNumber = (w: Walk) => !!w.fields?.some((f) => f.result && PAGE_FIELD.test(f.instr));

/** The characters of Word maths' runs, in order. */
function mathText(el: Element): string {
  let t = "";
  for (const r of Array.from(el.getElementsByTagNameNS(M, "t"))) t += r.textContent ?? "";
  return t;
}

/** The text of a paragraph's content, tracked deletions left out. */
function walkRuns(node: Element, w: Walk) {
  // Walked by sibling links: a list of the children per element is garbage on a long file.
  for (let child = node.firstElementChild; child; child = child.nextElementSibling) {
    const ns = child.namespaceURI;
    const name = child.localName;
    if (ns === M && (name === "oMath" || name === "oMathPara")) {
      w.text += "∎";
      w.formulas.push(texOfOmml(child));
      w.formulaTexts.push(mathText(child));
      continue;
    }
    if (ns === MC && name === "AlternateContent") {
      // One rendering is enough; the choice comes first.
      const choice = Array.from(child.children).find((c) => c.localName === "Choice") ?? Array.from(child.children).find((c) => c.localName === "Fallback");
      if (choice) walkRuns(choice, w);
      continue;
    }
    if (ns !== W) {
      walkRuns(child, w);
      continue;
    }
    switch (name) {
      case "p":
        // A paragraph inside a text box is a paragraph of its own.
        continue;
      case "del":
      case "moveFrom":
        addAuthor(w, child);
        continue;
      case "ins":
      case "moveTo":
        addAuthor(w, child);
        walkRuns(child, w);
        continue;
      case "r":
        // Words the export added around the book's own are not the book's.
        if (!isLabel(child)) walkRuns(child, w);
        continue;
      case "t":
        if (!inPageNumber(w)) w.text += child.textContent ?? "";
        continue;
      case "fldChar": {
        const kind = wAttr(child, "fldCharType");
        w.fields ??= [];
        if (kind === "begin") w.fields.push({ instr: "", result: false });
        else if (kind === "separate" && w.fields.length) w.fields[w.fields.length - 1].result = true;
        else if (kind === "end") w.fields.pop();
        continue;
      }
      case "instrText":
        if (w.fields?.length) w.fields[w.fields.length - 1].instr += child.textContent ?? "";
        continue;
      case "fldSimple":
        if (!PAGE_FIELD.test(wAttr(child, "instr"))) walkRuns(child, w);
        continue;
      case "tab":
      case "br":
      case "cr":
      case "ptab":
        w.text += " ";
        continue;
      case "noBreakHyphen":
        w.text += "-";
        continue;
      case "commentRangeStart":
        w.open.set(wAttr(child, "id"), w.text.length);
        continue;
      case "commentRangeEnd": {
        const id = wAttr(child, "id");
        const start = w.open.get(id);
        if (start !== undefined) {
          w.anchors.set(id, { id, words: w.text.slice(start) });
          w.open.delete(id);
        }
        continue;
      }
      case "commentReference": {
        const id = wAttr(child, "id");
        if (!w.anchors.has(id)) {
          const start = w.open.get(id);
          w.anchors.set(id, { id, words: start !== undefined ? w.text.slice(start) : "" });
          w.open.delete(id);
        }
        continue;
      }
      case "delText":
      case "pPr":
      case "rPr":
      case "footnoteReference":
      case "endnoteReference":
        continue;
      default:
        walkRuns(child, w);
    }
  }
}

/** Whether an element stands inside one of this name, below `top`. */
function within(el: Element, ns: string, name: string, top: Element | null = null): boolean {
  for (let e = el.parentElement; e && e !== top; e = e.parentElement) if (e.namespaceURI === ns && e.localName === name) return true;
  return false;
}
const inCell = (p: Element) => within(p, W, "tc");

/** Pictures in a paragraph: drawings, else older pictures; a fallback rendering of one is not another. */
function picturesIn(p: Element): number {
  const count = (name: string) => Array.from(p.getElementsByTagNameNS(W, name)).filter((el) => !within(el, MC, "Fallback", p)).length;
  return count("drawing") || count("pict");
}

function paragraphOf(p: Element): WordParagraph {
  const w: Walk = { text: "", authors: [], open: new Map(), anchors: new Map(), formulas: [], formulaTexts: [] };
  const pPr = child(p, "pPr");
  const styleEl = child(pPr, "pStyle");
  // A deleted paragraph mark is a deletion too.
  for (let c = child(pPr, "rPr")?.firstElementChild; c; c = c.nextElementSibling) if (c.namespaceURI === W && (c.localName === "del" || c.localName === "ins")) addAuthor(w, c);
  walkRuns(p, w);
  // Ranges still open at the end of the paragraph cover the rest of it.
  for (const [id, start] of w.open) if (!w.anchors.has(id)) w.anchors.set(id, { id, words: w.text.slice(start) });
  const frame = child(pPr, "framePr");
  const dropCap = !!frame && /^(drop|margin)$/.test(wAttr(frame, "dropCap"));
  return {
    ...(dropCap ? { dropCap } : {}),
    text: w.text,
    style: styleEl ? wAttr(styleEl, "val") : "",
    authors: w.authors,
    anchors: [...w.anchors.values()],
    formulas: w.formulas,
    formulaTexts: w.formulaTexts,
    inTable: inCell(p),
    pictures: picturesIn(p),
  };
}

function commentText(c: Element): string {
  return Array.from(c.getElementsByTagNameNS(W, "p"))
    .map((p) => {
      const w: Walk = { text: "", authors: [], open: new Map(), anchors: new Map(), formulas: [], formulaTexts: [] };
      walkRuns(p, w);
      return w.text;
    })
    .join("\n")
    .trim();
}

const CHUNK_CHARS = 10_000;
const UNCUT = "uncut";

/**
 * The main document's body cut between top-level elements into pieces, each wrapped in the
 * document's own root and body tags, so the parser never holds the page up for long on a long
 * file; yields them one by one. Throws UNCUT when the text can't be cut safely: the caller then
 * parses it whole.
 */
export function* bodyPieces(xml: string): Generator<string, void, void> {
  const root = /<(?!\?|!)([\w.-]+:)?document\b[^>]*>/.exec(xml);
  if (!root) throw UNCUT;
  const prefix = root[1] ?? "";
  const bodyOpen = new RegExp(`<${prefix.replace(/[.]/g, "\\.")}body\\b[^>]*>`).exec(xml.slice(root.index));
  if (!bodyOpen) throw UNCUT;
  const start = root.index + bodyOpen.index + bodyOpen[0].length;
  const end = xml.lastIndexOf(`</${prefix}body>`);
  if (end < start) throw UNCUT;
  const head = `${root[0]}${bodyOpen[0]}`;
  const tail = `</${prefix}body></${prefix}document>`;
  const tag = /<!--[\s\S]*?-->|<!\[CDATA\[[\s\S]*?\]\]>|<\?[\s\S]*?\?>|<(\/?)[^>]*?(\/?)>/g;
  tag.lastIndex = start;
  let depth = 0;
  let cut = start;
  for (let m = tag.exec(xml); m && m.index < end; m = tag.exec(xml)) {
    if (m[0].startsWith("<!") || m[0].startsWith("<?")) continue;
    if (m[1]) depth--;
    else if (!m[2]) depth++;
    if (depth < 0) throw UNCUT;
    if (depth === 0 && tag.lastIndex - cut >= CHUNK_CHARS) {
      yield head + xml.slice(cut, tag.lastIndex) + tail;
      cut = tag.lastIndex;
    }
  }
  if (depth !== 0) throw UNCUT;
  if (end > cut) yield head + xml.slice(cut, end) + tail;
}

/** Each drop cap read as the start of the paragraph after it, which is its word's rest. */
export function withDropCapsJoined(list: WordParagraph[]): WordParagraph[] {
  if (!list.some((p) => p.dropCap)) return list;
  const out: WordParagraph[] = [];
  // The drop caps waiting for the paragraph after them.
  let held: WordParagraph[] = [];
  for (const p of list) {
    if (p.dropCap) {
      held.push(p);
      continue;
    }
    const all = [...held, p];
    held = [];
    out.push(
      all.length === 1
        ? p
        : {
            ...p,
            text: all.map((x) => x.text).join(""),
            authors: [...new Set(all.flatMap((x) => x.authors))],
            anchors: all.flatMap((x) => x.anchors),
            formulas: all.flatMap((x) => x.formulas),
            formulaTexts: all.flatMap((x) => x.formulaTexts ?? []),
          },
    );
  }
  // A letter with no paragraph after it stays one of its own.
  for (const x of held) out.push({ ...x, dropCap: undefined });
  return out;
}

export async function readWordFile(bytes: Uint8Array): Promise<WordFile> {
  const zip = await readOutsideZip(bytes, REFUSALS);
  try {
    return await readParts(zip);
  } finally {
    zip.close();
  }
}

async function readParts(zip: ZipReader): Promise<WordFile> {
  const part = async (name: string | null): Promise<Document | null> => {
    const text = name ? await zip.xml(name) : null;
    return text === null ? null : parseXml(text);
  };
  // Yields to the page after every 8 ms or so of work, so reading a long file never holds it up for long.
  const pace = pacer();
  const rootRels = await part("_rels/.rels");
  const mainName = relTarget(rootRels, "officeDocument", "") ?? "word/document.xml";
  const mainText = await zip.xml(mainName);
  if (mainText === null) throw NOT_WORD;
  // Refused whole, before any piece of it is parsed.
  if (DOCTYPE.test(mainText)) throw NOT_WORD;
  // Long documents are parsed and read a piece at a time, so only one piece's elements are held
  // at once; a piece the parser refuses means parsing it whole.
  let paragraphs: WordParagraph[] = [];
  const readBody = async (body: Element) => {
    const all = body.getElementsByTagNameNS(W, "p");
    for (let i = 0; i < all.length; i++) {
      paragraphs.push(paragraphOf(all[i]));
      if (i % 64 === 0) await pace();
    }
  };
  let pieces = 0;
  try {
    for (const piece of bodyPieces(mainText)) {
      const body = parseXml(piece).getElementsByTagNameNS(W, "body")[0];
      if (!body) throw NOT_WORD;
      pieces++;
      await pace();
      await readBody(body);
    }
  } catch {
    pieces = 0;
  }
  if (!pieces) {
    paragraphs = [];
    const body = parseXml(mainText).getElementsByTagNameNS(W, "body")[0];
    if (!body) throw NOT_WORD;
    await readBody(body);
  }
  paragraphs = withDropCapsJoined(paragraphs);
  const folder = mainName.includes("/") ? mainName.slice(0, mainName.lastIndexOf("/")) : "";
  const relsName = `${folder ? folder + "/" : ""}_rels/${mainName.slice(folder ? folder.length + 1 : 0)}.rels`;
  const rels = await part(relsName).catch(() => null);

  const comments: WordComment[] = [];
  const commentsDoc = await part(relTarget(rels, "comments", folder) ?? (zip.has(`${folder}/comments.xml`) ? `${folder}/comments.xml` : null));
  if (commentsDoc) {
    const extended = await part(relTarget(rels, "commentsExtended", folder) ?? (zip.has(`${folder}/commentsExtended.xml`) ? `${folder}/commentsExtended.xml` : null)).catch(() => null);
    const paraOf = new Map<string, string>(); // last paragraph id → comment id
    const els = Array.from(commentsDoc.getElementsByTagNameNS(W, "comment"));
    for (const c of els) {
      const id = wAttr(c, "id");
      const ps = c.getElementsByTagNameNS(W, "p");
      const last = ps[ps.length - 1];
      const paraId = last ? (last.getAttributeNS(W14, "paraId") ?? last.getAttribute("w14:paraId") ?? "") : "";
      if (paraId) paraOf.set(paraId, id);
      comments.push({ id, author: wAttr(c, "author").trim() || "Reviewer", date: wAttr(c, "date"), text: commentText(c), parent: null, done: false });
    }
    if (extended) {
      const byId = new Map(comments.map((c) => [c.id, c]));
      for (const ex of Array.from(extended.getElementsByTagNameNS(W15, "commentEx"))) {
        const attr = (n: string) => ex.getAttributeNS(W15, n) ?? ex.getAttribute("w15:" + n) ?? "";
        const own = byId.get(paraOf.get(attr("paraId")) ?? "");
        if (!own) continue;
        const parent = paraOf.get(attr("paraIdParent"));
        if (parent && parent !== own.id) own.parent = parent;
        own.done = attr("done") === "1" || attr("done") === "true";
      }
    }
  }
  return { paragraphs, comments };
}
