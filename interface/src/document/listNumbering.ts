// How a numbered list counts: its figures (digits, letters or roman numerals) and the mark after
// each number. Stored on the list as `type` ("1", "a", "A", "i", "I"; null counts in digits) and
// `delimiter` (")"; null is "."), so books written before lists had a style read as "1. 2. 3.".

export type ListFormat = "decimal" | "lowerAlpha" | "upperAlpha" | "lowerRoman" | "upperRoman";
export type ListDelimiter = "." | ")";

export interface ListNumbering {
  format: ListFormat;
  delimiter: ListDelimiter;
}

export const DECIMAL_NUMBERING: ListNumbering = { format: "decimal", delimiter: "." };

/** The stored `type` of each format (as HTML's `<ol type>` writes it). */
export const LIST_TYPE: Record<ListFormat, string> = { decimal: "1", lowerAlpha: "a", upperAlpha: "A", lowerRoman: "i", upperRoman: "I" };

/** The CSS list-style-type of each format. */
export const LIST_CSS: Record<ListFormat, string> = { decimal: "decimal", lowerAlpha: "lower-alpha", upperAlpha: "upper-alpha", lowerRoman: "lower-roman", upperRoman: "upper-roman" };

/** The CSS list style that draws a numbering: with ")", one of `PAREN_COUNTER_CSS`'s counter styles. */
export const listStyleType = (n: ListNumbering) => (n.delimiter === ")" ? `vn-${LIST_CSS[n.format]}-paren` : LIST_CSS[n.format]);

/** The counter styles that end each number with ")" (the page's style sheet holds the same). */
export const PAREN_COUNTER_CSS = Object.values(LIST_CSS)
  .map((css) => `@counter-style vn-${css}-paren { system: extends ${css}; suffix: ") "; }`)
  .join("\n");

const FORMAT_OF_TYPE = new Map(Object.entries(LIST_TYPE).map(([f, t]) => [t, f as ListFormat]));

/** The numbering of a list's attributes; anything unknown counts as "1." does. */
export function listNumbering(attrs: Record<string, unknown> | undefined | null): ListNumbering {
  const format = (typeof attrs?.type === "string" && FORMAT_OF_TYPE.get(attrs.type)) || "decimal";
  return { format, delimiter: attrs?.delimiter === ")" ? ")" : "." };
}

/** The attributes that store a numbering (null where it is the default, so they are left out). */
export function numberingAttrs(n: ListNumbering): { type: string | null; delimiter: string | null } {
  return { type: n.format === "decimal" ? null : LIST_TYPE[n.format], delimiter: n.delimiter === ")" ? ")" : null };
}

export const sameNumbering = (a: ListNumbering, b: ListNumbering) => a.format === b.format && a.delimiter === b.delimiter;

const ROMAN: [number, string][] = [
  [1000, "m"], [900, "cm"], [500, "d"], [400, "cd"], [100, "c"], [90, "xc"],
  [50, "l"], [40, "xl"], [10, "x"], [9, "ix"], [5, "v"], [4, "iv"], [1, "i"],
];

function roman(n: number): string {
  let out = "";
  for (const [v, s] of ROMAN) for (; n >= v; n -= v) out += s;
  return out;
}

/** Letters as CSS counts them: a … z, aa, ab … (a list's count may run past 26). */
function letters(n: number): string {
  let out = "";
  for (; n > 0; n = Math.floor((n - 1) / 26)) out = String.fromCharCode(97 + ((n - 1) % 26)) + out;
  return out;
}

/** The figures of number `n` (letters and numerals count from 1; outside their range, digits). */
export function listFigures(n: number, format: ListFormat): string {
  const whole = Math.trunc(n);
  if (format === "decimal" || whole < 1 || ((format === "lowerRoman" || format === "upperRoman") && whole > 3999)) return String(whole);
  const text = format === "lowerAlpha" || format === "upperAlpha" ? letters(whole) : roman(whole);
  return format === "upperAlpha" || format === "upperRoman" ? text.toUpperCase() : text;
}

/** The marker before item `n`: "3.", "c)", "iv." … */
export const listMarker = (n: number, numbering: ListNumbering) => listFigures(n, numbering.format) + numbering.delimiter;

/** The choices the editor offers, each shown as its first three markers. */
export const NUMBERING_CHOICES: ListNumbering[] = [
  { format: "decimal", delimiter: "." },
  { format: "decimal", delimiter: ")" },
  { format: "lowerAlpha", delimiter: "." },
  { format: "lowerAlpha", delimiter: ")" },
  { format: "upperAlpha", delimiter: "." },
  { format: "upperAlpha", delimiter: ")" },
  { format: "lowerRoman", delimiter: "." },
  { format: "lowerRoman", delimiter: ")" },
  { format: "upperRoman", delimiter: "." },
];

/** Every way a list can count. */
export const ALL_NUMBERINGS: ListNumbering[] = (Object.keys(LIST_TYPE) as ListFormat[]).flatMap((format) => [{ format, delimiter: "." as const }, { format, delimiter: ")" as const }]);

/** The class an ordered list of this numbering carries in HTML read in (a Word file's lists). */
export const listClass = (n: ListNumbering) => `vn-list-${n.format}${n.delimiter === ")" ? "-paren" : ""}`;

/**
 * How a list read in as HTML counts: by the class the Word reading gives it, else by HTML's
 * `type` attribute ("a", "A", "i", "I").
 */
export function htmlListNumbering(el: Element): ListNumbering {
  for (const c of el.classList) {
    const m = /^vn-list-(\w+?)(-paren)?$/.exec(c);
    if (m && m[1] in LIST_TYPE) return { format: m[1] as ListFormat, delimiter: m[2] ? ")" : "." };
  }
  return listNumbering({ type: el.getAttribute("type") });
}

export const numberingLabel = (n: ListNumbering) => [1, 2, 3].map((i) => listMarker(i, n)).join(" ");
