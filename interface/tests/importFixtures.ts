// Small real files for the import tests (Word documents and zips built with
// JSZip), and a book store behind the fake shell that records every command.
import JSZip from "jszip";
import { failReply, installFakeShell, jsonReply, type Received } from "./fakeShell";

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

export const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

export interface RunStyle {
  b?: boolean;
  i?: boolean;
  u?: boolean;
  strike?: boolean;
}

/** A run of text; `style` adds bold, italic, underline or strike. */
export function run(text: string, style: RunStyle = {}): string {
  const props =
    (style.b ? "<w:b/>" : "") + (style.i ? "<w:i/>" : "") + (style.u ? '<w:u w:val="single"/>' : "") + (style.strike ? "<w:strike/>" : "");
  return `<w:r>${props ? `<w:rPr>${props}</w:rPr>` : ""}<w:t xml:space="preserve">${esc(text)}</w:t></w:r>`;
}

/** A paragraph of runs (plain text is one run), optionally in a named style id. */
export function para(content: string | string[], styleId?: string): string {
  const runs = typeof content === "string" ? (content.startsWith("<w:") ? content : run(content)) : content.join("");
  return `<w:p>${styleId ? `<w:pPr><w:pStyle w:val="${styleId}"/></w:pPr>` : ""}${runs}</w:p>`;
}

export const heading1 = (text: string) => para(text, "Heading1");
export const caption = (text: string) => para(text, "Caption");

/** A paragraph holding one inline picture of the relationship `rId`. */
export function picture(rId: string, alt = ""): string {
  return `<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"><wp:extent cx="952500" cy="952500"/><wp:docPr id="1" name="Picture" descr="${esc(alt)}"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr><pic:cNvPr id="0" name="p"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="${rId}"/></pic:blipFill><pic:spPr/></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>`;
}

/** A table of plain cell texts. */
export function table(rows: string[][]): string {
  const tr = (cells: string[]) => `<w:tr>${cells.map((c) => `<w:tc>${para(c)}</w:tc>`).join("")}</w:tr>`;
  return `<w:tbl>${rows.map(tr).join("")}</w:tbl>`;
}

/** A run carrying a reference to footnote `id`. */
export const footnoteRef = (id: number) => `<w:r><w:footnoteReference w:id="${id}"/></w:r>`;

const bytesOf = (base64: string) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
/** A 1 × 1 red PNG. */
export const PNG = bytesOf("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABAQMAAAAl21bKAAAAA1BMVEX/AAAZ4gk3AAAACklEQVQI12NgAAAAAgAB4iG8MwAAAABJRU5ErkJggg==");
/** A 2 × 2 red JPEG. */
export const JPEG = bytesOf(
  "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAYEBQYFBAYGBQYHBwYIChAKCgkJChQODwwQFxQYGBcUFhYaHSUfGhsjHBYWICwgIyYnKSopGR8tMC0oMCUoKSj/2wBDAQcHBwoIChMKChMoGhYaKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCj/wAARCAACAAIDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAf/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABgj/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCdABykX//Z",
);
export const GIF = new TextEncoder().encode("GIF89a-not-kept");

export interface DocxOptions {
  /** Media files by relationship id: [file name in word/media, bytes]. */
  media?: Record<string, [string, Uint8Array]>;
  /** Footnote texts by id (ids from 1). */
  footnotes?: Record<number, string>;
  /** More `w:style` elements for the styles part. */
  styles?: string;
  /** Parts written as given, after (and over) the ones made here. */
  parts?: Record<string, string>;
}

/** A minimal Word document: content types, relationships, styles and the body. */
export async function makeDocx(body: string[], opts: DocxOptions = {}): Promise<Uint8Array> {
  const zip = new JSZip();
  const media = Object.entries(opts.media ?? {});
  zip.file(
    "[Content_Types].xml",
    `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Default Extension="jpeg" ContentType="image/jpeg"/><Default Extension="gif" ContentType="image/gif"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`,
  );
  zip.file(
    "_rels/.rels",
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>`,
  );
  const rels = [
    `<Relationship Id="rStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>`,
    ...media.map(
      ([id, [name]]) =>
        `<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/${name}"/>`,
    ),
  ];
  if (opts.footnotes)
    rels.push(`<Relationship Id="rNotes" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/>`);
  zip.file(
    "word/_rels/document.xml.rels",
    `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels.join("")}</Relationships>`,
  );
  zip.file(
    "word/styles.xml",
    `<?xml version="1.0" encoding="UTF-8"?><w:styles xmlns:w="${W}"><w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style><w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/></w:style><w:style w:type="paragraph" w:styleId="Caption"><w:name w:val="caption"/></w:style>${opts.styles ?? ""}</w:styles>`,
  );
  for (const [, [name, bytes]] of media) zip.file(`word/media/${name}`, bytes);
  if (opts.footnotes) {
    const notes = Object.entries(opts.footnotes)
      .map(([id, text]) => `<w:footnote w:id="${id}">${para(text)}</w:footnote>`)
      .join("");
    zip.file("word/footnotes.xml", `<?xml version="1.0" encoding="UTF-8"?><w:footnotes xmlns:w="${W}">${notes}</w:footnotes>`);
  }
  zip.file(
    "word/document.xml",
    `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>${body.join("")}</w:body></w:document>`,
  );
  for (const [name, text] of Object.entries(opts.parts ?? {})) zip.file(name, text);
  return zip.generateAsync({ type: "uint8array" });
}

export async function makeZip(files: Record<string, string | Uint8Array>): Promise<Uint8Array> {
  const zip = new JSZip();
  for (const [name, data] of Object.entries(files)) zip.file(name, data);
  return zip.generateAsync({ type: "uint8array" });
}

// ---------------------------------------------------------------------------
// A library behind the fake shell

export interface StoredBook {
  manifest: Record<string, unknown> | null;
  scenes: Map<string, { id: string; wordCount: number; doc: { type: string; content: unknown[] } }>;
  pictures: Map<string, Uint8Array>;
  matter: string | null;
  pictureBook: unknown;
}

type Args = Record<string, unknown>;
type Override = (args: Args) => unknown;

export class FakeLibrary {
  books = new Map<string, StoredBook>();
  calls: { cmd: string; args: Args }[] = [];
  /** Replies that replace the store's own: a function's result, or a thrown text as the failure. */
  overrides = new Map<string, Override>();
  deleted: string[] = [];
  private counter = 0;

  install() {
    return installFakeShell((req: Received) => this.answer(req));
  }

  /** The names of the commands received, in order. */
  names(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  failOn(cmd: string, message: string) {
    this.overrides.set(cmd, () => {
      throw message;
    });
  }

  add(folderName: string, manifest: Record<string, unknown>, more: Partial<StoredBook> = {}): StoredBook {
    const book: StoredBook = { manifest, scenes: new Map(), pictures: new Map(), matter: null, pictureBook: null, ...more };
    this.books.set(folderName, book);
    return book;
  }

  book(folderName: string): StoredBook {
    const b = this.books.get(folderName);
    if (!b) throw `no book ${folderName}`;
    return b;
  }

  private answer(req: Received): Response {
    const args = (req.json ?? {}) as Args;
    this.calls.push({ cmd: req.cmd, args });
    const override = this.overrides.get(req.cmd);
    try {
      return jsonReply(override ? override(args) : this.run(req.cmd, args));
    } catch (e) {
      return failReply(String(e));
    }
  }

  /** Just enough of the back end's merge: chapters joined in order, covers copied, matter pages handed back. */
  private merge(title: string, sources: string[], redrawn: Record<string, unknown[]> | null) {
    const name = `${title}.tamsu`;
    const types = sources.map((s) => this.book(s).manifest!.bookType);
    const kind = types.every((t) => t === types[0]) ? types[0] : "nonfiction";
    const structure: unknown[] = [];
    const books: unknown[] = [];
    const parts: unknown[] = [];
    const inserts: unknown[] = [];
    const pages: unknown[] = [];
    const made = this.add(name, {});
    for (const s of sources) {
      const src = this.book(s);
      const m = src.manifest as Record<string, unknown> & { structure: { id: string }[]; coverImage?: { kind: string; path: string | null } };
      const chapters = m.bookType === "children" && kind !== "children" ? (redrawn?.[s] ?? []) : m.structure;
      structure.push(...chapters);
      if (!(m.bookType === "children" && kind !== "children")) for (const [id, sc] of src.scenes) made.scenes.set(id, sc);
      const coverPath = m.coverImage?.kind === "uploaded" ? `manuscript/volume-cover-${++this.counter}.jpg` : null;
      const pb = src.pictureBook as { pages?: { id: string }[] } | null;
      if (kind === "children" && pb?.pages) pages.push(...pb.pages);
      books.push({
        title: m.title,
        revaro: m.revaro ?? "",
        chapterIds: (chapters as { id: string }[]).map((c) => c.id),
        coverPath,
        coverSeed: null,
        firstPageId: pb?.pages?.[0]?.id ?? null,
      });
      const matter = src.matter ? JSON.parse(src.matter) : {};
      parts.push(...(matter.parts ?? []));
      inserts.push(...(matter.inserts ?? []));
    }
    const manifest = { id: crypto.randomUUID(), title, bookType: kind, structure, coverImage: { kind: "generated", path: null, generatedSeed: null } };
    made.manifest = manifest;
    if (kind === "children") made.pictureBook = { schemaVersion: 1, pages };
    return { manifest, folderName: name, books, parts, inserts };
  }

  private run(cmd: string, a: Args): unknown {
    const folder = a.folderName as string;
    switch (cmd) {
      case "create_project": {
        const name = `${a.title || "Untitled"}.tamsu`;
        const chapterId = crypto.randomUUID();
        const sceneId = crypto.randomUUID();
        const manifest = {
          id: crypto.randomUUID(),
          title: a.title,
          subtitle: a.subtitle,
          revaro: a.revaro,
          synopsis: a.synopsis,
          bookType: a.bookType,
          coverImage: { kind: "generated", path: null, generatedSeed: { gradientFrom: "#111111", gradientTo: "#222222" } },
          structure: [{ id: chapterId, title: "Chapter 1", scenes: [{ id: sceneId, title: "Scene 1" }] }],
          lastEditPosition: { chapterId, sceneId },
        };
        const book = this.add(name, manifest);
        book.scenes.set(sceneId, { id: sceneId, wordCount: 0, doc: { type: "doc", content: [{ type: "paragraph" }] } });
        return [manifest, name];
      }
      case "read_manifest":
        return this.book(folder).manifest;
      case "write_manifest":
        this.book(folder).manifest = a.manifest as Record<string, unknown>;
        return null;
      case "write_scene": {
        const scene = a.scene as StoredBook["scenes"] extends Map<string, infer S> ? S : never;
        this.book(folder).scenes.set(scene.id, scene);
        return null;
      }
      case "delete_scene":
        if (!this.book(folder).scenes.delete(a.sceneId as string)) throw "No such file or directory (os error 2)";
        return null;
      case "import_manuscript_image_bytes": {
        const path = `manuscript/picture-${++this.counter}.${a.extension}`;
        this.book(folder).pictures.set(path, new Uint8Array(a.bytes as number[]));
        return path;
      }
      case "delete_project":
        this.book(folder);
        this.books.delete(folder);
        this.deleted.push(folder);
        return `1__${folder}`;
      case "read_book_matter":
        return this.book(folder).matter;
      case "write_book_matter":
        this.book(folder).matter = a.json as string;
        return null;
      case "merge_projects":
        return this.merge(a.title as string, a.sources as string[], (a.redrawn ?? null) as Record<string, unknown[]> | null);
      case "read_picture_book":
        return this.book(folder).pictureBook;
      case "write_picture_book":
        this.book(folder).pictureBook = a.document;
        return null;
    }
    throw `unexpected command ${cmd}`;
  }
}
