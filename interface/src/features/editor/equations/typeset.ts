// Typesetting formulas: the typesetter loads on first use, in at most two workers beside the page
// (in the page itself where no worker can run), which also look up and keep formulas from earlier
// runs; results are kept for the run by display or inline and the trimmed formula.
import type { TypesetReply, TypesetRequest } from "./typesetWorker";
import { PAGE_TYPESETTER, type PageTypesetter } from "./pageTypesetter";
import type { Picture } from "./measure";
import { readKept } from "./keptFormulas";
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
}

let helpers: Helper[] | null | undefined;
let nextId = 0;
/** Whether a worker has answered yet: until then the typesetter is still loading. */
let answered = false;

/** Two workers keep two cores busy; more only share the same cores and each loads the typesetter. */
const MOST_WORKERS = 2;

function startHelpers(): Helper[] | null {
  if (typeof Worker !== "function") return null;
  const count = Math.max(1, Math.min(MOST_WORKERS, navigator.hardwareConcurrency || 2));
  try {
    return Array.from({ length: count }, () => {
      const h: Helper = { worker: new Worker(typesetterUrl, { type: "module" }), waiting: new Map() };
      h.worker.onmessage = (e: MessageEvent<TypesetReply>) => {
        answered = true;
        const w = h.waiting.get(e.data.id);
        if (!w) return;
        h.waiting.delete(e.data.id);
        w.resolve(e.data);
      };
      h.worker.onerror = (e) => {
        e.preventDefault?.();
        // A worker that fails is not used again in this run; its formulas go to the page.
        giveUp(new Error("worker"));
      };
      return h;
    });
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

const workerEngine: Engine = {
  run(job) {
    warmTypesetter();
    if (!helpers?.length) return pageEngine.run(job);
    const h = helpers.reduce((a, b) => (b.waiting.size < a.waiting.size ? b : a));
    const id = ++nextId;
    return new Promise<TypesetReply>((resolve, reject) => {
      h.waiting.set(id, { resolve, reject });
      h.worker.postMessage({ id, ...job } satisfies TypesetRequest);
    }).catch(() => pageEngine.run(job));
  },
};

// ---- results ---------------------------------------------------------------------

const cache = new Map<string, Promise<TypesetResult>>();
const done = new Map<string, TypesetResult>();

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
  warmTypesetter();
  // While the workers load the typesetter, kept formulas are read here, so a section opened again
  // shows them without waiting; once a worker answers, the workers read them.
  const reply: Promise<TypesetReply> =
    helpers?.length && !answered ? readKept(key).then((kept) => (kept ? { id: 0, picture: kept } : workerEngine.run(job))) : workerEngine.run(job);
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
