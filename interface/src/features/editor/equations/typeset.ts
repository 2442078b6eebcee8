// Typesetting formulas: the typesetter loads on first use, in a few workers beside the page
// (in the page itself where no worker can run); results are kept for the run by display or
// inline and the trimmed formula.
import type { TypesetReply, TypesetRequest } from "./typesetWorker";
import { keep, readKept } from "./keptFormulas";

export interface Typeset {
  svg: string;
  widthEm: number;
  heightEm: number;
  depthEm: number;
  /** MathML of the formula: made when first asked for (see withMathml), empty until then. */
  mathml: string;
}

export type TypesetResult = Typeset | { error: string };

export const EMPTY_EQUATION = "An empty equation";

export const cacheKey = (formula: string, display: boolean) => `${display ? "d" : "i"} ${formula.trim()}`;

/** A TeX mistake, as opposed to a typesetter that could not run. */
class TexError extends Error {}

interface Engine {
  run(formula: string, display: boolean, want: "svg" | "mathml"): Promise<string>;
}

// ---- in the page: one typesetter, run a slice at a time --------------------------

const SLICE_MS = 25;
const queue: (() => void)[] = [];
let draining = false;

function drain() {
  const start = performance.now();
  while (queue.length && performance.now() - start < SLICE_MS) queue.shift()!();
  if (queue.length) setTimeout(drain, 0);
  else draining = false;
}

let pageModule: Promise<typeof import("./mathjax")> | null = null;

const pageEngine: Engine = {
  async run(formula, display, want) {
    if (!pageModule) {
      pageModule = import("./mathjax");
      pageModule.catch(() => (pageModule = null));
    }
    const m = await pageModule;
    return new Promise((resolve, reject) => {
      queue.push(() => {
        try {
          resolve(want === "svg" ? m.svgOf(formula, display) : m.mathmlOf(formula, display));
        } catch (err) {
          reject(new TexError(err instanceof Error ? err.message : String(err)));
        }
      });
      if (!draining) {
        draining = true;
        setTimeout(drain, 0);
      }
    });
  },
};

// ---- beside the page: a few workers, each request to the least busy ---------------

interface Helper {
  worker: Worker;
  waiting: Map<number, { resolve: (s: string) => void; reject: (e: Error) => void }>;
}

let helpers: Helper[] | null | undefined;
let nextId = 0;

function startHelpers(): Helper[] | null {
  if (typeof Worker !== "function") return null;
  const count = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
  try {
    return Array.from({ length: count }, () => {
      const h: Helper = { worker: new Worker(new URL("./typesetWorker.ts", import.meta.url), { type: "module" }), waiting: new Map() };
      h.worker.onmessage = (e: MessageEvent<TypesetReply>) => {
        const w = h.waiting.get(e.data.id);
        if (!w) return;
        h.waiting.delete(e.data.id);
        if ("error" in e.data) w.reject(new TexError(e.data.error));
        else w.resolve(e.data.text);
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

const workerEngine: Engine = {
  run(formula, display, want) {
    if (helpers === undefined) helpers = startHelpers();
    if (!helpers?.length) return pageEngine.run(formula, display, want);
    const h = helpers.reduce((a, b) => (b.waiting.size < a.waiting.size ? b : a));
    const id = ++nextId;
    return new Promise<string>((resolve, reject) => {
      h.waiting.set(id, { resolve, reject });
      h.worker.postMessage({ id, formula, display, want } satisfies TypesetRequest);
    }).catch((err) => {
      if (err instanceof TexError) throw err;
      return pageEngine.run(formula, display, want);
    });
  },
};

// ---- results ---------------------------------------------------------------------

const cache = new Map<string, Promise<TypesetResult>>();
const done = new Map<string, TypesetResult>();

const SVG_NS = "http://www.w3.org/2000/svg";
const exToEm = (v: string | null): number => {
  const m = v ? /^(-?[\d.]+)ex$/.exec(v.trim()) : null;
  return m ? Number(m[1]) * 0.5 : 0;
};

/** The typesetter's SVG with its namespace and its size in em. */
export function measure(svg: string, mathml = ""): Typeset {
  // Links a formula may carry (\href) are dropped: nothing in a formula leads out of the page.
  let out = svg.replace(/\s(?:xlink:)?href="[^"]*"/g, "");
  if (!/^<svg[^>]*\sxmlns=/.test(out)) out = out.replace(/^<svg/, `<svg xmlns="${SVG_NS}"`);
  const open = /^<svg[^>]*>/.exec(out)?.[0] ?? "";
  const attr = (name: string) => new RegExp(`\\s${name}="([^"]*)"`).exec(open)?.[1] ?? null;
  const align = /vertical-align:\s*(-?[\d.]+ex)/.exec(attr("style") ?? "")?.[1] ?? null;
  return { svg: out, widthEm: exToEm(attr("width")), heightEm: exToEm(attr("height")), depthEm: Math.max(0, -exToEm(align)), mathml };
}

const failure = (err: unknown): { error: string } =>
  err instanceof TexError ? { error: err.message } : { error: "Equations couldn't be typeset: " + (err instanceof Error ? err.message : String(err)) };

/** A result already made (for drawing without waiting), or undefined. */
export const cachedTypeset = (formula: string, display: boolean): TypesetResult | undefined => done.get(cacheKey(formula, display));

export function typeset(formula: string, display: boolean): Promise<TypesetResult> {
  const key = cacheKey(formula, display);
  const hit = cache.get(key);
  if (hit) return hit;
  if (!formula.trim()) return Promise.resolve({ error: EMPTY_EQUATION });
  // A formula typeset in an earlier run is taken as it was kept; a new one is kept for the next.
  const p: Promise<TypesetResult> = readKept(key).then((kept) =>
    kept
      ? { ...kept, mathml: "" }
      : workerEngine.run(formula.trim(), display, "svg").then(
          (svg) => {
            const t = measure(svg);
            keep(key, t);
            return t;
          },
          (err) => failure(err),
        ),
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
    r.mathml = await workerEngine.run(formula.trim(), display, "mathml");
  } catch {
    // The picture still stands for the formula.
  }
  return r;
}

/**
 * The SVG set at a font size: its own size and style taken away, width and height in the
 * page's units, and "currentColor" turned into the text colour.
 */
export function placeAt(t: Typeset, size: number, colour: string): string {
  return t.svg
    .replace(/^<svg([^>]*)>/, (_, attrs: string) => {
      const kept = attrs.replace(/\s(width|height|style)="[^"]*"/g, "");
      return `<svg${kept} width="${Math.round(t.widthEm * size * 100) / 100}" height="${Math.round(t.heightEm * size * 100) / 100}">`;
    })
    .replace(/currentColor/g, colour);
}
