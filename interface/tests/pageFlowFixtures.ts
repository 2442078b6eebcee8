// A non-fiction chapter whose pictures, box and table stand at one side with the text flowing
// beside them, each followed by a long paragraph of numbered words, so a reader of the laid-out
// pages can tell where each word landed.
import { zlibSync } from "fflate";
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { readBookMatter } from "../src/document/bookMatter";
import { pictureSize } from "../src/features/export/modelHelpers";
import type { ExportInput } from "../src/features/export/bookBuilder";
import type { Picture } from "../src/features/export/blocks";

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (b: Uint8Array) => {
  let c = 0xffffffff;
  for (const x of b) c = CRC[(c ^ x) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

/** A PNG of w × h pixels, grey or of the colour given. */
export function greyPng(w: number, h: number, colour: [number, number, number] = [0x88, 0x88, 0x88]): Uint8Array {
  const raw = new Uint8Array((w * 3 + 1) * h);
  for (let i = 0; i < w * h; i++) raw.set(colour, Math.floor(i / w) * (w * 3 + 1) + 1 + (i % w) * 3);
  const chunk = (type: string, data: Uint8Array) => {
    const out = new Uint8Array(12 + data.length);
    const v = new DataView(out.buffer);
    v.setUint32(0, data.length);
    out.set([...type].map((c) => c.charCodeAt(0)), 4);
    out.set(data, 8);
    v.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  };
  const ihdr = new Uint8Array(13);
  const iv = new DataView(ihdr.buffer);
  iv.setUint32(0, w);
  iv.setUint32(4, h);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const parts = [Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr), chunk("IDAT", zlibSync(raw)), chunk("IEND", new Uint8Array())];
  const out = new Uint8Array(parts.reduce((s, p) => s + p.length, 0));
  parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
  return out;
}

export const picture = (w: number, h: number): Picture => {
  const data = greyPng(w, h);
  return { data, ext: "png", mime: "image/png", ...pictureSize(data) };
};

const text = (t: string): DocNode => ({ type: "text", text: t });
const para = (t: string): DocNode => ({ type: "paragraph", content: [text(t)] });
/** Words "<tag>1" … "<tag>n". */
export const words = (tag: string, n: number) => Array.from({ length: n }, (_, i) => `${tag}${i + 1}`).join(" ");

/** Each placed block, its side and share, and the tag of the words that follow it. */
export const FLOWING = [
  { tag: "lampword", side: "left", share: 0.4 },
  { tag: "plainword", side: "right", share: 0.35 },
  { tag: "boxword", side: "right", share: 0.4 },
  { tag: "tableword", side: "left", share: 0.45 },
] as const;

export function flowBook(): ExportInput {
  const manifest: BookManifest = {
    id: "flow",
    title: "Flowing Text",
    revaro: "Ines Marr",
    bookType: "nonfiction",
    document: { numbering: "decimal" },
    structure: FLOWING.map((f, i) => ({ id: `c${i + 1}`, title: `Chapter ${f.tag}`, scenes: [{ id: `s${i + 1}`, title: "" }] })),
  };
  const blocks: DocNode[] = [
    { type: "manuscriptImage", attrs: { path: "manuscript/tall.png", caption: "A tall lamp", refId: "fig-tall", wrap: true, align: "left", share: 0.4 } },
    { type: "manuscriptImage", attrs: { path: "manuscript/tall.png", free: true, fx: 0.65, fy: 0, share: 0.35 } },
    { type: "callout", attrs: { type: "note", wrap: true, align: "right", share: 0.4 }, content: [para(`Boxed ${words("inbox", 40)}`)] },
    {
      type: "table",
      attrs: { tableStyle: "grid", wrap: true, align: "left", share: 0.45 },
      content: Array.from({ length: 8 }, (_, r) => ({ type: "tableRow", content: [0, 1].map((c) => ({ type: "tableCell", content: [para(`cell${r}${c}`)] })) })),
    },
  ];
  const scenes = new Map<string, unknown>(FLOWING.map((f, i) => [`s${i + 1}`, { type: "doc", content: [blocks[i], para(words(f.tag, 260)), para("Closing words.")] }]));
  return {
    manifest,
    scenes,
    matter: readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "textbook" } })),
    purpose: "publish",
    pictures: new Map([["manuscript/tall.png", picture(300, 420)]]),
    year: 2026,
  };
}
