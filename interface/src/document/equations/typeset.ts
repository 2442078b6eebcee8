// Typesetting formulas: the typesetter loads on first use, in at most two workers beside the page
// (in the page itself where no worker can run), which also look up and keep formulas from earlier
// runs; results are kept for the run by display or inline and the trimmed formula.
import { PAGE_TYPESETTER, type PageTypesetter, type TypesetReply, type TypesetRequest } from "./pageTypesetter";
import type { Picture } from "./measure";
import { keptKeys, keptKeysNow, readKept, readManyKept, type KeptFormula } from "./keptFormulas";
import typesetterUrl from "./typesetWorker?worker&url";

export { measure } from "./measure";

export interface Typeset extends Picture {
  /** MathML of the formula: made when first asked for (see withMathml), empty until then. */
  mathml: string;
}

export type TypesetResult = Typeset | { error: string };

export const EMPTY_EQUATION = "An empty equation";

export const cacheKey = (formula: string, display: boolean) => `${display ? "d" : "i"} ${formula.trim()}`;

type Job = Omit<TypesetRequest, "id">;

/** Answers a job with the typesetter's reply; rejects only when the typesetter could not run. */
interface Engine {
  run(job: Job): Promise<TypesetReply>;
}

// ---- in the page: the worker's own file, loaded as a script ---------------------------

let pageTypesetter: Promise<PageTypesetter> | null = null;

async function loadInPage(): Promise<PageTypesetter> {
  await import(/* @vite-ignore */ typesetterUrl);
  const t = (globalThis as Record<string, unknown>)[PAGE_TYPESETTER] as PageTypesetter | undefined;
  if (!t) throw new Error("the typesetter did not load");
  return t;
}

const pageEngine: Engine = {
  async run(job) {
    if (!pageTypesetter) {
      pageTypesetter = loadInPage();
      pageTypesetter.catch(() => (pageTypesetter = null));
    }
    return (await pageTypesetter).answer({ id: 0, ...job });
  },
};

// ---- beside the page: at most two workers, each job to the less busy -------------------

interface Helper {
  worker: Worker;
  waiting: Map<number, { resolve: (r: TypesetReply) => void; reject: (e: Error) => void }>;
  /** Whether its typesetter has loaded (it has said so, or answered). */
  up: boolean;
  /** Requests made in this moment, sent together in one message. */
  outbox: TypesetRequest[];
}

let helpers: Helper[] | null | undefined;
let nextId = 0;
/** Whether a worker has answered (or said its typesetter has loaded): until then it is loading. */
let answered = false;

/**
 * One worker: the engine compiles the typesetter afresh in each, and its compiler threads take as
 * much processor time as the typesetting itself; on two cores, where the page needs one, a second
 * worker made 500 formulas take longer (and the process use about a third more processor time).
 */
const MOST_WORKERS = 1;

function startHelper(): Helper {
  const h: Helper = { worker: new Worker(typesetterUrl, { type: "module" }), waiting: new Map(), up: false, outbox: [] };
  h.worker.onmessage = (e: MessageEvent<TypesetReply | TypesetReply[]>) => {
    answered = true;
    h.up = true;
    for (const r of Array.isArray(e.data) ? e.data : [e.data]) {
      const w = h.waiting.get(r.id);
      if (!w) continue;
      h.waiting.delete(r.id);
      w.resolve(r);
    }
  };
  h.worker.onerror = (e) => {
    e.preventDefault?.();
    // A worker that fails is not used again in this run; its formulas go to the page.
    giveUp(new Error("worker"));
  };
  return h;
}

function startHelpers(): Helper[] | null {
  if (typeof Worker !== "function") return null;
  try {
    return [startHelper()];
  } catch {
    return null;
  }
}

function giveUp(err: Error) {
  const all = helpers ?? [];
  helpers = null;
  for (const h of all) {
    h.worker.terminate();
    for (const w of h.waiting.values()) w.reject(err);
    h.waiting.clear();
  }
}

/** Starts the workers ahead of the first formula, so the typesetter loads while the page is built. */
export function warmTypesetter(): void {
  if (helpers === undefined) helpers = startHelpers();
}

/** Requests made in the same moment travel in one message (a section's formulas come in runs). */
function send(h: Helper, req: TypesetRequest) {
  if (!h.outbox.length) {
    queueMicrotask(() => {
      const batch = h.outbox;
      h.outbox = [];
      if (helpers?.includes(h)) h.worker.postMessage(batch);
    });
  }
  h.outbox.push(req);
}

const workerEngine: Engine = {
  run(job) {
    warmTypesetter();
    if (!helpers?.length) return pageEngine.run(job);
    // A second worker (where more are allowed) starts with the first formula handed over, and
    // gets formulas once it is up, so none waits for a second load.
    if (helpers.length < MOST_WORKERS && (navigator.hardwareConcurrency || 2) > 1) {
      try {
        helpers.push(startHelper());
      } catch {
        // One worker does the work.
      }
    }
    const up = helpers.filter((x) => x.up);
    const h = (up.length ? up : helpers.slice(0, 1)).reduce((a, b) => (b.waiting.size < a.waiting.size ? b : a));
    const id = ++nextId;
    return new Promise<TypesetReply>((resolve, reject) => {
      h.waiting.set(id, { resolve, reject });
      send(h, { id, ...job });
    }).catch(() => pageEngine.run(job));
  },
};

// ---- results ---------------------------------------------------------------------

const cache = new Map<string, Promise<TypesetResult>>();
const done = new Map<string, TypesetResult>();
/** Kept pictures being read for a section about to open, by cache key (null: none kept). */
const keptSoon = new Map<string, Promise<KeptFormula | null>>();

const failure = (err: unknown): { error: string } => ({ error: "Equations couldn't be typeset: " + (err instanceof Error ? err.message : String(err)) });

/** A result already made (for drawing without waiting), or undefined. */
export const cachedTypeset = (formula: string, display: boolean): TypesetResult | undefined => done.get(cacheKey(formula, display));

export function typeset(formula: string, display: boolean): Promise<TypesetResult> {
  const key = cacheKey(formula, display);
  const hit = cache.get(key);
  if (hit) return hit;
  if (!formula.trim()) return Promise.resolve({ error: EMPTY_EQUATION });
  // A TeX mistake comes back as its message; a formula kept from an earlier run as it was kept.
  const job: Job = { key, formula: formula.trim(), display, want: "svg" };
  // Until a worker has answered (the typesetter is loading, or not needed yet), kept formulas are
  // read here, so a section opened again shows them without waiting; then the workers read them.
  const soon = keptSoon.get(key) ?? (helpers !== null && !answered ? readKept(key) : null);
  const reply: Promise<TypesetReply> = soon ? soon.then((kept) => (kept ? { id: 0, picture: kept } : workerEngine.run(job))) : workerEngine.run(job);
  const p: Promise<TypesetResult> = reply.then(
    (r) => ("picture" in r ? { ...r.picture, mathml: "" } : "error" in r ? { error: r.error } : failure(new Error("no picture"))),
    failure,
  );
  cache.set(key, p);
  p.then((r) => {
    // A typesetter that could not load is tried again next time.
    if ("error" in r && r.error.startsWith("Equations couldn't")) cache.delete(key);
    else done.set(key, r);
  });
  return p;
}

/**
 * A section with these formulas is about to open: the pictures kept from an earlier run are read
 * in one go and set aside, so the section draws them together rather than as each comes near the
 * view; the typesetter starts loading unless every one is kept. Settles when they have been read.
 */
export function expectFormulas(formulas: Iterable<readonly [string, boolean]>): Promise<unknown> {
  const keys = new Set<string>();
  for (const [formula, display] of formulas) {
    const key = cacheKey(formula, display);
    if (formula.trim() && !cache.has(key) && !keptSoon.has(key)) keys.add(key);
  }
  // A section whose formulas are all kept leaves the cores to the page and the database.
  const kept = keptKeysNow();
  if (!kept || [...keys].some((k) => !kept.has(k))) warmTypesetter();
  const reads = readManyKept([...keys]);
  [...keys].forEach((key, i) => {
    const read = reads[i];
    keptSoon.set(key, read);
    void read.then((kept) => {
      keptSoon.delete(key);
      if (kept && !cache.has(key)) {
        const r: Typeset = { ...kept, mathml: "" };
        done.set(key, r);
        cache.set(key, Promise.resolve(r));
      }
    });
  });
  return Promise.all(reads);
}

/** A book that may hold formulas is opening: the kept-formula store is opened and listed meanwhile. */
export function lookUpKept(): void {
  void keptKeys();
}

/** The formula typeset with its MathML filled in (for exports). */
export async function withMathml(formula: string, display: boolean): Promise<TypesetResult> {
  const r = await typeset(formula, display);
  if ("error" in r || r.mathml) return r;
  try {
    const m = await workerEngine.run({ key: cacheKey(formula, display), formula: formula.trim(), display, want: "mathml" });
    if ("text" in m) r.mathml = m.text;
  } catch {
    // The picture still stands for the formula.
  }
  return r;
}

/**
 * The SVG set at a font size: its own size and style taken away, width and height in the
 * page's units, and "currentColor" turned into the text colour.
 */
export function placeAt(t: Picture, size: number, colour: string): string {
  return t.svg
    .replace(/^<svg([^>]*)>/, (_, attrs: string) => {
      const kept = attrs.replace(/\s(width|height|style)="[^"]*"/g, "");
      return `<svg${kept} width="${Math.round(t.widthEm * size * 100) / 100}" height="${Math.round(t.heightEm * size * 100) / 100}">`;
    })
    .replace(/currentColor/g, colour);
}
