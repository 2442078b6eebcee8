// Every back-end command the interface calls, typed in one place. Screens call
// these functions, never `invoke` with a literal name.
import { invoke } from "./ipc";
import { invokeCloud } from "./cloud";

// ---------------------------------------------------------------------------
// Shared records

export interface GeneratedSeed {
  [key: string]: unknown;
}

export interface CoverImage {
  kind: string;
  path: string | null;
  generatedSeed: GeneratedSeed | null;
}

export type BookType = "fiction" | "nonfiction" | "children" | string;

export interface ProjectSummary {
  id: string;
  folderName: string;
  title: string;
  revaro: string;
  coverImage: CoverImage;
  createdAt: string;
  updatedAt: string;
  bookType: BookType;
  seriesId: string | null;
  coverAspect: number | null;
  wordCount: number;
  wordGoal: number | null;
  archived: boolean;
}

export interface LibraryStack {
  id: string;
  books: string[];
  front: string;
  name: string;
  followLast: boolean;
}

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

export interface WindowState {
  x: number;
  y: number;
  width: number;
  height: number;
  maximized: boolean;
}

export interface UserFontFiles {
  normal?: string;
  bold?: string;
  italics?: string;
  bolditalics?: string;
}

export interface UserFont {
  id: string;
  label: string;
  version: 1;
  files: UserFontFiles;
}

export interface UserFontsManifest {
  version: 1;
  fonts: UserFont[];
}

export interface BackupPrefs {
  destination: string | null;
  excludedBooks: string[];
  keep: number;
  includeHistory: boolean;
  onClose: boolean;
  intervalMinutes: number;
  cloudAuto: boolean;
}

export interface BackupRun {
  ok: boolean;
  at: string;
  error: string | null;
}

export interface BackupState {
  prefs: BackupPrefs;
  lastRuns: Record<string, BackupRun>;
}

export interface BackupEntry {
  path: string;
  fileName: string;
  bookTitle: string;
  createdAt: string;
  size: number;
}

export interface SyncFolder {
  label: string;
  path: string;
}

// ---------------------------------------------------------------------------
// Library (home screen)

export const listProjects = () => invoke<ProjectSummary[]>("list_projects");
export const listLibraryStacks = () => invoke<LibraryStack[]>("list_library_stacks");
export const saveLibraryStacks = (stacks: LibraryStack[]) => invoke<null>("save_library_stacks", { stacks });
export const reorderProjects = (order: string[]) => invoke<null>("reorder_projects", { order });
export const setProjectArchived = (id: string, archived: boolean) => invoke<null>("set_project_archived", { id, archived });
export const readManifest = (folderName: string) => invoke<BookManifest>("read_manifest", { folderName });
export const createProject = (a: { title: string; subtitle: string; revaro: string; synopsis: string; bookType: string }) =>
  invoke<[BookManifest, string]>("create_project", a);
/** Moves a book to the library's trash; replies the trash entry's name. */
export const deleteProject = (folderName: string) => invoke<string>("delete_project", { folderName });
export const renameProjectFolder = (folderName: string, newTitle: string) =>
  invoke<string>("rename_project_folder", { folderName, newTitle });
export const restoreProject = (trashEntry: string) => invoke<unknown>("restore_project", { trashEntry });
/** A picture of a book as a data URL. */
export const readProjectImage = (folderName: string, fileName: string) =>
  invoke<string>("read_project_image", { folderName, fileName });
export const readUserDictionary = () => invoke<string[]>("read_user_dictionary");
export const writeUserDictionary = (words: string[]) => invoke<null>("write_user_dictionary", { words });

// ---------------------------------------------------------------------------
// Book: manifest, scenes, history, series, merge, pictures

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

export const writeManifest = (folderName: string, manifest: BookManifest) =>
  invoke<null>("write_manifest", { folderName, manifest });
export const createScene = (folderName: string, sceneId: string) => invoke<unknown>("create_scene", { folderName, sceneId });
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
export const writeBookMatter = (folderName: string, json: string) => invoke<null>("write_book_matter", { folderName, json });
export const readBookNotes = (folderName: string) => invoke<string | null>("read_book_notes", { folderName });
export const writeBookNotes = (folderName: string, json: string) => invoke<null>("write_book_notes", { folderName, json });
export const readBookComments = (folderName: string) => invoke<string | null>("read_book_comments", { folderName });
export const writeBookComments = (folderName: string, json: string) =>
  invoke<null>("write_book_comments", { folderName, json });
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
export const writeCoverProject = (folderName: string, kind: "ebook" | "paperback", json: string) =>
  invoke<null>("write_cover_project", { folderName, kind, json });
export const readCustomTemplates = () => invoke<unknown>("read_custom_templates");
export const listLoreEntries = (folderName: string) => invoke<{ id: string; title: string; [key: string]: unknown }[]>("list_lore_entries", { folderName });
export const writeLoreEntry = (folderName: string, entry: Record<string, unknown>) => invoke<null>("write_lore_entry", { folderName, entry });
export const deleteLoreEntry = (folderName: string, entryId: string) => invoke<null>("delete_lore_entry", { folderName, entryId });
export const readLoreCollections = (folderName: string) => invoke<unknown>("read_lore_collections", { folderName });
export const writeLoreCollections = (folderName: string, collections: unknown[]) => invoke<null>("write_lore_collections", { folderName, collections });
export const readLoreLayout = (folderName: string) => invoke<unknown>("read_lore_layout", { folderName });
export const writeLoreLayout = (folderName: string, layout: unknown) => invoke<null>("write_lore_layout", { folderName, layout });
export const readLoreSections = (folderName: string) => invoke<unknown>("read_lore_sections", { folderName });
export const writeLoreSections = (folderName: string, sections: unknown) => invoke<null>("write_lore_sections", { folderName, sections });
export const readLoreTimeline = (folderName: string) => invoke<unknown>("read_lore_timeline", { folderName });
export const writeLoreTimeline = (folderName: string, timeline: unknown) => invoke<null>("write_lore_timeline", { folderName, timeline });
export const importLoreImageBytes = (folderName: string, entryId: string, extension: string, bytes: Uint8Array) =>
  invoke<string>("import_lore_image_bytes", { folderName, entryId, extension, bytes: Array.from(bytes) });
/** Stores a map's preview picture; replies its path in the book. */
export const writeLoreSnapshot = (folderName: string, entryId: string, bytes: Uint8Array) =>
  invoke<string>("write_lore_snapshot", { folderName, entryId, bytes: Array.from(bytes) });
/** A world map's text, or null when none is stored. */
export const readMapData = (folderName: string, entryId: string) => invoke<string | null>("read_map_data", { folderName, entryId });
export const writeMapData = (folderName: string, entryId: string, mapData: string) => invoke<null>("write_map_data", { folderName, entryId, mapData });
export const readPaintedMap = (folderName: string, entryId: string) => invoke<string | null>("read_painted_map", { folderName, entryId });
export const writePaintedMap = (folderName: string, entryId: string, mapData: string) => invoke<null>("write_painted_map", { folderName, entryId, mapData });
/** Where the next download in the window is saved: this book's lore, or nowhere (null). */
export const setCityDownloadTarget = (folderName: string | null) => invoke<null>("set_city_download_target", { folderName });
export const writeResearchEntry = (folderName: string, entry: Record<string, unknown>) =>
  invoke<null>("write_research_entry", { folderName, entry });
export const listResearchEntries = (folderName: string) => invoke<Record<string, unknown>[]>("list_research_entries", { folderName });
export const deleteResearchEntry = (folderName: string, entryId: string) => invoke<null>("delete_research_entry", { folderName, entryId });

// ---------------------------------------------------------------------------
// Characters and relationships

export const listCharacters = (folderName: string) => invoke<Record<string, unknown>[]>("list_characters", { folderName });
export const writeCharacter = (folderName: string, character: Record<string, unknown>) =>
  invoke<null>("write_character", { folderName, character });
export const deleteCharacter = (folderName: string, characterId: string) => invoke<null>("delete_character", { folderName, characterId });
/** Undo of a deletion: `inBook` for a character of the book's own. */
export const restoreCharacter = (folderName: string, character: Record<string, unknown>, inBook: boolean) =>
  invoke<null>("restore_character", { folderName, character, inBook });
/** The book's own copy of a series character. */
export const makeCharacterLocal = (folderName: string, characterId: string) =>
  invoke<Record<string, unknown>>("make_character_local", { folderName, characterId });
export const importCharacterPortraitBytes = (folderName: string, characterId: string, extension: string, bytes: Uint8Array) =>
  invoke<string>("import_character_portrait_bytes", { folderName, characterId, extension, bytes: Array.from(bytes) });
export const importResearchImageBytes = (folderName: string, entryId: string, extension: string, bytes: Uint8Array) =>
  invoke<string>("import_research_image_bytes", { folderName, entryId, extension, bytes: Array.from(bytes) });
export const importCharacterImageBytes = (folderName: string, characterId: string, extension: string, bytes: Uint8Array) =>
  invoke<string>("import_character_image_bytes", { folderName, characterId, extension, bytes: Array.from(bytes) });
export const readRelationships = (folderName: string) => invoke<unknown>("read_relationships", { folderName });
export const writeRelationships = (folderName: string, document: unknown) => invoke<null>("write_relationships", { folderName, document });

// ---------------------------------------------------------------------------
// Planning boards, outline, freeform canvases, library notes and to-dos

export interface BoardColumn {
  id: string;
  title: string;
  color?: string;
  collapsed?: boolean;
}

export interface BeatCard {
  schemaVersion: number;
  id: string;
  title: string;
  summary: string;
  goal: string;
  conflict: string;
  outcome: string;
  charactersInvolved: string;
  loreInvolved: string;
  chapters: string;
  chapterId?: string;
  tags: string[];
  columnId: string | null;
  boardOrder: number;
  timelineOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface ArgumentCard {
  schemaVersion: number;
  id: string;
  title: string;
  claim: string;
  evidence: string;
  counterpoints: string;
  sourcesInvolved: string;
  chapters: string;
  tags: string[];
  columnId: string | null;
  boardOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface BeatOrderUpdate {
  id: string;
  columnId: string | null;
  boardOrder: number;
  timelineOrder: number;
}

export interface ArgumentOrderUpdate {
  id: string;
  columnId: string | null;
  boardOrder: number;
}

export interface OutlineDocument {
  schemaVersion: number;
  doc: unknown;
}

export interface NoteField {
  key: string;
  label: string;
  value: string;
}

export interface NoteEntry {
  schemaVersion: number;
  id: string;
  kind: "general" | "bookIdea" | string;
  title: string;
  updatedAt: string;
  notes: string;
  fields: NoteField[];
}

export interface Subtask {
  id: string;
  title: string;
  done: boolean;
}

export interface TodoItem {
  schemaVersion: number;
  id: string;
  title: string;
  summary: string;
  dueDate: string | null;
  done: boolean;
  createdAt: string;
  updatedAt: string;
  boardId: string | null;
  priority: "high" | "low" | null;
  subtasks: Subtask[];
  showOnHome: boolean;
}

export interface TodoBoard {
  id: string;
  name: string;
  bookFolder: string | null;
  createdAt: string;
  order?: number;
}

export const listBeats = (folderName: string) => invoke<BeatCard[]>("list_beats", { folderName });
export const writeBeat = (folderName: string, beat: BeatCard) => invoke<null>("write_beat", { folderName, beat });
export const deleteBeat = (folderName: string, beatId: string) => invoke<null>("delete_beat", { folderName, beatId });
export const reorderBeats = (folderName: string, updates: BeatOrderUpdate[]) => invoke<null>("reorder_beats", { folderName, updates });
export const listArguments = (folderName: string) => invoke<ArgumentCard[]>("list_arguments", { folderName });
export const writeArgument = (folderName: string, card: ArgumentCard) => invoke<null>("write_argument", { folderName, card });
export const deleteArgument = (folderName: string, argumentId: string) => invoke<null>("delete_argument", { folderName, argumentId });
export const reorderArguments = (folderName: string, updates: ArgumentOrderUpdate[]) =>
  invoke<null>("reorder_arguments", { folderName, updates });
export const readOutlineDocument = (folderName: string) => invoke<OutlineDocument>("read_outline_document", { folderName });
export const writeOutlineDocument = (folderName: string, document: OutlineDocument) =>
  invoke<null>("write_outline_document", { folderName, document });
export const readFreeform = (folderName: string) => invoke<unknown>("read_freeform", { folderName });
export const writeFreeform = (folderName: string, document: unknown) => invoke<null>("write_freeform", { folderName, document });
export const writeCustomTemplates = (document: unknown) => invoke<null>("write_custom_templates", { document });
export const listNotes = () => invoke<NoteEntry[]>("list_notes");
export const writeNote = (entry: NoteEntry) => invoke<null>("write_note", { entry });
export const deleteNote = (entryId: string) => invoke<null>("delete_note", { entryId });
export const listTodos = () => invoke<TodoItem[]>("list_todos");
export const writeTodo = (item: TodoItem) => invoke<null>("write_todo", { item });
export const deleteTodo = (todoId: string) => invoke<null>("delete_todo", { todoId });
export const listTodoBoards = () => invoke<TodoBoard[]>("list_todo_boards");
export const writeTodoBoard = (board: TodoBoard) => invoke<null>("write_todo_board", { board });
export const deleteTodoBoard = (boardId: string) => invoke<null>("delete_todo_board", { boardId });

// ---------------------------------------------------------------------------
// Sample books

export const ensureSampleProject = () => invoke<string>("ensure_sample_project");
export const ensureMapSampleProject = () => invoke<string>("ensure_map_sample_project");
export const ensureChildrenSampleProject = () => invoke<string>("ensure_children_sample_project");

// ---------------------------------------------------------------------------
// Window and user fonts

export const saveWindowState = (state: WindowState) => invoke<null>("save_window_state", { state });
/** The fonts manifest as JSON text, or null when none was stored. */
export const readUserFontsManifest = () => invoke<string | null>("read_user_fonts_manifest");
export const writeUserFontsManifest = (json: string) => invoke<null>("write_user_fonts_manifest", { json });
export const importUserFontFile = (sourcePath: string, destName: string) =>
  invoke<unknown>("import_user_font_file", { sourcePath, destName });
export const deleteUserFontFile = (name: string) => invoke<null>("delete_user_font_file", { name });
export const readUserFontFile = (name: string) => invoke<Uint8Array>("read_user_font_file", { name });

// ---------------------------------------------------------------------------
// Backups

export const getBackupState = () => invoke<BackupState>("get_backup_state");
export const setBackupPrefs = (prefs: BackupPrefs) => invoke<null>("set_backup_prefs", { prefs });
export const runBackupAll = (onlyIfChanged: boolean) => invoke<unknown[]>("run_backup_all", { onlyIfChanged });
export const runBackup = (folderName: string) => invoke<unknown>("run_backup", { folderName });
export const listBackups = () => invoke<BackupEntry[]>("list_backups");
export const restoreBackup = (path: string) => invoke<unknown>("restore_backup", { path });
export const detectSyncFolders = () => invoke<SyncFolder[]>("detect_sync_folders");

// ---------------------------------------------------------------------------
// Cloud (failures are CloudError objects)

export const cloudStatus = () => invokeCloud<unknown>("cloud_status");
export const cloudRemembered = () => invokeCloud<boolean>("cloud_remembered");
export const cloudBackupAll = (onlyIfChanged: boolean) => invokeCloud<unknown>("cloud_backup_all", { onlyIfChanged });

// ---------------------------------------------------------------------------
// Raw-body commands

/** UTF-8 bytes of a text as lower-case two-digit hexadecimal. */
export function hexUtf8(text: string): string {
  let out = "";
  for (const b of new TextEncoder().encode(text)) out += b.toString(16).padStart(2, "0");
  return out;
}

export const EXPORT_CHUNK_BYTES = 8 * 1024 * 1024;

export const writePaintedRaster = (folderName: string, entryId: string, layer: string, png: Uint8Array | null) =>
  invoke<null>("write_painted_raster", png ?? new Uint8Array(0), {
    headers: { "x-folder": hexUtf8(folderName), "x-entry": hexUtf8(entryId), "x-layer": hexUtf8(layer) },
  });

/** The PNG bytes of a painted layer, or null when none is stored. */
export async function readPaintedRaster(folderName: string, entryId: string, layer: string): Promise<Uint8Array | null> {
  const bytes = await invoke<Uint8Array | null>("read_painted_raster", { folderName, entryId, layer });
  return bytes instanceof Uint8Array && bytes.byteLength > 0 ? bytes : null;
}

export function writeExportChunk(path: string, chunk: Uint8Array, first: boolean, last: boolean): Promise<null> {
  if (chunk.byteLength > EXPORT_CHUNK_BYTES) return Promise.reject("Export piece is larger than 8 MiB");
  return invoke<null>("write_export_chunk", chunk, {
    headers: { "x-path": encodeURIComponent(path), "x-first": first ? "1" : "0", "x-last": last ? "1" : "0" },
  });
}

/** Writes a whole export file in pieces of at most 8 MiB. */
export async function writeExportFile(path: string, bytes: Uint8Array): Promise<void> {
  if (bytes.byteLength === 0) {
    await writeExportChunk(path, bytes, true, true);
    return;
  }
  for (let at = 0; at < bytes.byteLength; at += EXPORT_CHUNK_BYTES) {
    const end = Math.min(at + EXPORT_CHUNK_BYTES, bytes.byteLength);
    await writeExportChunk(path, bytes.subarray(at, end), at === 0, end === bytes.byteLength);
  }
}

export function videoEncodeAudio(samples: Int16Array, rate: number): Promise<unknown> {
  const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
  return invoke("video_encode_audio", bytes, { headers: { "x-rate": String(Math.round(rate)) } });
}

export const videoEncodeFrame = (jpeg: Uint8Array) => invoke<unknown>("video_encode_frame", jpeg);

export const ttsSynthesize = (args: Record<string, unknown>) => invoke<Uint8Array>("tts_synthesize", args);
export const encodeMp3 = (args: Record<string, unknown>) => invoke<Uint8Array>("encode_mp3", args);

export interface VoiceInfo {
  id: string;
  label: string;
}
export interface EngineInfo {
  id: string;
  label: string;
  sampleRate: number;
  voices: VoiceInfo[];
}
export interface TtsStatus {
  available: boolean;
  engines: EngineInfo[];
}
export const ttsStatus = () => invoke<TtsStatus>("tts_status");
