// Word files with tracked changes and comments for the comparison tests, built with JSZip as
// Word lays them out, and a non-fiction book written through the real back end.
import JSZip from "jszip";
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { esc, run } from "./importFixtures";
import type { RealBackEnd } from "./realBackend";

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const W14 = "http://schemas.microsoft.com/office/word/2010/wordml";
const W15 = "http://schemas.microsoft.com/office/word/2012/wordml";
const M = "http://schemas.openxmlformats.org/officeDocument/2006/math";

export { run };
export const p = (inner: string, style?: string) => `<w:p>${style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : ""}${inner.startsWith("<") ? inner : run(inner)}</w:p>`;
export const ins = (author: string, text: string) => `<w:ins w:id="9" w:author="${esc(author)}" w:date="2026-01-02T10:00:00Z">${run(text)}</w:ins>`;
export const del = (author: string, text: string) =>
  `<w:del w:id="8" w:author="${esc(author)}" w:date="2026-01-02T10:00:00Z"><w:r><w:delText xml:space="preserve">${esc(text)}</w:delText></w:r></w:del>`;
export const commented = (id: string, text: string) =>
  `<w:commentRangeStart w:id="${id}"/>${run(text)}<w:commentRangeEnd w:id="${id}"/><w:r><w:commentReference w:id="${id}"/></w:r>`;
export const math = `<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>`;

export interface Comment {
  id: string;
  author: string;
  text: string;
  date?: string;
  parent?: string;
  done?: boolean;
}

/** A Word document of these body paragraphs, with comments (and their replies and done marks). */
export async function wordDoc(body: string[], comments: Comment[] = [], extra: Record<string, string> = {}): Promise<Uint8Array> {
  const zip = new JSZip();
  zip.file(
    "[Content_Types].xml",
    `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`,
  );
  zip.file(
    "_rels/.rels",
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>`,
  );
  const rels: string[] = [];
  if (comments.length) {
    rels.push(`<Relationship Id="rC" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="comments.xml"/>`);
    rels.push(`<Relationship Id="rX" Type="http://schemas.microsoft.com/office/2011/relationships/commentsExtended" Target="commentsExtended.xml"/>`);
    const para = (c: Comment) => `p${c.id.padStart(7, "0")}`;
    zip.file(
      "word/comments.xml",
      `<?xml version="1.0" encoding="UTF-8"?><w:comments xmlns:w="${W}" xmlns:w14="${W14}">${comments
        .map(
          (c) =>
            `<w:comment w:id="${c.id}" w:author="${esc(c.author)}" w:date="${c.date ?? "2026-01-03T09:30:00Z"}">${c.text
              .split("\n")
              .map((line, i, all) => `<w:p${i === all.length - 1 ? ` w14:paraId="${para(c)}"` : ""}>${run(line)}</w:p>`)
              .join("")}</w:comment>`,
        )
        .join("")}</w:comments>`,
    );
    zip.file(
      "word/commentsExtended.xml",
      `<?xml version="1.0" encoding="UTF-8"?><w15:commentsEx xmlns:w15="${W15}">${comments
        .map((c) => {
          const parent = c.parent ? comments.find((x) => x.id === c.parent) : undefined;
          return `<w15:commentEx w15:paraId="${para(c)}"${parent ? ` w15:paraIdParent="${para(parent)}"` : ""} w15:done="${c.done ? 1 : 0}"/>`;
        })
        .join("")}</w15:commentsEx>`,
    );
  }
  zip.file(
    "word/_rels/document.xml.rels",
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels.join("")}</Relationships>`,
  );
  zip.file("word/document.xml", `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}" xmlns:m="${M}"><w:body>${body.join("")}</w:body></w:document>`);
  for (const [name, text] of Object.entries(extra)) zip.file(name, text);
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}

export const textPara = (text: string): DocNode => ({ type: "paragraph", content: text ? [{ type: "text", text }] : [] });

/** A non-fiction book of chapters of one scene each, stored by the real back end; returns its folder and scene ids. */
export function storeBook(backend: RealBackEnd, title: string, chapters: { title: string; blocks: DocNode[] }[]): { folderName: string; sceneIds: string[]; manifest: BookManifest } {
  const [made, folderName] = backend.invoke("create_project", { title, subtitle: "", revaro: "", synopsis: "", bookType: "nonfiction" }).ok as [BookManifest, string];
  const sceneIds = chapters.map((_, i) => `00000000-0000-4000-8000-${String(i + 1).padStart(12, "0")}`);
  const structure = chapters.map((c, i) => ({ id: `10000000-0000-4000-8000-${String(i + 1).padStart(12, "0")}`, title: c.title, scenes: [{ id: sceneIds[i], title: "Section 1" }] }));
  const manifest = { ...made, structure } as BookManifest;
  const w = backend.invoke("write_manifest", { folderName, manifest });
  if (w.err) throw new Error(JSON.stringify(w.err));
  chapters.forEach((c, i) => {
    const r = backend.invoke("write_scene", { folderName, scene: { schemaVersion: 1, id: sceneIds[i], wordCount: 0, updatedAt: "", doc: { type: "doc", content: c.blocks } } });
    if (r.err) throw new Error(JSON.stringify(r.err));
  });
  return { folderName, sceneIds, manifest: backend.invoke("read_manifest", { folderName }).ok as BookManifest };
}

/**
 * A zip holding "word/document.xml" deflated from `data`, whose headers state `stated` unpacked
 * bytes (the true compressed size, so the entry can be found and read).
 */
export async function lyingZip(data: Uint8Array, stated: number): Promise<Uint8Array> {
  const zlib = (await import(/* @vite-ignore */ "node:zlib" as string)) as { deflateRawSync(d: Uint8Array): Uint8Array };
  const packed = zlib.deflateRawSync(data);
  const name = new TextEncoder().encode("word/document.xml");
  const local = new DataView(new ArrayBuffer(30));
  [
    [0, 0x04034b50, 4],
    [4, 20, 2],
    [8, 8, 2],
    [18, packed.length, 4],
    [22, stated, 4],
    [26, name.length, 2],
  ].forEach(([at, v, n]) => (n === 4 ? local.setUint32(at, v, true) : local.setUint16(at, v, true)));
  const central = new DataView(new ArrayBuffer(46));
  [
    [0, 0x02014b50, 4],
    [4, 20, 2],
    [6, 20, 2],
    [10, 8, 2],
    [20, packed.length, 4],
    [24, stated, 4],
    [28, name.length, 2],
  ].forEach(([at, v, n]) => (n === 4 ? central.setUint32(at, v, true) : central.setUint16(at, v, true)));
  const cdAt = 30 + name.length + packed.length;
  const end = new DataView(new ArrayBuffer(22));
  [
    [0, 0x06054b50, 4],
    [8, 1, 2],
    [10, 1, 2],
    [12, 46 + name.length, 4],
    [16, cdAt, 4],
  ].forEach(([at, v, n]) => (n === 4 ? end.setUint32(at, v, true) : end.setUint16(at, v, true)));
  const parts = [new Uint8Array(local.buffer), name, packed, new Uint8Array(central.buffer), name, new Uint8Array(end.buffer)];
  const out = new Uint8Array(parts.reduce((n, x) => n + x.length, 0));
  let at = 0;
  for (const x of parts) {
    out.set(x, at);
    at += x.length;
  }
  return out;
}
