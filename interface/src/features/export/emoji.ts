// Emoji in the PDF, drawn from the emoji picture archive: finding them in text, naming
// their pictures, and turning a picture's shapes into path data the PDF library draws.
import type { Block } from "./blocks";
import type { ExportModel } from "./model";
import { toGrey } from "./modelHelpers";

// One emoji: flags (two regional indicators), keycaps, or a pictograph with its
// variation selector, skin tone and joined parts.
const EMOJI = /[\u{1F1E6}-\u{1F1FF}]{2}|[#*0-9]\uFE0F?\u20E3|\p{Extended_Pictographic}(?:\uFE0F|[\u{1F3FB}-\u{1F3FF}])*(?:\u200D\p{Extended_Pictographic}(?:\uFE0F|[\u{1F3FB}-\u{1F3FF}])*)*/gu;

// What every emoji holds one of: texts without any are passed over without a search, which
// keeps the walk over a long book's text cheap.
const MAYBE_EMOJI = /[\u{1F1E6}-\u{1F1FF}]|\u20E3|\p{Extended_Pictographic}/u;

/**
 * Whether a sequence is drawn as a picture. A short one (two characters or fewer) is a picture
 * only when asked for with U+FE0F, or from U+2300 up, or one of the arrows U+2194 to U+21AA:
 * "©", "®", "™" and "‼" of ordinary text stay letters.
 */
function drawnAsPicture(seq: string): boolean {
  if (seq.length > 2 || seq.includes("\uFE0F")) return true;
  const first = seq.codePointAt(0)!;
  return first >= 0x2300 || (first >= 0x2194 && first <= 0x21aa);
}

/** The text in pieces: plain text and emoji. */
export function splitEmoji(text: string): { text: string; emoji: boolean }[] {
  if (!MAYBE_EMOJI.test(text)) return text ? [{ text, emoji: false }] : [];
  const out: { text: string; emoji: boolean }[] = [];
  let at = 0;
  for (const m of text.matchAll(EMOJI)) {
    if (!drawnAsPicture(m[0])) continue;
    if (m.index! > at) out.push({ text: text.slice(at, m.index), emoji: false });
    out.push({ text: m[0], emoji: true });
    at = m.index! + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at), emoji: false });
  return out;
}

/** The archive's names for an emoji, best first: hex code points joined by "-", then without FE0F. */
export function emojiNames(emoji: string): string[] {
  const cps = [...emoji].map((c) => c.codePointAt(0)!.toString(16));
  const full = cps.join("-");
  const bare = cps.filter((c) => c !== "fe0f").join("-");
  return full === bare ? [full] : [full, bare];
}

/** Every emoji of some texts, by its first name. */
export function emojiIn(texts: Iterable<string>): Set<string> {
  const out = new Set<string>();
  for (const t of texts) if (MAYBE_EMOJI.test(t)) for (const part of splitEmoji(t)) if (part.emoji) out.add(part.text);
  return out;
}

export interface EmojiShape {
  d: string;
  fill: string;
}

const attr = (attrs: string, name: string) => new RegExp(`(?:^|\\s)${name}="([^"]*)"`).exec(attrs)?.[1];

/**
 * The filled shapes of an emoji picture (paths, circles and ellipses, with fills inherited
 * from their groups), in the picture's own 36 × 36 units. Read with patterns, not a DOM, so
 * it also runs in a worker.
 */
export function emojiShapes(svg: string): EmojiShape[] {
  const out: EmojiShape[] = [];
  const fills: (string | undefined)[] = [];
  const skip = /<(defs|clipPath|mask)\b[\s\S]*?<\/\1>/g;
  const body = svg.replace(skip, "");
  for (const m of body.matchAll(/<(\/?)(g|path|circle|ellipse|rect)\b([^>]*?)(\/?)>/g)) {
    const [, close, tag, attrs, selfClose] = m;
    if (tag === "g") {
      if (close) fills.pop();
      else if (!selfClose) fills.push(attr(attrs, "fill") ?? fills[fills.length - 1]);
      continue;
    }
    if (close) continue;
    const fill = attr(attrs, "fill") ?? fills[fills.length - 1] ?? "#000";
    if (fill === "none") continue;
    const num = (n: string) => Number(attr(attrs, n) ?? 0);
    let d = "";
    if (tag === "path") d = attr(attrs, "d") ?? "";
    else if (tag === "circle" || tag === "ellipse") {
      const rx = tag === "circle" ? num("r") : num("rx");
      const ry = tag === "circle" ? num("r") : num("ry");
      const cx = num("cx");
      const cy = num("cy");
      if (rx > 0 && ry > 0) d = `M${cx - rx} ${cy}a${rx} ${ry} 0 1 0 ${2 * rx} 0a${rx} ${ry} 0 1 0 ${-2 * rx} 0z`;
    } else if (tag === "rect") {
      const w = num("width");
      const h = num("height");
      if (w > 0 && h > 0) d = `M${num("x")} ${num("y")}h${w}v${h}h${-w}z`;
    }
    if (d) out.push({ d, fill });
  }
  return out;
}

/** "#rgb" or "#rrggbb" as 0..1 channels (black for anything else). */
export function fillChannels(fill: string): [number, number, number] {
  let h = fill.trim().replace(/^#/, "");
  if (/^[0-9a-f]{3}$/i.test(h)) h = h.split("").map((c) => c + c).join("");
  if (!/^[0-9a-f]{6}$/i.test(h)) return [0, 0, 0];
  const n = parseInt(h, 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

/** Every text of an export model that the PDF sets. */
export function* modelTexts(model: ExportModel): Generator<string> {
  yield model.title;
  yield model.subtitle;
  yield model.revaro;
  function* blocks(list: Block[]): Generator<string> {
    for (const b of list) {
      if (b.kind === "paragraph" || b.kind === "heading") for (const r of b.runs) yield r.text;
      else if (b.kind === "notes") for (const n of b.notes) for (const r of n.runs) yield r.text;
      else if (b.kind === "quote" || b.kind === "callout") yield* blocks(b.blocks);
      else if (b.kind === "list") for (const it of b.items) yield* blocks(it);
      else if (b.kind === "table") for (const row of b.rows) for (const c of row) yield* blocks(c.blocks);
      if (b.kind === "callout") yield b.label;
      if (b.kind === "image" || b.kind === "imageMissing" || b.kind === "table") yield b.caption;
    }
  }
  for (const p of [...model.front, ...model.back]) {
    yield p.title;
    yield* blocks(p.blocks);
  }
  for (const c of model.chapters) {
    yield c.title;
    yield* blocks(c.blocks);
    for (const l of [...c.leadPages, ...c.trailPages]) {
      if (l.kind === "part") yield* [l.heading, l.title, l.epigraph, l.epigraphSource, ...l.contents];
      else yield* [l.insert.heading, l.insert.caption];
    }
  }
}

/** The pictures of the model's emoji from the archive (a zip of SVG files named by code points). */
export async function emojiPictures(model: ExportModel, archive: () => Promise<Uint8Array>): Promise<Record<string, string>> {
  const wanted = emojiIn(modelTexts(model));
  if (!wanted.size) return {};
  const { default: JSZip } = await import("jszip");
  const zip = await JSZip.loadAsync(await archive());
  const out: Record<string, string> = {};
  for (const e of wanted) {
    for (const name of emojiNames(e)) {
      const f = zip.file(`${name}.svg`);
      if (f) {
        const svg = await f.async("string");
        // A greyscale book's pictures are grey too.
        out[name] = model.greyscale ? svg.replace(/\bfill="([^"]*)"/g, (_m, c: string) => `fill="${toGrey(c)}"`) : svg;
        break;
      }
    }
  }
  return out;
}

/** The sentence a copyright page gains when the book's emoji are drawn from their pictures. */
export function emojiCredit(greyscale: boolean): string {
  const credit = "Emoji artwork from Twemoji, © Twitter, Inc. and other contributors, licensed under Creative Commons Attribution 4.0 (CC BY 4.0).";
  return greyscale ? credit.replace(/\.$/, "; shown here in greyscale.") : credit;
}

/** The model with the emoji credit on its copyright page when any emoji picture is drawn. */
export function withEmojiCredit(model: ExportModel, pictures: Record<string, string>): ExportModel {
  if (!Object.keys(pictures).length || !model.front.some((p) => p.id === "copyright")) return model;
  const credit: Block = { kind: "paragraph", runs: [{ text: emojiCredit(model.greyscale) }], indent: false };
  return { ...model, front: model.front.map((p) => (p.id === "copyright" ? { ...p, blocks: [...p.blocks, credit] } : p)) };
}
