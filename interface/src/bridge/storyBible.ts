// The story bible: characters and their relationships, lore entries and their maps, research.
import { hexUtf8, invoke } from "./ipc";

/** A collection of lore entries, as the book keeps it. */
export interface LoreCollection {
  id: string;
  name: string;
  category: string;
  templateId: string | null;
  section?: string | null;
}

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

export const listLoreEntries = (folderName: string) => invoke<{ id: string; title: string; [key: string]: unknown }[]>("list_lore_entries", { folderName });
export const writeLoreEntry = (folderName: string, entry: Record<string, unknown>) => invoke<null>("write_lore_entry", { folderName, entry });
export const deleteLoreEntry = (folderName: string, entryId: string) => invoke<null>("delete_lore_entry", { folderName, entryId });
export const readLoreCollections = (folderName: string) => invoke<LoreCollection[]>("read_lore_collections", { folderName });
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

export const writePaintedRaster = (folderName: string, entryId: string, layer: string, png: Uint8Array | null) =>
  invoke<null>("write_painted_raster", png ?? new Uint8Array(0), {
    headers: { "x-folder": hexUtf8(folderName), "x-entry": hexUtf8(entryId), "x-layer": hexUtf8(layer) },
  });

/** The PNG bytes of a painted layer, or null when none is stored. */
export async function readPaintedRaster(folderName: string, entryId: string, layer: string): Promise<Uint8Array | null> {
  const bytes = await invoke<Uint8Array | null>("read_painted_raster", { folderName, entryId, layer });
  return bytes instanceof Uint8Array && bytes.byteLength > 0 ? bytes : null;
}

export const writeResearchEntry = (folderName: string, entry: Record<string, unknown>) =>
  invoke<null>("write_research_entry", { folderName, entry });
export const listResearchEntries = (folderName: string) => invoke<Record<string, unknown>[]>("list_research_entries", { folderName });
export const deleteResearchEntry = (folderName: string, entryId: string) => invoke<null>("delete_research_entry", { folderName, entryId });
