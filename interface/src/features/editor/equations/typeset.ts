// Typesetting formulas: the typesetter loads on first use; results are kept for the run by
// display or inline and the trimmed formula.
export interface Typeset {
  svg: string;
  widthEm: number;
  heightEm: number;
  depthEm: number;
  mathml: string;
}

export type TypesetResult = Typeset | { error: string };

export const EMPTY_EQUATION = "An empty equation";

type Engine = typeof import("./mathjax");
let engine: Promise<Engine> | null = null;
const cache = new Map<string, TypesetResult>();

export const cacheKey = (formula: string, display: boolean) => `${display ? "d" : "i"} ${formula.trim()}`;

function loadEngine(): Promise<Engine> {
  if (!engine) {
    engine = import("./mathjax");
    // A failed load is tried again next time.
    engine.catch(() => {
      engine = null;
    });
  }
  return engine;
}

const SVG_NS = "http://www.w3.org/2000/svg";
const exToEm = (v: string | null): number => {
  const m = v ? /^(-?[\d.]+)ex$/.exec(v.trim()) : null;
  return m ? Number(m[1]) * 0.5 : 0;
};

/** The typesetter's SVG with its namespace and its size in em; MathML is made when first read. */
export function measure(svg: string, mathml: string | (() => string)): Typeset {
  // Links a formula may carry (\href) are dropped: nothing in a formula leads out of the page.
  let out = svg.replace(/\s(?:xlink:)?href="[^"]*"/g, "");
  if (!/^<svg[^>]*\sxmlns=/.test(out)) out = out.replace(/^<svg/, `<svg xmlns="${SVG_NS}"`);
  const open = /^<svg[^>]*>/.exec(out)?.[0] ?? "";
  const attr = (name: string) => new RegExp(`\\s${name}="([^"]*)"`).exec(open)?.[1] ?? null;
  const align = /vertical-align:\s*(-?[\d.]+ex)/.exec(attr("style") ?? "")?.[1] ?? null;
  const base = { svg: out, widthEm: exToEm(attr("width")), heightEm: exToEm(attr("height")), depthEm: Math.max(0, -exToEm(align)) };
  if (typeof mathml === "string") return { ...base, mathml };
  let made: string | null = null;
  return Object.defineProperty(base, "mathml", {
    enumerable: true,
    get: () => (made ??= safeMathml(mathml)),
  }) as Typeset;
}

function safeMathml(make: () => string): string {
  try {
    return make();
  } catch {
    return "";
  }
}

// Formulas wait in one queue, typeset a slice at a time so a chapter full of them never holds
// the page up for long.
const SLICE_MS = 25;
const queue: { run: () => void }[] = [];
let draining = false;

function drain() {
  const start = performance.now();
  while (queue.length && performance.now() - start < SLICE_MS) queue.shift()!.run();
  if (queue.length) setTimeout(drain, 0);
  else draining = false;
}

function later<T>(work: () => T): Promise<T> {
  return new Promise((resolve) => {
    queue.push({ run: () => resolve(work()) });
    if (!draining) {
      draining = true;
      setTimeout(drain, 0);
    }
  });
}

/** A result already in the cache (for drawing without waiting), or undefined. */
export const cachedTypeset = (formula: string, display: boolean): TypesetResult | undefined => cache.get(cacheKey(formula, display));

export async function typeset(formula: string, display: boolean): Promise<TypesetResult> {
  const key = cacheKey(formula, display);
  const hit = cache.get(key);
  if (hit) return hit;
  if (!formula.trim()) return { error: EMPTY_EQUATION };
  let e: Engine;
  try {
    e = await loadEngine();
  } catch (err) {
    return { error: "Equations couldn't be typeset: " + (err instanceof Error ? err.message : String(err)) };
  }
  const hit2 = cache.get(key);
  if (hit2) return hit2;
  const f = formula.trim();
  return later(() => {
    const again = cache.get(key);
    if (again) return again;
    let result: TypesetResult;
    try {
      result = measure(e.svgOf(f, display), () => e.mathmlOf(f, display));
    } catch (err) {
      result = { error: err instanceof Error ? err.message : String(err) };
    }
    cache.set(key, result);
    return result;
  });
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
