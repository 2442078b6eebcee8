// Escaping for every text that reaches XHTML, HTML, SVG or XML output. Nothing from a book
// (titles, chapter text, captions, link targets, custom pages) may add markup or script.

// Characters XML 1.0 cannot hold at all, and lone halves of surrogate pairs.
const INVALID_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** Text escaped for element content and quoted attribute values. */
export function escapeXml(text: string): string {
  return text
    .replace(INVALID_XML, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

/** A CSS colour from the model ("#" and hex digits, or rgb/rgba of numbers), else null. */
export function cssColour(c: string | undefined): string | null {
  if (!c) return null;
  if (/^#[0-9a-fA-F]{3,8}$/.test(c)) return c;
  if (/^rgba?\([\d.,\s%]+\)$/.test(c)) return c;
  return null;
}

/** A font family name reduced to letters, digits, spaces, "_" and "-". */
export const cssFontName = (f: string) => f.replace(/[^A-Za-z0-9 _-]/g, "").trim();
