// Markdown read into HTML for an import (in the Markdown import worker, or in place where there
// are no workers). The HTML comes in pieces of whole top-level blocks, so that the page can parse
// and walk a long manuscript a piece at a time.
import { getDefaults, Lexer, Parser, marked, type MarkedOptions, type Token, type TokensList } from "marked";

/** Markdown without a leading byte-order mark or front-matter block. */
export function markdownText(bytes: Uint8Array): string {
  let text = new TextDecoder("utf-8").decode(bytes).replace(/^\uFEFF/, "");
  const front = /^---[ \t]*\r?\n[\s\S]*?\r?\n(---|\.\.\.)[ \t]*(\r?\n|$)/.exec(text);
  if (front) text = text.slice(front[0].length);
  return text;
}

// The block rules are tried on all the text not yet read, each of them before every block, and
// the inline rules on the rest of a paragraph before every word or mark. They match only at its
// start, but some are run by the web engine's regular-expression interpreter, which looks for a
// match at every position after it as well: each block cost the length of the rest of the book,
// and a long book took minutes. Sticky copies are tried at the start alone, as each rule means.
class AtStart extends RegExp {
  exec(text: string): RegExpExecArray | null {
    this.lastIndex = 0;
    return super.exec(text);
  }
}

const BLANK = /^[ \t]*$/;

/**
 * Whether a line of "=" or "-" (a setext heading's underline) begins on one of the lines before
 * the first blank line: a paragraph cannot run past a blank line, so without one the rule for such
 * headings cannot match, and it need not walk the paragraph a character at a time to find out.
 */
function underlineBeforeBlank(text: string): boolean {
  for (let nl = text.indexOf("\n"); nl >= 0; ) {
    let at = nl + 1;
    for (let spaces = 0; spaces < 3 && text.charCodeAt(at) === 32; spaces++) at++;
    const c = text.charCodeAt(at);
    if (c === 61 /* = */ || c === 45 /* - */) return true;
    const next = text.indexOf("\n", nl + 1);
    if (BLANK.test(text.slice(nl + 1, next < 0 ? text.length : next))) return false;
    nl = next;
  }
  return false;
}

const SETEXT_PARAGRAPH_END = String.raw`|\n(?![ \t]*\n|`;

class Underlined extends AtStart {
  exec(text: string): RegExpExecArray | null {
    return underlineBeforeBlank(text) ? super.exec(text) : null;
  }
}

type Rules = Record<string, unknown>;
const anchored = new WeakMap<Rules, Rules>();

function anchoredRules(rules: Rules): Rules {
  const known = anchored.get(rules);
  if (known) return known;
  const out: Rules = {};
  for (const [name, rule] of Object.entries(rules)) {
    // Only a rule that can match nowhere but at the start means the same when sticky.
    if (!(rule instanceof RegExp) || !rule.source.startsWith("^") || /[gmy]/.test(rule.flags)) {
      out[name] = rule;
      continue;
    }
    // The check before the setext rule holds for the rule as it reads a paragraph's end: a line of
    // spaces and tabs. Should the rule read it otherwise, it runs without the check.
    const setext = (name === "lheading" || name === "lheadingAfterDef") && rule.source.includes(SETEXT_PARAGRAPH_END);
    const Kind = setext ? Underlined : AtStart;
    out[name] = new Kind(rule.source, rule.flags + "y");
  }
  anchored.set(rules, out);
  return out;
}

function options(): MarkedOptions {
  return { ...getDefaults(), async: false, gfm: true };
}

type LexerRules = { block: Rules; inline: Rules };

function anchoredLexer(): Lexer {
  const lexer = new Lexer(options());
  const tokenizer = lexer.options.tokenizer as unknown as { rules: LexerRules };
  tokenizer.rules = { ...tokenizer.rules, block: anchoredRules(tokenizer.rules.block), inline: anchoredRules(tokenizer.rules.inline) };
  return lexer;
}

/** The block and inline rules the import's lexer tries. */
export function lexerRules(): LexerRules {
  return (anchoredLexer().options.tokenizer as unknown as { rules: LexerRules }).rules;
}

/** The tokens of the text, read as `marked.parse` reads them. */
export function markdownTokens(text: string): TokensList {
  return anchoredLexer().lex(text);
}

/** Roughly how much HTML a piece holds. */
const PIECE_CHARS = 64 * 1024;

const VOID_TAGS = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"]);
// Tags whose contents the HTML parser reads otherwise, or that change the document around them.
const UNSAFE_TAGS = new Set(["script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext", "template", "html", "head", "body", "frameset", "frame", "svg", "math"]);
const TAG = /<(\/?)([A-Za-z][A-Za-z0-9-]*)[^>]*>/g;

/**
 * The elements a text's own HTML leaves open, carried from block to block: null once it holds
 * anything this cannot follow (a tag closed out of order, a comment left open, raw text), after
 * which nothing more is cut.
 */
function followTags(open: string[] | null, html: string): string[] | null {
  if (!open) return null;
  const rest = html.replace(/<!--[\s\S]*?-->/g, "");
  if (/<[!?]/.test(rest)) return null;
  for (const m of rest.matchAll(TAG)) {
    const name = m[2].toLowerCase();
    if (UNSAFE_TAGS.has(name)) return null;
    if (VOID_TAGS.has(name)) continue;
    if (!m[1]) open.push(name);
    else if (open.pop() !== name) return null;
  }
  return open;
}

/**
 * The HTML of the text in pieces that, put together, are what `marked.parse` gives. A piece ends
 * only between blocks, where the text's own HTML has closed all it opened (an element or mark
 * left open reaches into the blocks after it), and before a block without HTML of its own (the
 * parser places some of what such HTML holds by what comes before it).
 */
export function markdownHtmlPieces(text: string, pieceChars = PIECE_CHARS): string[] {
  const tokens = markdownTokens(text);
  const parser = new Parser(options());
  const pieces: string[] = [];
  let open: string[] | null = [];
  let piece = "";
  for (const token of tokens) {
    const own: string[] = [];
    marked.walkTokens([token], (t: Token) => {
      if (t.type === "html") own.push(t.text);
    });
    const html = parser.parse([token]);
    if (html && !own.length && piece.length >= pieceChars && open?.length === 0) {
      pieces.push(piece);
      piece = "";
    }
    piece += html;
    for (const h of own) open = followTags(open, h);
  }
  if (piece || !pieces.length) pieces.push(piece);
  return pieces;
}
