// The publisher's logos kept across books: newest first, at most 12, each {id, name, dataUrl}.
// They live in IndexedDB, not local storage, whose small quota would make a few large logos
// vanish silently; a list an older build left in local storage moves over on first read.
import { readKey, removeKey } from "../../shared/storage";

export interface KeptLogo {
  id: string;
  name: string;
  dataUrl: string;
}

export const LOGO_LIBRARY_KEY = "vernaco.logoLibrary";
export const LOGO_LIMIT = 12;
export const LOGO_MAX_SIDE = 900;
export const LOGO_QUALITY = 0.92;
export const NOT_A_PICTURE = "That file isn't a picture this app can read.";
export const PREPARE_FAILED = "Couldn't prepare the logo.";

export interface LogoStore {
  read(): Promise<KeptLogo[]>;
  write(list: KeptLogo[]): Promise<void>;
}

const isLogo = (v: unknown): v is KeptLogo => {
  const r = v as Record<string, unknown> | null;
  return !!r && typeof r.id === "string" && typeof r.name === "string" && typeof r.dataUrl === "string" && r.dataUrl.startsWith("data:image/");
};

/** Only well-formed entries, at most the limit: the store is outside input too. */
export const cleanList = (v: unknown): KeptLogo[] => (Array.isArray(v) ? v.filter(isLogo).slice(0, LOGO_LIMIT) : []);

/** The list with `logo` first, unless the same picture is already kept. */
export function withLogo(list: readonly KeptLogo[], logo: KeptLogo): KeptLogo[] {
  if (list.some((l) => l.dataUrl === logo.dataUrl)) return list.slice();
  return [logo, ...list].slice(0, LOGO_LIMIT);
}

export const newLogoId = () => crypto.randomUUID().slice(0, 8);

/** The kept logos, changed only once the store has taken the change. */
export class LogoLibrary {
  private list: KeptLogo[] = [];
  private listeners = new Set<() => void>();
  constructor(private readonly store: LogoStore = indexedDbLogos) {}

  get logos(): readonly KeptLogo[] {
    return this.list;
  }
  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }
  private set(list: KeptLogo[]) {
    this.list = list;
    for (const fn of this.listeners) fn();
  }

  async load(): Promise<readonly KeptLogo[]> {
    this.set(cleanList(await this.store.read().catch(() => [])));
    return this.list;
  }

  /** A failed write leaves the list as it was (and says so by rejecting). */
  private async commit(next: KeptLogo[]): Promise<void> {
    await this.store.write(next);
    this.set(next);
  }

  remember(name: string, dataUrl: string): Promise<void> {
    return this.commit(withLogo(this.list, { id: newLogoId(), name, dataUrl }));
  }

  /** Removes a kept logo; the returned undo puts it back where it was. */
  async remove(id: string): Promise<() => Promise<void>> {
    const at = this.list.findIndex((l) => l.id === id);
    if (at < 0) return async () => undefined;
    const gone = this.list[at];
    await this.commit(this.list.filter((l) => l.id !== id));
    return async () => {
      if (this.list.some((l) => l.dataUrl === gone.dataUrl)) return;
      const next = this.list.slice();
      next.splice(Math.min(at, next.length), 0, gone);
      await this.commit(next.slice(0, LOGO_LIMIT));
    };
  }
}

const DB = "vernaco-logos";
const STORE = "library";

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open(DB, 1);
    req.onupgradeneeded = () => req.result.createObjectStore(STORE);
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

async function withStore<T>(mode: IDBTransactionMode, run: (s: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openDb();
  try {
    return await new Promise<T>((resolve, reject) => {
      const tx = db.transaction(STORE, mode);
      const req = run(tx.objectStore(STORE));
      tx.oncomplete = () => resolve(req.result);
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error);
    });
  } finally {
    db.close();
  }
}

export const indexedDbLogos: LogoStore = {
  async read() {
    if (typeof indexedDB === "undefined") return [];
    const kept = await withStore<unknown>("readonly", (s) => s.get(LOGO_LIBRARY_KEY));
    if (kept !== undefined) return cleanList(kept);
    // An older build kept the list in local storage: move it over once.
    const old = readKey(LOGO_LIBRARY_KEY);
    if (!old) return [];
    let list: KeptLogo[] = [];
    try {
      list = cleanList(JSON.parse(old));
    } catch {
      list = [];
    }
    await withStore("readwrite", (s) => s.put(list, LOGO_LIBRARY_KEY));
    removeKey(LOGO_LIBRARY_KEY);
    return list;
  },
  async write(list) {
    if (typeof indexedDB === "undefined") throw new Error("This window can't keep logos.");
    await withStore("readwrite", (s) => s.put(list, LOGO_LIBRARY_KEY));
  },
};

/** The logo's size once its longer side is at most 900 pixels. */
export function logoSize(w: number, h: number): { width: number; height: number } {
  const s = Math.min(1, LOGO_MAX_SIDE / Math.max(w, h, 1));
  return { width: Math.max(1, Math.round(w * s)), height: Math.max(1, Math.round(h * s)) };
}

/** JPEG for ".jpg" and ".jpeg" names, PNG otherwise. */
export const logoType = (name: string): { mime: string; ext: string } => (/\.jpe?g$/i.test(name) ? { mime: "image/jpeg", ext: "jpg" } : { mime: "image/png", ext: "png" });

export function bytesOfDataUrl(dataUrl: string): { bytes: Uint8Array; ext: string } {
  const m = /^data:image\/([a-z+]+);base64,(.*)$/i.exec(dataUrl);
  if (!m) throw new Error(NOT_A_PICTURE);
  const bin = atob(m[2]);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return { bytes, ext: m[1].toLowerCase() === "jpeg" ? "jpg" : m[1].toLowerCase() };
}

function dataUrlOf(bytes: Uint8Array, mime: string): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${mime};base64,${btoa(s)}`;
}

/** A chosen file decoded, shrunk and encoded again: its bytes for the book and its data URL for the library. */
export async function prepareLogo(file: Blob, name: string): Promise<{ bytes: Uint8Array; ext: string; dataUrl: string }> {
  let picture: ImageBitmap;
  try {
    picture = await createImageBitmap(file);
  } catch {
    throw new Error(NOT_A_PICTURE);
  }
  const type = logoType(name);
  try {
    const size = logoSize(picture.width, picture.height);
    const canvas = new OffscreenCanvas(size.width, size.height);
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error(PREPARE_FAILED);
    ctx.drawImage(picture, 0, 0, size.width, size.height);
    const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: type.mime, quality: LOGO_QUALITY })).arrayBuffer());
    return { bytes, ext: type.ext, dataUrl: dataUrlOf(bytes, type.mime) };
  } catch {
    throw new Error(PREPARE_FAILED);
  } finally {
    picture.close();
  }
}
