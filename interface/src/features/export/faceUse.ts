// Which face, in which style, sets which letters of an e-book's pages: worked out from the pages'
// markup and their style sheet as a reader's cascade would, so the book carries of each face only
// the styles and script subsets its pages set in it.
import type { ExportFontStyle } from "./exportFont";

/** Per family (the first of a font-family list, in lower case): per style, the letters beyond plain ASCII set in it. */
export type FaceUse = Map<string, Map<ExportFontStyle, Set<number>>>;

interface Compound {
  tag: string | null;
  id: string | null;
  classes: string[];
  attrs: string[];
}

interface Props {
  family?: string;
  bold?: boolean;
  italic?: boolean;
  upper?: boolean;
}

interface Rule {
  /** Compounds from the outermost to the element itself, each an ancestor of the next. */
  chain: Compound[];
  specificity: number;
  order: number;
  props: Props;
}

interface Element {
  tag: string;
  id: string | null;
  classes: Set<string>;
  attrs: Set<string>;
  parent: Element | null;
  style: Required<Props>;
}

const VOID = new Set(["area", "base", "br", "col", "hr", "img", "input", "link", "meta", "source", "wbr"]);

// What a reader's own style sheet gives before the book's: author rules beat these.
const READER_CSS = `strong, b, th, h1, h2, h3, h4, h5, h6 { font-weight: bold; }
em, i, cite, var, dfn, address { font-style: italic; }
code, kbd, samp, pre, tt { font-family: monospace; }
math { font-family: math; }`;

const ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

function decode(text: string): string {
  if (!text.includes("&")) return text;
  return text.replace(/&(#x[0-9a-f]+|#[0-9]+|[a-z]+);/gi, (whole, e: string) => {
    if (e[0] !== "#") return ENTITIES[e.toLowerCase()] ?? whole;
    const cp = e[1] === "x" || e[1] === "X" ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
    return cp > 0 && cp <= 0x10ffff ? String.fromCodePoint(cp) : whole;
  });
}

/** The font properties of a declaration block that decide a face; others are left out. */
function propsOf(block: string): Props {
  const out: Props = {};
  for (const decl of block.split(";")) {
    const colon = decl.indexOf(":");
    if (colon < 0) continue;
    const name = decl.slice(0, colon).trim().toLowerCase();
    const value = decl.slice(colon + 1).replace(/!important/i, "").trim();
    const v = value.toLowerCase();
    if (v === "inherit" || v === "unset" || v === "initial" || !v) continue;
    if (name === "font-family") {
      const first = value.split(",")[0].trim().replace(/^["']|["']$/g, "").trim().toLowerCase();
      if (first) out.family = first;
    } else if (name === "font-weight") out.bold = v === "bold" || v === "bolder" || (/^\d+$/.test(v) && Number(v) >= 600);
    else if (name === "font-style") out.italic = v.startsWith("italic") || v.startsWith("oblique");
    else if (name === "text-transform") out.upper = v === "uppercase" || v === "capitalize";
  }
  return out;
}

/** One compound selector ("p.drop-cap", "figure[style]"), or null for one this reader does not know. */
function compoundOf(text: string): Compound | null {
  // A state of the element (":first-child") may hold or not: its rule is taken as holding.
  const s = text.replace(/::?(first-letter|first-line|[a-z-]+(\([^)]*\))?)/gi, "");
  const m = /^([a-z][a-z0-9-]*|\*)?((?:[.#][\w-]+|\[[^\]]*\])*)$/i.exec(s);
  if (!m) return null;
  const c: Compound = { tag: m[1] && m[1] !== "*" ? m[1].toLowerCase() : null, id: null, classes: [], attrs: [] };
  for (const part of m[2].match(/[.#][\w-]+|\[[^\]]*\]/g) ?? []) {
    if (part[0] === ".") c.classes.push(part.slice(1));
    else if (part[0] === "#") c.id = part.slice(1);
    else c.attrs.push(part.slice(1, -1).split(/[~|^$*]?=/)[0].trim().toLowerCase());
  }
  return c;
}

/** The rules of a style sheet that set a face, a weight, a slant or capitals; at-rules are left out. */
function rulesOf(css: string, first: number): Rule[] {
  const rules: Rule[] = [];
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  let i = 0;
  let order = first;
  while (i < text.length) {
    const open = text.indexOf("{", i);
    if (open < 0) break;
    const head = text.slice(i, open).trim();
    // The block's end, over any blocks inside it.
    let depth = 1;
    let j = open + 1;
    while (j < text.length && depth > 0) {
      if (text[j] === "{") depth++;
      else if (text[j] === "}") depth--;
      j++;
    }
    const body = text.slice(open + 1, j - 1);
    i = j;
    if (head.startsWith("@")) continue;
    const props = propsOf(body);
    if (!Object.keys(props).length) continue;
    for (const selector of head.split(",")) {
      const sel = selector.trim();
      // Generated content is no letter of the book.
      if (!sel || /::?(before|after|marker)\b/i.test(sel)) continue;
      // Siblings are not followed: the rule is taken as holding for the last element named.
      const parts = sel.replace(/\s*[>+~]\s*/g, " ").split(/\s+/);
      const chain = parts.map(compoundOf);
      if (chain.some((c) => !c)) continue;
      const cs = chain as Compound[];
      const specificity = cs.reduce((n, c) => n + (c.id ? 100 : 0) + 10 * (c.classes.length + c.attrs.length) + (c.tag ? 1 : 0), 0);
      rules.push({ chain: cs, specificity, order: order++, props });
    }
  }
  return rules;
}

const matchesOne = (c: Compound, e: Element) =>
  (!c.tag || c.tag === e.tag) && (!c.id || c.id === e.id) && c.classes.every((k) => e.classes.has(k)) && c.attrs.every((a) => e.attrs.has(a));

function matches(rule: Rule, e: Element): boolean {
  const chain = rule.chain;
  if (!matchesOne(chain[chain.length - 1], e)) return false;
  let at: Element | null = e.parent;
  for (let k = chain.length - 2; k >= 0; k--) {
    while (at && !matchesOne(chain[k], at)) at = at.parent;
    if (!at) return false;
    at = at.parent;
  }
  return true;
}

/** The winning value of each property: the element's own style, then the sheet's rules, then the reader's, then the parent's. */
function computed(e: Element, inline: Props, author: Rule[], reader: Rule[], parent: Required<Props>): Required<Props> {
  const out: Props = { ...inline };
  const fill = (rules: Rule[]) => {
    const hits = rules.filter((r) => matches(r, e)).sort((a, b) => b.specificity - a.specificity || b.order - a.order);
    for (const r of hits) for (const k of Object.keys(r.props) as (keyof Props)[]) if (out[k] === undefined) (out as Record<string, unknown>)[k] = r.props[k];
  };
  fill(author);
  fill(reader);
  return { family: out.family ?? parent.family, bold: out.bold ?? parent.bold, italic: out.italic ?? parent.italic, upper: out.upper ?? parent.upper };
}

const styleOf = (s: Required<Props>): ExportFontStyle => (s.bold && s.italic ? "boldItalic" : s.bold ? "bold" : s.italic ? "italic" : "regular");

/**
 * The faces a book's pages set their words in, from the pages' markup (XHTML, as the exports
 * write it) and the style sheet they are shown with.
 */
export function faceUseOf(markup: string, css: string): FaceUse {
  const reader = rulesOf(READER_CSS, 0);
  const author = rulesOf(css, 0);
  const use: FaceUse = new Map();
  const root = (tag: string, parent: Element | null): Element => {
    const e: Element = { tag, id: null, classes: new Set(), attrs: new Set(), parent, style: { family: "", bold: false, italic: false, upper: false } };
    e.style = computed(e, {}, author, reader, parent?.style ?? e.style);
    return e;
  };
  let at = root("body", root("html", null));
  const body = at;
  const addText = (raw: string) => {
    if (!/\S/.test(raw)) return;
    const s = at.style;
    let styles = use.get(s.family);
    if (!styles) use.set(s.family, (styles = new Map()));
    const style = styleOf(s);
    let letters = styles.get(style);
    if (!letters) styles.set(style, (letters = new Set()));
    for (const ch of decode(raw)) {
      const cp = ch.codePointAt(0)!;
      if (cp > 0x7e) letters.add(cp);
      if (s.upper) for (const u of ch.toUpperCase()) if (u.codePointAt(0)! > 0x7e) letters.add(u.codePointAt(0)!);
    }
  };
  const tag = /<(\/?)([a-zA-Z][\w:-]*)((?:\s+[^\s=/>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*(\/?)>|<!--[\s\S]*?-->|<![^>]*>|<\?[\s\S]*?\?>/g;
  let last = 0;
  for (let m = tag.exec(markup); m; m = tag.exec(markup)) {
    addText(markup.slice(last, m.index));
    last = tag.lastIndex;
    if (!m[2]) continue;
    const name = m[2].toLowerCase();
    if (m[1]) {
      // A closing tag ends its element and any left open inside it.
      let e: Element | null = at;
      while (e && e !== body && e.tag !== name) e = e.parent;
      if (e && e !== body) at = e.parent!;
      continue;
    }
    const attrs = new Map<string, string>();
    for (const a of m[3].matchAll(/([^\s=/>]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))?/g)) attrs.set(a[1].toLowerCase(), decode((a[2] ?? "").replace(/^["']|["']$/g, "")));
    const e: Element = {
      tag: name,
      id: attrs.get("id") ?? null,
      classes: new Set((attrs.get("class") ?? "").split(/\s+/).filter(Boolean)),
      attrs: new Set(attrs.keys()),
      parent: at,
      style: at.style,
    };
    e.style = computed(e, propsOf(attrs.get("style") ?? ""), author, reader, at.style);
    if (!m[4] && !VOID.has(name)) at = e;
  }
  addText(markup.slice(last));
  return use;
}
