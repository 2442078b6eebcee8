// Typeset formulas kept between runs (in the interface's own database, read and written where
// the typesetter runs), so a chapter opened again shows its formulas without typesetting them
// anew. What comes back is checked as the typesetter's own SVG: anything that could run or lead
// out of the page is refused.
import type { Picture } from "./measure";

export type KeptFormula = Picture;

const DB = "vernaco-formulas";
const STORE = "svg";
/** Bumped when the typesetter or its settings change, so older pictures are not shown. */
export const KEPT_VERSION = "mathjax-3.2-svg-nocache-safe-2";
/** More than this many kept formulas and the store starts again. */
const MOST = 6000;
/** How long a lookup may wait for the database before the formula is typeset anew. */
const WAIT_MS = 1500;

let opening: Promise<IDBDatabase | null> | null = null;
/** The database once opening has settled (null: none to use). */
let opened: IDBDatabase | null | undefined;

function open(): Promise<IDBDatabase | null> {
  if (opening) return opening;
  opening = new Promise((resolve) => {
    if (typeof indexedDB === "undefined") return resolve(null);
    try {
      // Typesetting never waits on the database: one that does not answer soon is not used.
      const late = setTimeout(() => resolve(null), WAIT_MS);
      const req = indexedDB.open(DB, 1);
      req.onupgradeneeded = () => req.result.createObjectStore(STORE);
      req.onsuccess = () => {
        clearTimeout(late);
        const db = req.result;
        // Another page deleting or upgrading the store is not held up.
        db.onversionchange = () => db.close();
        resolve(db);
      };
      req.onerror = () => resolve(null);
      req.onblocked = () => resolve(null);
    } catch {
      resolve(null);
    }
  });
  void opening.then((db) => (opened = db));
  return opening;
}

const UNSAFE = /<script|<foreignObject|<iframe|\son[a-z]+\s*=|javascript:|href\s*=|url\(/i;

/** A kept record as the typesetter made it, or null. */
export function checkKept(v: unknown): KeptFormula | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  const num = (x: unknown) => typeof x === "number" && Number.isFinite(x) && x >= 0 && x < 1e4;
  if (r.v !== KEPT_VERSION || typeof r.svg !== "string" || !r.svg.startsWith("<svg") || !r.svg.endsWith("</svg>") || UNSAFE.test(r.svg)) return null;
  if (!num(r.widthEm) || !num(r.heightEm) || !num(r.depthEm)) return null;
  return { svg: r.svg, widthEm: r.widthEm as number, heightEm: r.heightEm as number, depthEm: r.depthEm as number };
}

let listing: Promise<Set<string> | null> | null = null;
/** The keys once listed (null: they could not be). */
let listed: Set<string> | null | undefined;

/**
 * The keys in the store, listed once: a formula never kept is then typeset at once rather than
 * after a read of its own. Null when they cannot be listed (every formula is then read).
 */
export function keptKeys(): Promise<Set<string> | null> {
  if (listing) return listing;
  listing = open().then(
    (db) =>
      new Promise((resolve) => {
        if (!db) return resolve(null);
        try {
          const req = db.transaction(STORE).objectStore(STORE).getAllKeys();
          req.onsuccess = () => resolve(new Set(req.result.filter((k): k is string => typeof k === "string")));
          req.onerror = () => resolve(null);
        } catch {
          resolve(null);
        }
      }),
  );
  void listing.then((keys) => (listed = keys));
  return listing;
}

/** The keys in the store if they have been listed already, else undefined. */
export const keptKeysNow = (): Set<string> | null | undefined => listed;

// Reads asked for in the same moment share one transaction.
let reads: { key: string; resolve: (v: KeptFormula | null) => void }[] = [];

let batchScheduled = false;

async function readBatch() {
  await keptKeys();
  await open();
  readNow();
}

/** Reads what is asked for in one transaction; the store must have been opened and listed. */
function readNow() {
  batchScheduled = false;
  const keys = listed;
  const batch: typeof reads = [];
  for (const r of reads) {
    if (!keys || keys.has(r.key)) batch.push(r);
    else r.resolve(null);
  }
  reads = [];
  if (!batch.length) return;
  const db = opened;
  if (!db) return batch.forEach((r) => r.resolve(null));
  try {
    const store = db.transaction(STORE).objectStore(STORE);
    if (keys && keys.size <= 2 * batch.length) {
      // Most of the store is wanted: it is read in two requests rather than one for each
      // formula (each request is a round trip to the database).
      const names = store.getAllKeys();
      const values = store.getAll();
      values.onsuccess = () => {
        const found = new Map<IDBValidKey, unknown>();
        names.result.forEach((k, i) => found.set(k, values.result[i]));
        for (const r of batch) r.resolve(checkKept(found.get(r.key)));
      };
      values.onerror = () => batch.forEach((r) => r.resolve(null));
      return;
    }
    for (const r of batch) {
      const req = store.get(r.key);
      req.onsuccess = () => r.resolve(checkKept(req.result));
      req.onerror = () => r.resolve(null);
    }
  } catch {
    batch.forEach((r) => r.resolve(null));
  }
}

function ask(key: string): Promise<KeptFormula | null> {
  return new Promise((resolve) => {
    const late = setTimeout(() => resolve(null), WAIT_MS);
    reads.push({
      key,
      resolve: (v) => {
        clearTimeout(late);
        resolve(v);
      },
    });
  });
}

/** The kept formula for a cache key, or null (also when the database does not answer soon). */
export function readKept(key: string): Promise<KeptFormula | null> {
  const p = ask(key);
  if (!batchScheduled) {
    batchScheduled = true;
    setTimeout(() => void readBatch(), 0);
  }
  return p;
}

/**
 * The kept formulas for many keys, asked for at once: when the store is open and listed the
 * read starts now, so the database works on it while the page is busy.
 */
export function readManyKept(keys: string[]): Promise<KeptFormula | null>[] {
  if (opened === undefined || listed === undefined) return keys.map(readKept);
  const all = keys.map(ask);
  readNow();
  return all;
}

let writes = new Map<string, KeptFormula>();

async function writeBatch() {
  const batch = writes;
  writes = new Map();
  const db = await open();
  if (!db) return;
  try {
    const tx = db.transaction(STORE, "readwrite");
    const store = tx.objectStore(STORE);
    const count = store.count();
    count.onsuccess = () => {
      if (count.result + batch.size > MOST) store.clear();
      for (const [key, f] of batch) store.put({ v: KEPT_VERSION, ...f }, key);
    };
  } catch {
    // Keeping is only a help; the formulas are typeset again next time.
  }
}

/** Formulas waiting to be written before they are written anyway. */
const MOST_WAITING = 200;
let writeTimer: ReturnType<typeof setTimeout> | undefined;

/** Keeps a typeset formula for later runs. */
export function keep(key: string, f: KeptFormula): void {
  void listing?.then((keys) => keys?.add(key));
  writes.set(key, { svg: f.svg, widthEm: f.widthEm, heightEm: f.heightEm, depthEm: f.depthEm });
  // Written when typesetting pauses, so the store's work does not slow the formulas still to come.
  clearTimeout(writeTimer);
  writeTimer = setTimeout(() => void writeBatch(), writes.size >= MOST_WAITING ? 0 : 250);
}

/**
 * Nothing more to typeset for now: what waits to be kept is written unless more work comes
 * in the next moment, so a page closed soon after its formulas were typeset still keeps them.
 */
export function keepSoon(): void {
  if (!writes.size) return;
  clearTimeout(writeTimer);
  writeTimer = setTimeout(() => void writeBatch(), 30);
}
