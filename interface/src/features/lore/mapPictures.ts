// What a map editor keeps in its lore entry: the preview, the entry's first picture, and for a
// world map a full picture saved as a picture map of its own.
import { importLoreImageBytes, writeLoreEntry, writeLoreSnapshot } from "../../bridge/commands";
import { notify } from "../../stores/notices";
import { newEntry, type LoreEntry } from "./loreModel";
import { addEntry, useLore } from "./loreStore";

/** Stores a map's preview and puts it first among the entry's pictures. */
export async function storeMapPreview(folderName: string, entryId: string, png: Uint8Array): Promise<void> {
  const path = await writeLoreSnapshot(folderName, entryId, png);
  const e = useLore.getState().entries.find((x) => x.id === entryId);
  if (e && e.images[0] !== path) {
    const next = { ...e, images: [path, ...e.images.filter((p) => p !== path)] };
    await writeLoreEntry(folderName, next);
    useLore.setState((st) => ({ entries: st.entries.map((x) => (x.id === entryId ? next : x)) }));
  }
}

/** A full picture of a world map, saved as a new picture map beside it. */
export async function saveMapPicture(folderName: string, map: LoreEntry, png: Uint8Array): Promise<void> {
  const st = useLore.getState();
  const e = newEntry("map", { order: st.entries.filter((x) => x.category === "map").length, mapKind: "image", title: `${map.title || "World map"} (picture)`, collection: st.collections.find((c) => c.id === map.collection) ?? null });
  try {
    e.images = [await importLoreImageBytes(folderName, e.id, "png", png)];
  } catch (err) {
    notify.error("Couldn't make a picture of the map.", err);
    return;
  }
  if (await addEntry(e)) notify.success("Saved. Find it under Lore → Maps → Picture maps, ready to use in your book.");
}
