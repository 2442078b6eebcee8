// The open book's own files: its manifest, scenes and their history, its JSON documents,
// series, merging and pictures.
import { invoke } from "./ipc";

export interface GeneratedSeed {
  [key: string]: unknown;
}

export interface CoverImage {
  kind: string;
  path: string | null;
  generatedSeed: GeneratedSeed | null;
}

export type BookType = "fiction" | "nonfiction" | "children" | string;

/** A book's manifest; the interface reads a few members and passes the rest through unchanged. */
export interface BookManifest {
  id: string;
  title: string;
  subtitle?: string;
  revaro?: string;
  synopsis?: string;
  bookType?: BookType;
  coverImage?: CoverImage;
  wordGoal?: number | null;
  [key: string]: unknown;
}

/** A ProseMirror JSON node as stored in a scene. */
export interface DocNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
  marks?: { type: string; attrs?: Record<string, unknown> }[];
  text?: string;
}

export interface SceneFile {
  schemaVersion: number;
  id: string;
  wordCount: number;
  updatedAt: string;
  doc: unknown;
}

export interface SceneSnapshot {
  [key: string]: unknown;
}

export interface SeriesBook {
  folderName: string;
  title: string;
  number: number;
  bookType: BookType;
}

export interface SeriesSummary {
  id: string;
  name: string;
  books: SeriesBook[];
}

export interface SeriesRequest {
  seriesId: string | null;
  newSeriesName: string | null;
  number: number;
  links: { characters: boolean; lore: boolean; research: boolean };
  importFrom: string | null;
  importKinds: { characters: boolean; lore: boolean; research: boolean } | null;
}

export const readManifest = (folderName: string) => invoke<BookManifest>("read_manifest", { folderName });
export const writeManifest = (folderName: string, manifest: BookManifest) =>
  invoke<null>("write_manifest", { folderName, manifest });
export const createScene = (folderName: string, sceneId: string) => invoke<SceneFile>("create_scene", { folderName, sceneId });
export const readScene = (folderName: string, sceneId: string) => invoke<SceneFile>("read_scene", { folderName, sceneId });
/** A scene to write: the back end stamps its `updatedAt` as it stores it. */
export type SceneContent = Omit<SceneFile, "updatedAt">;

/** Writes a scene file; a stamp it carries (one read earlier) is not the interface's to keep. */
export const writeScene = (folderName: string, scene: SceneContent & { updatedAt?: string }) =>
  invoke<null>("write_scene", { folderName, scene: { ...scene, updatedAt: "" } });
export const deleteScene = (folderName: string, sceneId: string) => invoke<null>("delete_scene", { folderName, sceneId });
export const readAllScenes = (folderName: string) =>
  invoke<{ sceneId: string; scene: SceneFile }[]>("read_all_scenes", { folderName });
export const getBookWordCount = (folderName: string) => invoke<number>("get_book_word_count", { folderName });
export const listSceneSnapshots = (folderName: string, sceneId: string) =>
  invoke<SceneSnapshot[]>("list_scene_snapshots", { folderName, sceneId });
export const readSceneSnapshot = (folderName: string, sceneId: string, snapshotId: string) =>
  invoke<SceneFile>("read_scene_snapshot", { folderName, sceneId, snapshotId });
export const snapshotSceneNow = (folderName: string, sceneId: string) =>
  invoke<unknown>("snapshot_scene_now", { folderName, sceneId });
/** The book's JSON documents, as text (null when none is stored). */
export const readBookMatter = (folderName: string) => invoke<string | null>("read_book_matter", { folderName });
/** The in-page event a saved matter document sends, with the book's folder name: the writing page reads its page again. */
export const MATTER_SAVED = "vernaco:matter-saved";
/** Writes the matter document; once written, every view of the book's page is told. */
export async function writeBookMatter(folderName: string, json: string): Promise<null> {
  await invoke<null>("write_book_matter", { folderName, json });
  if (typeof window !== "undefined") window.dispatchEvent(new CustomEvent(MATTER_SAVED, { detail: folderName }));
  return null;
}
export const readBookNotes = (folderName: string) => invoke<string | null>("read_book_notes", { folderName });
export const writeBookNotes = (folderName: string, json: string) => invoke<null>("write_book_notes", { folderName, json });
export const readBookComments = (folderName: string) => invoke<string | null>("read_book_comments", { folderName });
export const writeBookComments = (folderName: string, json: string) =>
  invoke<null>("write_book_comments", { folderName, json });
/** The audiobook's cast of voices as JSON text, or null when none is stored. */
export const readAudiobookCast = (folderName: string) => invoke<string | null>("read_audiobook_cast", { folderName });
export const writeAudiobookCast = (folderName: string, json: string) => invoke<null>("write_audiobook_cast", { folderName, json });
export const writePictureBook = (folderName: string, document: unknown) =>
  invoke<null>("write_picture_book", { folderName, document });
export const readPictureBook = (folderName: string) => invoke<unknown>("read_picture_book", { folderName });
export const listSeries = () => invoke<SeriesSummary[]>("list_series");
export const setBookSeries = (folderName: string, request: SeriesRequest | null) =>
  invoke<{ manifest: BookManifest; copied: unknown; duplicateNames: unknown }>("set_book_series", { folderName, request });
export const mergeProjects = (title: string, sources: string[], redrawn: unknown | null) =>
  invoke<{ manifest: BookManifest; folderName: string; books: unknown; parts: unknown; inserts: unknown }>(
    "merge_projects",
    { title, sources, redrawn },
  );
/** Stores a cover picture; replies its file name in the book. */
export const importCoverBytes = (folderName: string, extension: string, bytes: Uint8Array) =>
  invoke<string>("import_cover_bytes", { folderName, extension, bytes: Array.from(bytes) });
/** Stores a manuscript picture; replies its path in the book. */
export const importManuscriptImageBytes = (folderName: string, extension: string, bytes: Uint8Array) =>
  invoke<string>("import_manuscript_image_bytes", { folderName, extension, bytes: Array.from(bytes) });
/** A cover design of the book as text, or null when none is stored. */
export const readCoverProject = (folderName: string, kind: "ebook" | "paperback") =>
  invoke<string | null>("read_cover_project", { folderName, kind });
export const writeCoverProject = (folderName: string, kind: "ebook" | "paperback", json: string) =>
  invoke<null>("write_cover_project", { folderName, kind, json });
