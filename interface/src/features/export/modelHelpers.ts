// Small rules the export model is built with and its writers share: anchors, greys, light
// markup, word counts, the running head, picture sizes and plain text.
import type { DocNode } from "../../bridge/commands";
import type { Block, Picture, Run } from "./blocks";

export const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
export const str = (v: unknown) => (typeof v === "string" ? v : "");
export const three = (n: number) => String(n).padStart(3, "0");

/** An anchor id safe in every output: letters, digits, "_", "-" and "."; starts with a letter. */
export function anchorId(raw: string): string {
  const s = raw.replace(/[^A-Za-z0-9_.-]/g, "_");
  return /^[A-Za-z]/.test(s) ? s : "a" + s;
}
export const refAnchorOf = (id: string) => anchorId("ref-" + id);

/** The grey of a colour written "#rgb", "#rrggbb", "#rrggbbaa", rgb() or rgba(); other text unchanged. */
export function toGrey(colour: string): string {
  const c = colour.trim();
  const grey = (r: number, g: number, b: number) => Math.max(0, Math.min(255, Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b)));
  const hex2 = (n: number) => n.toString(16).padStart(2, "0");
  let m = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(c);
  if (m) {
    const h = m[1].length === 3 ? m[1].split("").map((x) => x + x).join("") : m[1];
    const v = hex2(grey(parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)));
    return "#" + v + v + v + (h.length === 8 ? h.slice(6) : "");
  }
  m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.%]+)\s*)?\)$/i.exec(c);
  if (m) {
    const v = grey(Number(m[1]), Number(m[2]), Number(m[3]));
    return m[4] !== undefined ? `rgba(${v}, ${v}, ${v}, ${m[4]})` : `rgb(${v}, ${v}, ${v})`;
  }
  return colour;
}

/** Six-digit lower-case hex of a stored colour, or undefined. */
export function hexColour(v: unknown): string | undefined {
  if (typeof v !== "string") return undefined;
  const c = v.trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(c)) return c;
  if (/^#[0-9a-f]{3}$/.test(c)) return "#" + c.slice(1).split("").map((x) => x + x).join("");
  const m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)/.exec(c);
  if (m) return "#" + [m[1], m[2], m[3]].map((x) => Math.min(255, Number(x)).toString(16).padStart(2, "0")).join("");
  return undefined;
}

/** Light markup of custom pages: paragraphs, bulleted and numbered lists, * italic, ** bold, *** both. */
export function lightMarkupBlocks(text: string, indentFirst = false): Block[] {
  const blocks: Block[] = [];
  for (const para of text.replace(/\r\n?/g, "\n").split(/\n\s*\n/)) {
    const lines = para.split("\n").filter((l) => l.trim());
    if (!lines.length) continue;
    const bullet = /^\s*(?:[-•]|\*(?!\*))\s+/;
    const numbered = /^\s*(\d+)[.)]\s+/;
    let i = 0;
    while (i < lines.length) {
      const kind = bullet.test(lines[i]) ? "b" : numbered.test(lines[i]) ? "n" : "p";
      if (kind === "p") {
        const run: string[] = [];
        while (i < lines.length && !bullet.test(lines[i]) && !numbered.test(lines[i])) run.push(lines[i++].trim());
        blocks.push({ kind: "paragraph", runs: inlineMarkup(run.join(" ")), indent: indentFirst });
      } else {
        const re = kind === "b" ? bullet : numbered;
        const start = kind === "n" ? Number(numbered.exec(lines[i])![1]) : 1;
        const items: Block[][] = [];
        while (i < lines.length && re.test(lines[i])) {
          items.push([{ kind: "paragraph", runs: inlineMarkup(lines[i].replace(re, "").trim()), indent: false }]);
          i++;
        }
        blocks.push({ kind: "list", ordered: kind === "n", start, items });
      }
    }
  }
  return blocks;
}

function inlineMarkup(text: string): Run[] {
  const runs: Run[] = [];
  const re = /\*\*\*([^*]+)\*\*\*|\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*/g;
  let at = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m.index > at) runs.push({ text: text.slice(at, m.index) });
    if (m[1] !== undefined) runs.push({ text: m[1], bold: true, italic: true });
    else if (m[2] !== undefined) runs.push({ text: m[2], bold: true });
    else runs.push({ text: m[3], italic: true });
    at = m.index + m[0].length;
  }
  if (at < text.length) runs.push({ text: text.slice(at) });
  return runs;
}

export const plainParagraphs = (text: string): Block[] =>
  text
    .replace(/\r\n?/g, "\n")
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean)
    .map((p) => ({ kind: "paragraph" as const, runs: [{ text: p.replace(/\s*\n\s*/g, " ") }], indent: false }));

/** "about 84,000 words": tens below 1,000, hundreds below 10,000, else thousands, never below the step. */
export function roundedWordCount(n: number): string {
  const step = n < 1000 ? 10 : n < 10000 ? 100 : 1000;
  const v = Math.max(step, Math.round(n / step) * step);
  return `about ${v.toLocaleString("en-US")} words`;
}

/** The submission's running head: last name / first four words of the title. */
export function submissionRunningHead(author: string, title: string): string {
  const last = author.trim().split(/\s+/).filter(Boolean).pop() ?? "";
  const words = title.trim().split(/\s+/).filter(Boolean).slice(0, 4).join(" ");
  return [last, words].filter(Boolean).join(" / ");
}

/** Pixel size of PNG and JPEG data, read from the header. */
export function pictureSize(data: Uint8Array): { width: number; height: number } | undefined {
  if (data.length > 24 && data[0] === 0x89 && data[1] === 0x50) {
    const dv = new DataView(data.buffer, data.byteOffset, data.byteLength);
    return { width: dv.getUint32(16), height: dv.getUint32(20) };
  }
  if (data.length > 4 && data[0] === 0xff && data[1] === 0xd8) {
    let i = 2;
    while (i + 9 < data.length) {
      if (data[i] !== 0xff) return undefined;
      const marker = data[i + 1];
      const len = (data[i + 2] << 8) | data[i + 3];
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return { height: (data[i + 5] << 8) | data[i + 6], width: (data[i + 7] << 8) | data[i + 8] };
      }
      i += 2 + len;
    }
  }
  return undefined;
}

/** A picture from a data URL as the back end replies it. */
export function pictureFromDataUrl(url: string): Picture | null {
  const m = /^data:([^;,]+);base64,(.*)$/s.exec(url);
  if (!m) return null;
  const bin = atob(m[2]);
  const data = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) data[i] = bin.charCodeAt(i);
  const sniff = data[0] === 0x89 ? "image/png" : data[0] === 0xff && data[1] === 0xd8 ? "image/jpeg" : data[0] === 0x47 && data[1] === 0x49 ? "image/gif" : m[1];
  const ext = sniff === "image/png" ? "png" : sniff === "image/jpeg" ? "jpg" : sniff === "image/gif" ? "gif" : "webp";
  return { data, ext, mime: sniff === "image/webp" || ext === "webp" ? "image/webp" : sniff, ...pictureSize(data) };
}

/** The plain text of a node. */
export function plainText(n: DocNode): string {
  if (n.type === "text") return str(n.text);
  return (n.content ?? []).map(plainText).join("");
}

export function walk(nodes: DocNode[] | undefined, fn: (n: DocNode) => void) {
  for (const n of nodes ?? []) {
    if (!isRecord(n)) continue;
    fn(n);
    walk(n.content, fn);
  }
}
