// The open book's cast: the characters (the book's own and, when the book shares them, the
// series'), each profile written 800 ms after its last change, and the relationships document
// written 600 ms after its last change.
import { create } from "zustand";
import {
  deleteCharacter,
  importCharacterImageBytes,
  importCharacterPortraitBytes,
  listCharacters,
  makeCharacterLocal,
  readRelationships,
  restoreCharacter,
  writeCharacter,
  writeRelationships,
} from "../../bridge/commands";
import { notify } from "../../stores/notices";
import { DelayedWrite, type WriteState } from "../../shared/delayedWrite";
import { castView, newCharacter, nextOrder, normaliseCharacter, reorderCast, templateById, type Character, type CharacterTemplate } from "./characterModel";
import { emptyRelationships, readRelationshipsDoc, type RelationshipsDoc } from "./relationships";

export const PROFILE_SAVE_MS = 800;
export const RELATIONSHIPS_SAVE_MS = 600;

interface CastState {
  folderName: string | null;
  loaded: boolean;
  cast: Character[];
  saveState: Record<string, WriteState>;
  relationships: RelationshipsDoc;
}

export const useCast = create<CastState>(() => ({
  folderName: null,
  loaded: false,
  cast: [],
  saveState: {},
  relationships: emptyRelationships(),
}));

const writers = new Map<string, DelayedWrite<Character>>();
let relWriter: DelayedWrite<RelationshipsDoc> | null = null;

/** What is stored: `shared` is the back end's mark of where the record came from, never written. */
function stored(c: Character): Record<string, unknown> {
  const { shared: _shared, ...rest } = c;
  return rest;
}

function writerFor(folderName: string, id: string): DelayedWrite<Character> {
  let w = writers.get(id);
  if (!w) {
    w = new DelayedWrite<Character>(
      PROFILE_SAVE_MS,
      (c) => writeCharacter(folderName, stored(c)),
      (s, e) => {
        useCast.setState((st) => ({ saveState: { ...st.saveState, [id]: s } }));
        if (s === "error") notify.error("Couldn't save the character", e);
      },
    );
    writers.set(id, w);
  }
  return w;
}

const folder = () => {
  const f = useCast.getState().folderName;
  if (!f) throw new Error("No book's cast is open.");
  return f;
};

/** Reads the cast and the relationships of a book; a failing list read shows an empty cast. */
export async function loadCast(folderName: string): Promise<void> {
  if (useCast.getState().folderName !== folderName) {
    await flushCast();
    writers.clear();
    relWriter = null;
    useCast.setState({ folderName, loaded: false, cast: [], saveState: {}, relationships: emptyRelationships() });
  }
  const [list, rel] = await Promise.all([listCharacters(folderName).catch(() => []), readRelationships(folderName).catch(() => null)]);
  if (useCast.getState().folderName !== folderName) return;
  const cast = (Array.isArray(list) ? list : []).map(normaliseCharacter).filter((c): c is Character => c !== null);
  // A profile still on its way keeps what was typed.
  const mine = new Map(useCast.getState().cast.map((c) => [c.id, c]));
  useCast.setState({
    loaded: true,
    cast: cast.map((c) => (writers.get(c.id)?.pending ? (mine.get(c.id) ?? c) : c)),
    relationships: relWriter?.pending ? useCast.getState().relationships : readRelationshipsDoc(rel),
  });
}

/** Writes every waiting profile and the relationships now; true when all are stored. */
export async function flushCast(): Promise<boolean> {
  const results = await Promise.all([...[...writers.values()].map((w) => w.flush()), relWriter?.flush() ?? true]);
  return results.every(Boolean);
}

export const castById = (id: string) => useCast.getState().cast.find((c) => c.id === id) ?? null;

/** A new character at the end of the custom order, written at once. */
export async function createCharacter(opts: { templateId?: string; template?: CharacterTemplate; name?: string } = {}): Promise<Character | null> {
  const f = folder();
  const template = opts.template ?? (opts.templateId ? templateById(opts.templateId) : null);
  const c = newCharacter({ order: nextOrder(useCast.getState().cast), name: opts.name, template });
  try {
    await writeCharacter(f, stored(c));
  } catch (e) {
    notify.error("Couldn't create the character", e);
    return null;
  }
  useCast.setState((s) => ({ cast: [...s.cast, c], saveState: { ...s.saveState, [c.id]: "saved" } }));
  return c;
}

/** Applies a change to a profile at once; it is written after a pause. */
export function updateCharacter(id: string, change: (c: Character) => Character): void {
  const f = folder();
  const cur = castById(id);
  if (!cur) return;
  const next = change(cur);
  useCast.setState((s) => ({ cast: s.cast.map((c) => (c.id === id ? next : c)) }));
  writerFor(f, id).change(next);
}

export const flushCharacter = (id: string) => writers.get(id)?.flush() ?? Promise.resolve(true);

/** Deletes a character, with an undo notice that restores it. */
export async function removeCharacter(id: string): Promise<void> {
  const f = folder();
  const c = castById(id);
  if (!c) return;
  await flushCharacter(id);
  try {
    await deleteCharacter(f, id);
  } catch (e) {
    notify.error("Couldn't delete the character", e);
    return;
  }
  writers.get(id)?.drop();
  writers.delete(id);
  const localCopy = !c.shared && typeof c.seriesOrigin === "string" && c.seriesOrigin !== "";
  useCast.setState((s) => ({ cast: s.cast.filter((x) => x.id !== id) }));
  const name = c.name || "Unnamed";
  const undo = async () => {
    try {
      await restoreCharacter(f, stored(c), !c.shared);
    } catch (e) {
      notify.error("Couldn't bring the character back", e);
    }
    await loadCast(f);
  };
  if (localCopy) {
    notify.undo(`Went back to the shared ${name}`, undefined, () => void undo());
    // The series version shows again.
    await loadCast(f);
  } else notify.undo(`Deleted ${name}`, c.shared ? "This removed them from every linked book in the series." : undefined, () => void undo());
}

/** Gives the book its own copy of a series character. */
export async function makeLocal(id: string): Promise<Character | null> {
  const f = folder();
  await flushCharacter(id);
  let copy: Character | null;
  try {
    copy = normaliseCharacter(await makeCharacterLocal(f, id));
  } catch (e) {
    notify.error("Couldn't make a copy for this book", e);
    return null;
  }
  if (!copy) return null;
  const made = copy;
  useCast.setState((s) => ({ cast: s.cast.map((c) => (c.id === id ? made : c)) }));
  notify.success("This book now has its own version", "Changes to them here won't show in the other books of the series.", 8000);
  return made;
}

/** Moves a character in the custom order; only the records whose place changed are written. */
export async function moveCharacter(id: string, to: number): Promise<void> {
  const f = folder();
  const changed = reorderCast(useCast.getState().cast, id, to);
  if (!changed.length) return;
  const byId = new Map(changed.map((c) => [c.id, c]));
  useCast.setState((s) => ({ cast: s.cast.map((c) => byId.get(c.id) ?? c) }));
  for (const c of changed) writerFor(f, c.id).change(c);
  await Promise.all(changed.map((c) => writerFor(f, c.id).flush()));
}

/** The extension a picture is stored under, from its file name (png when it has none). */
export const extensionOf = (name: string) => (/\.([a-z0-9]+)$/i.exec(name)?.[1] ?? "png").toLowerCase();

/** Stores a picture of a character: the portrait, or one more of its pictures. */
export async function addPicture(id: string, file: { name: string; bytes: Uint8Array }, portrait: boolean): Promise<void> {
  const f = folder();
  try {
    const path = portrait
      ? await importCharacterPortraitBytes(f, id, extensionOf(file.name), file.bytes)
      : await importCharacterImageBytes(f, id, extensionOf(file.name), file.bytes);
    updateCharacter(id, (c) => (portrait ? { ...c, portraitPath: path } : { ...c, images: [...c.images, path] }));
    await flushCharacter(id);
  } catch (e) {
    notify.error("Couldn't add the picture", e);
  }
}

/** Changes the relationships document at once; it is written after a pause. */
export function updateRelationships(change: (d: RelationshipsDoc) => RelationshipsDoc): void {
  const f = folder();
  const next = change(useCast.getState().relationships);
  useCast.setState({ relationships: next });
  if (!relWriter) {
    relWriter = new DelayedWrite<RelationshipsDoc>(RELATIONSHIPS_SAVE_MS, (d) => writeRelationships(f, d), (s, e) => {
      if (s === "error") notify.error("Couldn't save the relationships", e);
    });
  }
  relWriter.change(next);
}

export { castView };
