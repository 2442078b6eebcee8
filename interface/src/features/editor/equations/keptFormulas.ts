// Typeset formulas kept between runs (in the interface's own database, read and written where
// the typesetter runs), so a chapter opened again shows its formulas without typesetting them
// anew. What comes back is checked as the typesetter's own SVG: anything that could run or lead
// out of the page is refused.
import type { Picture } from "./measure";

export type KeptFormula = Picture;

const DB = "vernaco-formulas";
const STORE = "svg";
/** Bumped when the typesetter or its settings change, so older pictures are not shown. */
export const KEPT_VERSION = "mathjax-3.2-svg-nocache-1";
/** More than this many kept formulas and the store starts again. */
const MOST = 6000;
/** How long a lookup may wait for the database before the formula is typeset anew. */
const WAIT_MS = 1500;

let opening: Promise<IDBDatabase | null> | null = null;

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
  return opening;
}

const UNSAFE = /<script|<foreignObject|<iframe|\son[a-z]+\s*=|javascript:|href\s*=/i;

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
  return listing;
}

// Reads asked for in the same moment share one transaction.
let reads: { key: string; resolve: (v: KeptFormula | null) => void }[] = [];

async function readBatch() {
  const keys = await keptKeys();
  const batch: typeof reads = [];
  for (const r of reads) {
    if (!keys || keys.has(r.key)) batch.push(r);
    else r.resolve(null);
  }
  reads = [];
  if (!batch.length) return;
  const db = await open();
  if (!db) return batch.forEach((r) => r.resolve(null));
  try {
    const store = db.transaction(STORE).objectStore(STORE);
    for (const r of batch) {
      const req = store.get(r.key);
      req.onsuccess = () => r.resolve(checkKept(req.result));
      req.onerror = () => r.resolve(null);
    }
  } catch {
    batch.forEach((r) => r.resolve(null));
  }
}

/** The kept formula for a cache key, or null (also when the database does not answer soon). */
export function readKept(key: string): Promise<KeptFormula | null> {
  return new Promise((resolve) => {
    const late = setTimeout(() => resolve(null), WAIT_MS);
    reads.push({
      key,
      resolve: (v) => {
        clearTimeout(late);
        resolve(v);
      },
    });
    if (reads.length === 1) setTimeout(() => void readBatch(), 0);
  });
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
