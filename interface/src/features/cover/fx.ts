// The text-effect record of decorated text, its defaults, and how far its effects reach.

export interface Fx {
  color: string;
  fillMode: "solid" | "gradient";
  grad: { a: string; b: string; angle: number };
  outline: { on: boolean; width: number; color: string };
  shadow: { on: boolean; color: string; blur: number; x: number; y: number };
  glow: { on: boolean; color: string; blur: number };
  box: { on: boolean; color: string; padding: number; radius: number };
  curve: number;
  wave: { amp: number; freq: number };
  bridge: number;
  extrude: { on: boolean; depth: number; angle: number; color: string };
  neon: { on: boolean; color: string };
  hollow: boolean;
  echo: { on: boolean; count: number; dx: number; dy: number; opacity: number; color: string };
  distress: { on: boolean; amount: number; size: number; scratches: number; seed: number };
}

export function defaultFx(): Fx {
  return {
    color: "#ffffff",
    fillMode: "solid",
    grad: { a: "#ffd34d", b: "#ff5e62", angle: 90 },
    outline: { on: false, width: 6, color: "#000000" },
    shadow: { on: false, color: "rgba(0,0,0,0.55)", blur: 12, x: 6, y: 6 },
    glow: { on: false, color: "#ffffff", blur: 24 },
    box: { on: false, color: "#000000", padding: 18, radius: 8 },
    curve: 0,
    wave: { amp: 0, freq: 1 },
    bridge: 0,
    extrude: { on: false, depth: 14, angle: 45, color: "#7a1f1f" },
    neon: { on: false, color: "#ff2fd0" },
    hollow: false,
    echo: { on: false, count: 4, dx: 10, dy: 10, opacity: 0.5, color: "#ffffff" },
    distress: { on: false, amount: 0.35, size: 6, scratches: 0.3, seed: 1 },
  };
}

/** Deep merge of a stored (partial, untrusted) record over a base: only known keys of the same kind. */
function mergeInto<T>(base: T, part: unknown): T {
  if (!part || typeof part !== "object" || Array.isArray(part)) return base;
  const out: Record<string, unknown> = { ...(base as Record<string, unknown>) };
  for (const [k, v] of Object.entries(base as Record<string, unknown>)) {
    const p = (part as Record<string, unknown>)[k];
    if (p === undefined) continue;
    if (v && typeof v === "object") out[k] = mergeInto(v, p);
    else if (typeof p === typeof v && (typeof p !== "number" || Number.isFinite(p))) out[k] = p;
  }
  return out as T;
}

export function mergeFx(part: unknown, base: Fx = defaultFx()): Fx {
  return mergeInto(base, part);
}

/** How far past the glyphs an effect can paint, in text units. */
export function fxReach(fx: Fx): number {
  const parts = [
    fx.shadow.on ? fx.shadow.blur * 2 + Math.max(Math.abs(fx.shadow.x), Math.abs(fx.shadow.y)) : 0,
    fx.glow.on ? fx.glow.blur * 2 : 0,
    fx.neon.on ? 150 : 0,
    fx.extrude.on ? fx.extrude.depth + 4 : 0,
    fx.echo.on ? fx.echo.count * Math.max(Math.abs(fx.echo.dx), Math.abs(fx.echo.dy)) : 0,
    fx.box.on ? fx.box.padding : 0,
    fx.outline.on || fx.hollow ? fx.outline.width : 0,
  ];
  return 24 + Math.max(...parts);
}

/** Whether the glyphs are laid out one by one (and so not edited in place). */
export function fxLaysOutGlyphs(fx: Fx): boolean {
  return fx.curve !== 0 || fx.wave.amp !== 0 || fx.bridge !== 0;
}

/** Echo copy n (1 = nearest) of `count`: its offset factor and opacity. */
export function echoCopy(fx: Fx, n: number): { k: number; opacity: number } {
  return { k: n, opacity: fx.echo.opacity * (1 - (n - 1) / (fx.echo.count + 1)) };
}

/** Counts of distress marks for a picture of this area. */
export function distressCounts(fx: Fx, area: number): { specks: number; scratches: number } {
  const s2 = Math.max(1, fx.distress.size) ** 2;
  return {
    specks: Math.min(9000, Math.round((fx.distress.amount * area) / s2 * 0.9)),
    scratches: Math.min(220, Math.round((fx.distress.scratches * area) / s2 * 0.05)),
  };
}
