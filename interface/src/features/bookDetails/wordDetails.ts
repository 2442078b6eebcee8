// The title and author a Word file gives itself, offered in the form when it is chosen for an
// import: a Title-styled first paragraph (what its reader sees as its title), else the file's
// document properties; the author from its properties, else an Author-styled paragraph under the
// title. Read through the bounded reader every file from outside goes through; a file that can't
// be read offers nothing (the import itself says why).
import { readOutsideZip } from "../../shared/outsideZip";
import { WORD_REFUSALS } from "./wordImportTexts";

export interface WordDetails {
  title: string;
  author: string;
}

const ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
const unescape = (s: string) =>
  s.replace(/&(#x[0-9a-f]+|#\d+|amp|lt|gt|quot|apos);/gi, (all, e: string) => {
    if (e[0] !== "#") return ENTITIES[e.toLowerCase()] ?? all;
    const code = e[1] === "x" || e[1] === "X" ? Number.parseInt(e.slice(2), 16) : Number.parseInt(e.slice(1), 10);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : all;
  });
const tidy = (s: string) => unescape(s).replace(/\s+/g, " ").trim().slice(0, 300);

/** A property of core.xml (`dc:title`, `dc:creator`), whatever its prefix. */
function property(xml: string, name: string): string {
  const m = new RegExp(`<(?:[\\w.-]+:)?${name}\\b[^>]*>([^<]*)</(?:[\\w.-]+:)?${name}>`).exec(xml);
  return m ? tidy(m[1]) : "";
}

/** Style ids whose style is named `name`, and the id `name` itself. */
function styleIds(stylesXml: string | null, name: string): Set<string> {
  const ids = new Set([name]);
  for (const m of (stylesXml ?? "").matchAll(/<(?:[\w.-]+:)?style\b([^>]*)>([\s\S]*?)<\/(?:[\w.-]+:)?style>/g)) {
    const id = /\b(?:[\w.-]+:)?styleId\s*=\s*["']([^"']*)["']/.exec(m[1])?.[1];
    const own = /<(?:[\w.-]+:)?name\b[^>]*\bval\s*=\s*["']([^"']*)["']/.exec(m[2])?.[1];
    if (id && own?.toLowerCase() === name.toLowerCase()) ids.add(id);
  }
  return ids;
}

/** The first paragraphs with words: their style id and text (a few are enough: the title leads). */
export function leadingParagraphs(documentXml: string, count = 4): { style: string; text: string }[] {
  const out: { style: string; text: string }[] = [];
  const para = /<((?:[\w.-]+:)?)p\b(?:[^>/]|\/(?!>))*>([\s\S]*?)<\/\1p>/g;
  for (let m = para.exec(documentXml); m && out.length < count; m = para.exec(documentXml)) {
    const text = tidy([...m[2].matchAll(/<(?:[\w.-]+:)?t\b[^>]*>([^<]*)</g)].map((t) => t[1]).join(""));
    if (!text) continue;
    const style = /<(?:[\w.-]+:)?pStyle\b[^>]*\bval\s*=\s*["']([^"']*)["']/.exec(m[2])?.[1] ?? "";
    out.push({ style, text });
  }
  return out;
}

export function detailsOf(parts: { core: string | null; document: string | null; styles: string | null }): WordDetails {
  const lead = leadingParagraphs(parts.document ?? "");
  const titles = styleIds(parts.styles, "Title");
  const authors = styleIds(parts.styles, "Author");
  const titled = lead[0] && titles.has(lead[0].style) ? lead[0].text : "";
  const byline = titled ? (lead.slice(1, 3).find((p) => authors.has(p.style))?.text ?? "") : "";
  return {
    title: titled || property(parts.core ?? "", "title"),
    author: property(parts.core ?? "", "creator") || byline,
  };
}

export async function wordDetails(bytes: Uint8Array): Promise<WordDetails> {
  try {
    const zip = await readOutsideZip(bytes, WORD_REFUSALS);
    try {
      const [core, document, styles] = await Promise.all(["docProps/core.xml", "word/document.xml", "word/styles.xml"].map((n) => (zip.has(n) ? zip.xml(n) : Promise.resolve(null))));
      return detailsOf({ core, document, styles });
    } finally {
      zip.close();
    }
  } catch {
    return { title: "", author: "" };
  }
}
