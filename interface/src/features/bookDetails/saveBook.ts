// What the book form does when it is sent: create, import, merge or save the
// details of a book. The screen shows the outcome; these throw the error text.
import {
  createProject,
  deleteProject,
  deleteScene,
  importCoverBytes,
  listProjects,
  writeCoverProject,
  writeManifest,
  writePictureBook,
  writeResearchEntry,
  writeScene,
  type BookManifest,
  type CoverImage,
} from "../../bridge/commands";
import { bookFor } from "../../stores/book";
import { newUuid } from "../../shared/ids";
import { forgetCovers } from "../library/covers";
import { newPictureBook, type PageFormat } from "./pageSize";
import { applySeries, seriesChanged, type SeriesSettings } from "./seriesSettings";
import { docWordCount, guidanceDoc, templateById, type TemplateId } from "./templates";
import { importDocument, importRefusal } from "./importDocument";
import { mergeBooks, type MergeOptions } from "./mergeBooks";

export type BookTypeChoice = "fiction" | "nonfiction" | "children";

export interface DetailFields {
  title: string;
  subtitle: string;
  revaro: string;
  synopsis: string;
  bookType: BookTypeChoice;
}

export interface GradientSeed {
  gradientFrom: string;
  gradientTo: string;
}

export type CoverChoice =
  | { kind: "keep" }
  | { kind: "generated"; seed: GradientSeed }
  | { kind: "upload"; fileName: string; bytes: Uint8Array };

/** A cover design made in the form, stored beside the book. */
export interface CoverDesign {
  kind: "ebook" | "paperback";
  json: string;
}

export const MERGE_TOO_FEW = "Choose at least two books to put together.";

const GRADIENTS: readonly GradientSeed[] = [
  { gradientFrom: "#0f172a", gradientTo: "#38bdf8" },
  { gradientFrom: "#1e293b", gradientTo: "#a855f7" },
  { gradientFrom: "#0f172a", gradientTo: "#22c55e" },
  { gradientFrom: "#1e293b", gradientTo: "#f97316" },
  { gradientFrom: "#0f172a", gradientTo: "#ec4899" },
  { gradientFrom: "#1e293b", gradientTo: "#6366f1" },
];

/** New cover colours, different from the current ones when possible. */
export function randomSeed(current?: GradientSeed | null): GradientSeed {
  const others = GRADIENTS.filter((g) => g.gradientTo !== current?.gradientTo);
  const pool = others.length ? others : GRADIENTS;
  return pool[Math.floor(Math.random() * pool.length)];
}

/** The extension sent with an uploaded picture: after the last dot, lower case; "png" when it has none. */
export function coverExtension(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? "";
  const dot = base.lastIndexOf(".");
  const ext = dot > 0 ? base.slice(dot + 1).trim().toLowerCase() : "";
  return ext || "png";
}

/** The file name without its extension: the title an imported book starts with. */
export function titleFromFileName(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? "";
  const dot = base.lastIndexOf(".");
  return (dot > 0 ? base.slice(0, dot) : base).trim();
}

/** Stores the chosen cover and returns the manifest's cover record. */
export async function storeCover(folderName: string, cover: CoverChoice, current: CoverImage | undefined): Promise<CoverImage | undefined> {
  if (cover.kind === "keep") return current;
  if (cover.kind === "generated") return { kind: "generated", path: null, generatedSeed: { ...cover.seed } };
  const path = await importCoverBytes(folderName, coverExtension(cover.fileName), cover.bytes);
  forgetCovers(folderName);
  return { kind: "uploaded", path, generatedSeed: null };
}

const withFields = (m: BookManifest, f: Omit<DetailFields, "bookType">, coverImage: CoverImage | undefined): BookManifest => ({
  ...m,
  title: f.title,
  subtitle: f.subtitle,
  revaro: f.revaro,
  synopsis: f.synopsis,
  ...(coverImage ? { coverImage } : {}),
});

interface Chapter {
  id: string;
  title: string;
  scenes: { id: string; title: string }[];
}

/** Non-fiction scenes are "Section 1", "Section 2", … within each chapter. */
export function sectionTitles(structure: unknown): Chapter[] {
  if (!Array.isArray(structure)) return [];
  return (structure as Chapter[]).map((c) => ({ ...c, scenes: (c.scenes ?? []).map((s, i) => ({ ...s, title: `Section ${i + 1}` })) }));
}

/** Writes a template's chapters, sources and settings into a new book; returns the manifest to write. */
export async function applyTemplate(folderName: string, manifest: BookManifest, templateId: TemplateId): Promise<BookManifest> {
  const t = templateById(templateId);
  const structure: Chapter[] = [];
  for (const ch of t.chapters) {
    const sceneId = newUuid();
    const doc = guidanceDoc(ch.guidance);
    await writeScene(folderName, { schemaVersion: 1, id: sceneId, wordCount: docWordCount(doc), doc });
    structure.push({ id: newUuid(), title: ch.title, scenes: [{ id: sceneId, title: "Section 1" }] });
  }
  for (const src of t.sources) {
    await writeResearchEntry(folderName, {
      schemaVersion: 1,
      id: newUuid(),
      sourceType: src.sourceType,
      title: src.title,
      revaro: "",
      url: "",
      publicationDate: "",
      citation: "",
      notes: src.notes,
      tags: [],
      updatedAt: "",
    });
  }
  const first = structure[0];
  return {
    ...manifest,
    structure,
    document: { ...((manifest.document as Record<string, unknown> | undefined) ?? {}), ...t.settings },
    lastEditPosition: { chapterId: first?.id ?? null, sceneId: first?.scenes[0]?.id ?? null },
  };
}

export interface Created {
  folderName: string;
  manifest: BookManifest;
  duplicateNames: string[];
  /** The library had no book before this one. */
  firstBook: boolean;
}

/** Moves a half-made new book to the trash, so a retry does not leave two. */
async function discard(folderName: string) {
  try {
    await deleteProject(folderName);
  } catch {
    // The error that stopped the work is the one to show.
  }
}

export interface CreateOptions {
  cover: CoverChoice;
  template: TemplateId;
  page: PageFormat;
  series: SeriesSettings;
  designs: CoverDesign[];
}

export async function createBook(fields: DetailFields, o: CreateOptions): Promise<Created> {
  const before = await listProjects().catch(() => null);
  const firstBook = Array.isArray(before) && before.length === 0;
  const [made, folderName] = await createProject(fields);
  try {
    const coverImage = await storeCover(folderName, o.cover, made.coverImage);
    for (const d of o.designs) await writeCoverProject(folderName, d.kind, d.json);
    let manifest = withFields(made, fields, coverImage);
    const template = fields.bookType === "nonfiction" && o.template !== "blank" && templateById(o.template).chapters.length > 0;
    const oldScene = (made.structure as Chapter[] | undefined)?.[0]?.scenes?.[0]?.id;
    if (template) manifest = await applyTemplate(folderName, manifest, o.template);
    else if (fields.bookType === "nonfiction") manifest = { ...manifest, structure: sectionTitles(manifest.structure) };
    await writeManifest(folderName, manifest);
    if (template && oldScene) await deleteScene(folderName, oldScene);
    if (fields.bookType === "children") await writePictureBook(folderName, newPictureBook(o.page));
    let duplicateNames: string[] = [];
    if (o.series.enabled) {
      const r = await applySeries(folderName, o.series, fields.bookType);
      manifest = r.manifest;
      duplicateNames = r.duplicateNames;
    }
    return { folderName, manifest, duplicateNames, firstBook };
  } catch (e) {
    await discard(folderName);
    throw e;
  }
}

export interface Saved {
  manifest: BookManifest;
  duplicateNames: string[];
}

/** Saves the edited details; the series is applied only when the box changed. */
export async function saveDetails(folderName: string, fields: Omit<DetailFields, "bookType">, cover: CoverChoice, seriesBefore: SeriesSettings, seriesAfter: SeriesSettings): Promise<Saved> {
  // The newest manifest, so chapters changed since the form opened are kept.
  let bookType = "fiction";
  let manifest = await bookFor(folderName).saveFromDisk(async (current) => {
    bookType = String(current.bookType ?? "fiction");
    const coverImage = await storeCover(folderName, cover, current.coverImage);
    return withFields(current, fields, coverImage);
  });
  let duplicateNames: string[] = [];
  if (seriesChanged(seriesBefore, seriesAfter, bookType)) {
    const r = await applySeries(folderName, seriesAfter, bookType);
    manifest = r.manifest;
    duplicateNames = r.duplicateNames;
  }
  return { manifest, duplicateNames };
}

export interface Imported extends Created {
  skippedPictures: number;
}

export async function importBook(file: { name: string; bytes: Uint8Array }, fields: DetailFields, cover: CoverChoice, series: SeriesSettings): Promise<Imported> {
  const refusal = importRefusal(file.name, fields.bookType);
  if (refusal) throw new Error(refusal);
  const before = await listProjects().catch(() => null);
  const firstBook = Array.isArray(before) && before.length === 0;
  const named = { ...fields, title: fields.title.trim() ? fields.title : titleFromFileName(file.name) };
  const out = await importDocument(file, named);
  try {
    const coverImage = await storeCover(out.folderName, cover, out.manifest.coverImage);
    let manifest = withFields(out.manifest, named, coverImage);
    await writeManifest(out.folderName, manifest);
    let duplicateNames: string[] = [];
    if (series.enabled) {
      const r = await applySeries(out.folderName, series, fields.bookType);
      manifest = r.manifest;
      duplicateNames = r.duplicateNames;
    }
    return { folderName: out.folderName, manifest, duplicateNames, firstBook, skippedPictures: out.skippedPictures };
  } catch (e) {
    await discard(out.folderName);
    throw e;
  }
}

/** Puts the chosen books together; fewer than two are refused before anything is sent. */
export async function mergeIntoBook(sources: string[], options: MergeOptions, fields: DetailFields, cover: CoverChoice): Promise<{ folderName: string; manifest: BookManifest }> {
  if (sources.length < 2) throw new Error(MERGE_TOO_FEW);
  const out = await mergeBooks(sources, options, fields);
  try {
    const coverImage = await storeCover(out.folderName, cover, out.manifest.coverImage);
    const manifest = withFields(out.manifest, fields, coverImage);
    await writeManifest(out.folderName, manifest);
    return { folderName: out.folderName, manifest };
  } catch (e) {
    await discard(out.folderName);
    throw e;
  }
}
