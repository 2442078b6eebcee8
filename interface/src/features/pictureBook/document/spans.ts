// Styled ranges inside a text box: kept clamped, non-empty, styled and sorted, re-encoded as
// runs of equal style after every change, and carried along when the text is edited.
import type { Span, TextBox } from "./types";

export type SpanStyle = Omit<Span, "start" | "end">;
const SPAN_KEYS = ["bold", "italic", "color", "fontFamily"] as const;

const styleOf = (s: Span): SpanStyle => {
  const out: SpanStyle = {};
  for (const k of SPAN_KEYS) if (s[k] !== undefined) (out as Record<string, unknown>)[k] = s[k];
  return out;
};
const hasStyle = (s: SpanStyle) => SPAN_KEYS.some((k) => s[k] !== undefined);
const sameStyle = (a: SpanStyle, b: SpanStyle) => SPAN_KEYS.every((k) => a[k] === b[k]);

/** Spans clamped to a text of `length`, empty and unstyled ones dropped, sorted by start then end. */
export function cleanSpans(spans: readonly Span[] | undefined, length: number): Span[] {
  const out: Span[] = [];
  for (const s of spans ?? []) {
    if (!s || typeof s.start !== "number" || typeof s.end !== "number") continue;
    const start = Math.max(0, Math.min(length, Math.floor(s.start)));
    const end = Math.max(0, Math.min(length, Math.floor(s.end)));
    const style = styleOf(s);
    if (end <= start || !hasStyle(style)) continue;
    out.push({ start, end, ...style });
  }
  return out.sort((a, b) => a.start - b.start || a.end - b.end);
}

/** The style of every character (later spans win over earlier ones). */
function paint(spans: readonly Span[], length: number): SpanStyle[] {
  const chars: SpanStyle[] = Array.from({ length }, () => ({}));
  for (const s of spans) for (let i = s.start; i < s.end && i < length; i++) chars[i] = { ...chars[i], ...styleOf(s) };
  return chars;
}

/** Runs of equal style as spans. */
function encode(chars: readonly SpanStyle[]): Span[] {
  const out: Span[] = [];
  let i = 0;
  while (i < chars.length) {
    let j = i + 1;
    while (j < chars.length && sameStyle(chars[j], chars[i])) j++;
    if (hasStyle(chars[i])) out.push({ start: i, end: j, ...chars[i] });
    i = j;
  }
  return out;
}

/**
 * Styles [from, to) of a box: `style` values set, `undefined` values taken away (so the whole
 * box's style shows through again).
 */
export function styleRange(box: TextBox, from: number, to: number, style: Partial<Record<keyof SpanStyle, unknown>>): Span[] {
  const chars = paint(cleanSpans(box.spans, box.text.length), box.text.length);
  for (let i = Math.max(0, from); i < Math.min(to, chars.length); i++) {
    const c: Record<string, unknown> = { ...chars[i] };
    for (const [k, v] of Object.entries(style)) {
      if (v === undefined || v === null) delete c[k];
      else c[k] = v;
    }
    chars[i] = c as SpanStyle;
  }
  return encode(chars);
}

/**
 * Spans after the text changes from `before` to `after`: the common prefix and suffix keep their
 * styles; characters inside the change lose theirs.
 */
export function moveSpans(spans: readonly Span[] | undefined, before: string, after: string): Span[] {
  if (!spans || spans.length === 0) return [];
  let p = 0;
  while (p < before.length && p < after.length && before[p] === after[p]) p++;
  let s = 0;
  while (s < before.length - p && s < after.length - p && before[before.length - 1 - s] === after[after.length - 1 - s]) s++;
  const old = paint(cleanSpans(spans, before.length), before.length);
  const chars: SpanStyle[] = [...old.slice(0, p), ...Array.from({ length: after.length - p - s }, () => ({})), ...old.slice(before.length - s)];
  return encode(chars);
}

/** Pieces of one line [from, to) of a box's text with their span style, for measuring and drawing. */
export function piecesOf(spans: readonly Span[], from: number, to: number): { start: number; end: number; style: SpanStyle }[] {
  const cuts = new Set<number>([from, to]);
  for (const sp of spans) {
    if (sp.start > from && sp.start < to) cuts.add(sp.start);
    if (sp.end > from && sp.end < to) cuts.add(sp.end);
  }
  const at = [...cuts].sort((a, b) => a - b);
  const out: { start: number; end: number; style: SpanStyle }[] = [];
  for (let i = 0; i + 1 < at.length; i++) {
    const style: SpanStyle = {};
    for (const sp of spans) if (sp.start <= at[i] && sp.end >= at[i + 1]) Object.assign(style, styleOf(sp));
    out.push({ start: at[i], end: at[i + 1], style });
  }
  return out;
}
