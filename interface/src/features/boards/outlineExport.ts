// The outline document of a non-fiction book exported on its own: each level-1 heading starts a
// chapter titled by it (text before the first heading goes under "Outline"), built by the same
// writers as the manuscript's export.
import { writeExportFile, type BookManifest, type DocNode } from "../../bridge/commands";
import { buildDocx } from "../export/docx";
import { cleanTitle } from "../export/fileName";
import { buildMarkdown, buildWebPage } from "../export/markdown";
import { readBookMatter } from "../../document/bookMatter";
import { buildExportModel } from "../export/model";
import type { ExportInput } from "../export/bookBuilder";
import { plainText } from "../export/modelHelpers";

export type OutlineFormat = "docx" | "md" | "html";
export const OUTLINE_FORMATS: { id: OutlineFormat; label: string; filter: string }[] = [
  { id: "docx", label: "Word", filter: "Word Document" },
  { id: "md", label: "Markdown", filter: "Markdown" },
  { id: "html", label: "Web page", filter: "Web Page" },
];

/** The outline's parts as chapters: a level-1 heading's title and the blocks up to the next one. */
export function outlineChapters(doc: DocNode | null): { title: string; content: DocNode[] }[] {
  const out: { title: string; content: DocNode[] }[] = [];
  for (const n of doc?.content ?? []) {
    if (n.type === "heading" && (n.attrs?.level ?? 1) === 1) out.push({ title: plainText(n).trim() || "Untitled", content: [] });
    else {
      if (!out.length) out.push({ title: "Outline", content: [] });
      out[out.length - 1].content.push(n);
    }
  }
  return out;
}

/** The export input of an outline: its chapters as one-scene chapters, with no book matter. */
export function outlineExportInput(manifest: BookManifest, doc: DocNode | null): ExportInput {
  const chapters = outlineChapters(doc);
  const scenes = new Map<string, unknown>();
  const structure = chapters.map((c, i) => {
    const id = `outline-${i + 1}`;
    scenes.set(`${id}-text`, { type: "doc", content: c.content });
    return { id, title: c.title, scenes: [{ id: `${id}-text`, title: c.title }] };
  });
  const title = `${typeof manifest.title === "string" && manifest.title.trim() ? manifest.title.trim() : "Untitled"} - Outline`;
  const outline = { title, revaro: manifest.revaro ?? "", bookType: "nonfiction", structure } as unknown as BookManifest;
  return { manifest: outline, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: new Date().getFullYear() };
}

export async function outlineBytes(manifest: BookManifest, doc: DocNode | null, format: OutlineFormat): Promise<Uint8Array> {
  const model = buildExportModel(outlineExportInput(manifest, doc));
  if (format === "docx") return buildDocx(model);
  if (format === "md") return (await buildMarkdown(model)).bytes;
  return buildWebPage(model);
}

export const outlineFileName = (manifest: BookManifest, format: OutlineFormat) => `${cleanTitle(`${typeof manifest.title === "string" ? manifest.title : ""} - Outline`)}.${format}`;

/** Asks where to save and writes the file; false when the user cancelled. */
export async function saveOutline(manifest: BookManifest, doc: DocNode | null, format: OutlineFormat): Promise<boolean> {
  const { save } = await import("../../bridge/dialog");
  const f = OUTLINE_FORMATS.find((x) => x.id === format)!;
  const path = await save({ title: "Export the outline", defaultPath: outlineFileName(manifest, format), filters: [{ name: f.filter, extensions: [format] }] });
  if (!path) return false;
  await writeExportFile(path, await outlineBytes(manifest, doc, format));
  return true;
}
