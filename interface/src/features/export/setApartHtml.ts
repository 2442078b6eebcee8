// Letters, text messages, verse and chapter openers as (X)HTML, for the EPUB pages, the web page
// and the previews. Every text goes through escapeXml, colours through cssColour and face
// names through cssFontName.
import { cssColour, cssFontName, escapeXml as esc } from "../../shared/escape";
import type { ExportModel } from "./model";
import type { LetterBlock, MessageBlock, Run, SetApartBlock, VerseBlock } from "./blocks";
import { GENERIC_FAMILY, parseUnicodeRange, typefaceOf } from "../../data/typefaces";
import { SHADE_COLOUR, SIZE_FACTOR, type ExportOpener, type OpenerStyle } from "../../document/chapterOpener";
import type { ExportFontFile, ExportFontStyle } from "./exportFont";
import type { FaceUse } from "./faceUse";

type RunsHtml = (runs: Run[]) => string;

/** The CSS family of a delivered face: its label, then a generic fallback. */
export function deliveredFamily(id: string): string {
  const face = typefaceOf(id);
  const name = cssFontName(face?.label ?? id);
  const generic = face ? GENERIC_FAMILY[face.category] : "cursive";
  return name ? `'${name}', ${generic}` : generic;
}

const style = (parts: (string | false | null | undefined)[]) => {
  const s = parts.filter(Boolean).join(";");
  return s ? ` style="${esc(s)}"` : "";
};

function messagesHtml(b: MessageBlock, runsHtml: RunsHtml, pictureSrc: (m: MessageBlock["messages"][number]) => string | null): string {
  const bubbles = b.look === "bubbles";
  const out: string[] = [];
  for (const m of b.messages) {
    const words = runsHtml(m.runs);
    if (m.side === "note") {
      out.push(`<p class="msg msg-note"${style([`color:${cssColour(b.note)}`])}>${words || "&#160;"}</p>`);
      continue;
    }
    const src = m.picture ? pictureSrc(m) : null;
    const picture = src ? `<img class="msg-picture" src="${esc(src)}" alt="${esc(m.runs.map((r) => r.text).join("") || "Picture")}"/>` : m.picture === null ? `<span class="missing-picture">[Picture missing]</span>` : "";
    if (!bubbles) {
      const name = m.showName && m.sender ? `<strong class="msg-sender">${esc(m.sender)}:</strong> ` : "";
      out.push(`<p class="msg msg-plain msg-${m.side}">${name}${words}${picture ? `<br/>${picture}` : ""}</p>`);
      continue;
    }
    const ink = m.side === "me" ? b.mine : b.theirs;
    const name = m.showName && m.sender ? `<p class="msg-name msg-${m.side}">${esc(m.sender)}</p>` : "";
    const bubble = `<span class="bubble"${style([`background-color:${cssColour(ink.ground) ?? "#e6e8ec"}`, `color:${cssColour(ink.ink) ?? "#16181b"}`])}>${picture}${picture && words ? "<br/>" : ""}${words || (picture ? "" : "&#160;")}</span>`;
    out.push(`${b.names === "above" ? name : ""}<p class="msg msg-${m.side}">${bubble}</p>${b.names === "below" ? name : ""}`);
  }
  const family = bubbles ? style([`font-family:${deliveredFamily(b.font)}`]) : "";
  return `<div class="messages messages-${b.look}"${family}>${out.join("")}</div>`;
}

function letterHtml(b: LetterBlock, runsHtml: RunsHtml): string {
  const look = [b.look === "italic" && "font-style:italic", b.look === "hand" && b.font && `font-family:${deliveredFamily(b.font)}`, b.look === "hand" && "font-size:1.25em"];
  const lines = b.lines.map((l) => `<p${style([l.align && `text-align:${l.align}`])}>${runsHtml(l.runs) || "&#160;"}</p>`).join("");
  return `<div class="letter letter-${b.look} place-${b.place}"${style(look)}>${lines}</div>`;
}

function verseHtml(b: VerseBlock, runsHtml: RunsHtml): string {
  const title = b.title ? `<p class="verse-title">${esc(b.title)}</p>` : "";
  const stanzas = b.stanzas
    .map((s) => {
      const name = s.name ? `<p class="stanza-name">${esc(s.name)}</p>` : "";
      const lines = s.lines.map((l) => `<p class="verse-line"${style([l.inset > 0 && `padding-left:${(l.inset * 1.5).toFixed(1)}em`, l.align && `text-align:${l.align}`])}>${runsHtml(l.runs)}</p>`).join("");
      return `<div class="stanza">${name}${lines}</div>`;
    })
    .join("");
  const author = b.author ? `<p class="verse-author">— ${esc(b.author)}</p>` : "";
  return `<div class="verse-block ${b.song ? "song" : "poem"} place-${b.place}">${title}${stanzas}${author}</div>`;
}

/** One letter, exchange of messages or verse block as markup. */
export function setApartHtml(b: SetApartBlock, runsHtml: RunsHtml, pictureSrc: (p: NonNullable<MessageBlock["messages"][number]["picture"]>) => string | null): string {
  switch (b.kind) {
    case "messages":
      return messagesHtml(b, runsHtml, (m) => (m.picture ? pictureSrc(m.picture) : null));
    case "letter":
      return letterHtml(b, runsHtml);
    case "verse":
      return verseHtml(b, runsHtml);
  }
}

function openerStyle(s: OpenerStyle): string {
  const shade = SHADE_COLOUR[s.shade].colour;
  return style([
    `text-align:${s.align ?? "center"}`,
    s.italic ? "font-style:italic" : "font-style:normal",
    s.bold && "font-weight:bold",
    s.caps && "text-transform:uppercase",
    shade && `color:${cssColour(shade)}`,
    `font-size:${SIZE_FACTOR[s.size].factor}em`,
  ]);
}

/** The line or quotation under a chapter's title; empty when the chapter has none. */
export function openerHtml(o: ExportOpener | undefined): string {
  if (!o) return "";
  const line = o.line ? `<p class="opener-line"${openerStyle(o.look.line)}>${esc(o.line)}</p>` : "";
  const quote = o.quote
    ? `<blockquote class="opener-quote"${openerStyle(o.look.quote)}>${o.quote.map((q) => `<p>${esc(q)}</p>`).join("")}${o.source ? `<p class="opener-source">— ${esc(o.source)}</p>` : ""}</blockquote>`
    : "";
  return `<div class="opener">${line}${quote}</div>`;
}

export const SET_APART_CSS = `div.messages { margin: 1em 0; }
div.messages p { text-indent: 0; }
p.msg { margin: 0.2em 0; text-align: left; }
p.msg-me { text-align: right; }
p.msg-note { text-align: center; font-size: 0.85em; margin: 0.6em 0; }
div.messages-plain p.msg-me { text-align: left; }
span.bubble { display: inline-block; max-width: 75%; padding: 0.35em 0.75em; border-radius: 1em; text-align: left; line-height: 1.3; }
p.msg-name { font-size: 0.75em; margin: 0.5em 0.9em 0.1em; color: #6b7178; text-align: left; text-indent: 0; }
p.msg-name.msg-me { text-align: right; }
img.msg-picture { display: block; max-width: 100%; width: 400px; height: auto; border-radius: 0.6em; margin: 0.2em 0; }
div.letter { margin: 1em 2em; }
div.letter.place-indent { margin: 1em 0 1em 2.5em; }
div.letter p { text-indent: 0; text-align: left; margin: 0.2em 0; }
div.verse-block { margin: 1em 0 1em 2em; }
div.verse-block.place-left { margin-left: 0; }
div.verse-block.place-centre { display: table; margin: 1em auto; }
div.verse-block p { text-align: left; text-indent: 0; margin: 0; }
div.stanza { margin: 0 0 0.8em 0; }
p.verse-title { font-weight: bold; margin-bottom: 0.5em; }
p.stanza-name { font-style: italic; font-size: 0.85em; color: #6b7178; }
p.verse-author { font-style: italic; margin-top: 0.3em; }
div.opener { margin: 0 0 1.5em 0; }
div.opener p { text-indent: 0; margin: 0.2em 0; }
blockquote.opener-quote { margin: 0.5em 10%; }
p.opener-source { font-style: normal; font-size: 0.9em; }
`;

const FONT_TYPES: Record<string, string> = { ttf: "font/ttf", otf: "font/otf", woff: "font/woff", woff2: "font/woff2" };

/** A piece of a font's file name: letters, digits and hyphens only. */
const safeFontPiece = (s: string) => s.replace(/[^A-Za-z0-9-]/g, "").slice(0, 60) || "font";

/**
 * The style whose file a reader draws a style from that a face lacks: the slant decides first,
 * then the weight (as CSS matches faces).
 */
function readerStandIn(have: ExportFontStyle[], want: ExportFontStyle): ExportFontStyle {
  if (have.includes(want)) return want;
  const slanted = (s: ExportFontStyle) => s === "italic" || s === "boldItalic";
  const heavy = (s: ExportFontStyle) => s === "bold" || s === "boldItalic";
  const same = have.filter((s) => slanted(s) === slanted(want));
  const pool = same.length ? same : have;
  return pool.find((s) => heavy(s) === heavy(want)) ?? pool[0];
}

/**
 * The files and @font-face rules that carry the faces a book uses in an EPUB and its previews:
 * of the user's own font and of each delivered face only the styles its pages set in it; of a face
 * shipped in subsets, per style, the latin file and each other subset that holds a letter set in
 * that face and style, each declared with its unicode-range.
 */
export function bookFontFiles(model: ExportModel, use: FaceUse): { files: { name: string; data: Uint8Array; mime: string }[]; css: string } {
  const files: { name: string; data: Uint8Array; mime: string }[] = [];
  let css = "";
  // The user's own typeface travels with the book: a file for each style its pages set words in.
  if (model.userFont && cssFontName(model.userFont.label)) {
    const f = model.userFont;
    const family = cssFontName(f.label);
    const have = (Object.keys(f.files) as ExportFontStyle[]).filter((st) => f.files[st]);
    const used = new Set([...(use.get(family.toLowerCase())?.keys() ?? [])].map((st) => readerStandIn(have, st)));
    for (const [style, file] of Object.entries(f.files) as [ExportFontStyle, ExportFontFile][]) {
      if (!used.has(style)) continue;
      const ext = FONT_TYPES[file.ext] ? file.ext : "ttf";
      const name = `fonts/${safeFontPiece(f.id)}-${style}.${ext}`;
      files.push({ name, data: file.data, mime: FONT_TYPES[ext] });
      const bold = style === "bold" || style === "boldItalic";
      const italic = style === "italic" || style === "boldItalic";
      css += `@font-face { font-family: '${family}'; font-weight: ${bold ? "bold" : "normal"}; font-style: ${italic ? "italic" : "normal"}; src: url("${name}"); }\n`;
    }
  }
  for (const f of model.deliveredFonts) {
    const family = cssFontName(typefaceOf(f.id)?.label ?? "");
    if (!family || !/^[a-z0-9-]{1,80}$/.test(f.id)) continue;
    const used = use.get(family.toLowerCase());
    if (!used) continue;
    // The letters each of the face's files must give, by the style that file is.
    const have = (Object.keys(f.files) as ExportFontStyle[]).filter((st) => f.files[st]);
    const need = new Map<ExportFontStyle, Set<number>>();
    for (const [st, letters] of used) {
      const own = readerStandIn(have, st);
      const into = need.get(own) ?? new Set<number>();
      for (const cp of letters) into.add(cp);
      need.set(own, into);
    }
    for (const st of have) {
      const letters = need.get(st);
      const main = f.files[st];
      if (!letters || !main) continue;
      const bold = st === "bold" || st === "boldItalic";
      const italic = st === "italic" || st === "boldItalic";
      const needed = (file: ExportFontFile) => file === main || parseUnicodeRange(file.range ?? "").some(([lo, hi]) => [...letters].some((cp) => cp >= lo && cp <= hi));
      for (const file of [main, ...(f.subsets?.[st] ?? [])].filter(needed)) {
        const ext = FONT_TYPES[file.ext] ? file.ext : "ttf";
        const safeSubset = file.subset && /^[a-z0-9-]{1,40}$/.test(file.subset) ? file.subset : "";
        const name = `fonts/${f.id}-${safeSubset ? safeSubset + "-" : ""}${st}.${ext}`;
        files.push({ name, data: file.data, mime: FONT_TYPES[ext] });
        const range = file.range && /^[0-9A-Fa-fU+,\- ]+$/.test(file.range) ? ` unicode-range: ${file.range};` : "";
        css += `@font-face { font-family: '${family}'; font-weight: ${bold ? "bold" : "normal"}; font-style: ${italic ? "italic" : "normal"}; src: url("${name}");${range} }\n`;
      }
    }
  }
  return { files, css };
}
