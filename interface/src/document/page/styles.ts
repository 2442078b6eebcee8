// The book's own styles (the `styles` member of the manifest's `document` record): how chapter
// titles, headings, text and quotations look, alike on the writing page and in every export.
// Values outside their ranges or of the wrong type are dropped when read; an empty style is dropped.

export type StyleId = "title" | "h2" | "h3" | "h4" | "h5" | "h6" | "text" | "quote";
export type StyleAlign = "left" | "center" | "right" | "justify";

export interface BookStyle {
  font?: string;
  size?: number;
  bold?: boolean;
  italic?: boolean;
  color?: string;
  align?: StyleAlign;
  line?: number;
  before?: number;
  after?: number;
}

export type BookStyles = Partial<Record<StyleId, BookStyle>>;

export const STYLE_IDS: { id: StyleId; label: string }[] = [
  { id: "title", label: "Chapter title" },
  { id: "h2", label: "Heading 2" },
  { id: "h3", label: "Heading 3" },
  { id: "h4", label: "Heading 4" },
  { id: "h5", label: "Heading 5" },
  { id: "h6", label: "Heading 6" },
  { id: "text", label: "Text" },
  { id: "quote", label: "Quote" },
];

export const STYLE_ALIGNS: StyleAlign[] = ["left", "center", "right", "justify"];

/** A font name a mark or a style may carry: 1 to 120 characters, none that could leave a style text. */
export const SAFE_FONT = /^[^"'\\<>;{}]{1,120}$/;
export const isFontName = (v: unknown): v is string => typeof v === "string" && SAFE_FONT.test(v);
export const isHex6 = (v: unknown): v is string => typeof v === "string" && /^#[0-9a-f]{6}$/i.test(v);
/** 6 to 96 points in steps of 0.5. */
export const isTextSize = (v: unknown): v is number => typeof v === "number" && v >= 6 && v <= 96 && Number.isInteger(v * 2);

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const inRange = (v: unknown, lo: number, hi: number): v is number => typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi;

/** One style read with its checks; null when nothing of it is left. */
export function readStyle(id: StyleId, raw: unknown): BookStyle | null {
  if (!isRecord(raw)) return null;
  const s: BookStyle = {};
  // Ordinary text keeps the book's own typeface, size and weight.
  if (id !== "text") {
    if (isFontName(raw.font)) s.font = raw.font;
    if (isTextSize(raw.size)) s.size = raw.size;
    if (typeof raw.bold === "boolean") s.bold = raw.bold;
    if (typeof raw.italic === "boolean") s.italic = raw.italic;
  }
  if (isHex6(raw.color)) s.color = raw.color.toLowerCase();
  if (typeof raw.align === "string" && (STYLE_ALIGNS as string[]).includes(raw.align)) s.align = raw.align as StyleAlign;
  if (inRange(raw.line, 0.8, 4)) s.line = raw.line;
  if (inRange(raw.before, 0, 144)) s.before = raw.before;
  if (inRange(raw.after, 0, 144)) s.after = raw.after;
  return Object.keys(s).length ? s : null;
}

/** The book's styles from its `document` record. */
export function readStyles(document: unknown): BookStyles {
  const raw = isRecord(document) && isRecord(document.styles) ? document.styles : {};
  const out: BookStyles = {};
  for (const { id } of STYLE_IDS) {
    const s = readStyle(id, raw[id]);
    if (s) out[id] = s;
  }
  return out;
}

/** The `document` record with one style changed (null or empty takes it away). */
export function withStyle(document: unknown, id: StyleId, style: BookStyle | null): Record<string, unknown> {
  const d = isRecord(document) ? { ...document } : {};
  const styles = { ...readStyles(d) };
  const clean = style ? readStyle(id, style) : null;
  if (clean) styles[id] = clean;
  else delete styles[id];
  if (Object.keys(styles).length) d.styles = styles;
  else delete d.styles;
  return d;
}

/** The style of a heading level (1 has none of its own: it is the book's large heading). */
export const headingStyleId = (level: number): StyleId | null => (level >= 2 && level <= 6 ? (`h${level}` as StyleId) : null);

/** The font family on the page for a font name of a mark or a style. */
export const pageFamily = (font: string) => `"vernaco-page-${font}"`;

/** CSS declarations of one style (every value checked again: styles may come from anywhere). */
export function styleDeclarations(s: BookStyle): string[] {
  const out: string[] = [];
  if (isFontName(s.font)) out.push(`font-family: ${pageFamily(s.font)}`);
  if (isTextSize(s.size)) out.push(`font-size: ${s.size}pt`);
  if (typeof s.bold === "boolean") out.push(`font-weight: ${s.bold ? "bold" : "normal"}`);
  if (typeof s.italic === "boolean") out.push(`font-style: ${s.italic ? "italic" : "normal"}`);
  if (isHex6(s.color)) out.push(`color: ${s.color}`);
  if (s.align && STYLE_ALIGNS.includes(s.align)) out.push(`text-align: ${s.align}`);
  if (inRange(s.line, 0.8, 4)) out.push(`line-height: ${s.line}`);
  if (inRange(s.before, 0, 144)) out.push(`margin-top: ${s.before}pt`);
  if (inRange(s.after, 0, 144)) out.push(`margin-bottom: ${s.after}pt`);
  return out;
}

// Where each style lands on the writing page. Paragraphs of letters, poems and boxes keep their own looks.
const SELECTORS: Record<StyleId, string> = {
  title: ".vn-chapter-title",
  h2: "h2",
  h3: "h3",
  h4: "h4",
  h5: "h5",
  h6: "h6",
  text: "p:not(.vn-passage p):not(.vn-verse p):not(.vn-callout p):not(blockquote p)",
  quote: "blockquote p",
};

/** The style sheet text of the book's styles for the page under `scope`. */
export function stylesCss(styles: BookStyles, scope: string): string {
  const rules: string[] = [];
  for (const { id } of STYLE_IDS) {
    const s = styles[id];
    if (!s) continue;
    const decl = styleDeclarations(s);
    if (decl.length) rules.push(`${scope} ${SELECTORS[id]} { ${decl.join("; ")} }`);
  }
  return rules.join("\n");
}
