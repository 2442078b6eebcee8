// Keeping a design's objects inside their areas: a panel after a new trim, the canvas less its
// margin, a text within its width.
import { Point, type FabricObject, type Textbox } from "fabric";
import { intoArea, type Rect as InRect, type trimMap } from "./geometry";

export const boxOf = (o: FabricObject): InRect => {
  const b = o.getBoundingRect();
  return { x: b.left, y: b.top, w: b.width, h: b.height };
};

export const contains = (outer: InRect, r: InRect) => r.x >= outer.x - 0.5 && r.y >= outer.y - 0.5 && r.x + r.w <= outer.x + outer.w + 0.5 && r.y + r.h <= outer.y + outer.h + 0.5;

/** Shrinks an object about its centre and moves it until it lies inside the area. */
export function keepInPanel(o: FabricObject, area: InRect): void {
  const b = boxOf(o);
  const fit = intoArea({ ...b, x: b.x - area.x, y: b.y - area.y }, { w: area.w, h: area.h }, 0);
  const c = o.getCenterPoint();
  if (fit.scale < 1) o.set({ scaleX: (o.scaleX ?? 1) * fit.scale, scaleY: (o.scaleY ?? 1) * fit.scale });
  o.setPositionByOrigin(new Point(c.x + fit.dx, c.y + fit.dy), "center", "center");
  o.setCoords();
}

/** An area clip (a rectangle in canvas units) carried to the new trim edge by edge. */
export function retrimClip(clip: FabricObject, m: ReturnType<typeof trimMap>): void {
  const sx = clip.scaleX ?? 1, sy = clip.scaleY ?? 1;
  const w = (clip.width ?? 0) * sx, h = (clip.height ?? 0) * sy;
  const share = (origin: unknown) => (origin === "center" ? 0.5 : origin === "right" || origin === "bottom" ? 1 : 0);
  const ox = share(clip.originX), oy = share(clip.originY);
  const x0 = (clip.left ?? 0) - ox * w, y0 = (clip.top ?? 0) - oy * h;
  const nx0 = m.x(x0), ny0 = m.y(y0), nw = m.x(x0 + w) - nx0, nh = m.y(y0 + h) - ny0;
  clip.set({ left: nx0 + ox * nw, top: ny0 + oy * nh, width: nw / sx, height: nh / sy });
  clip.setCoords();
}

/** Shrinks a text (about its centre) and moves it until it lies inside the canvas less the margin. */
export function keepInside(t: Textbox, area: { w: number; h: number }, margin: number): void {
  const boxOf = () => {
    const b = t.getBoundingRect();
    return { x: b.left, y: b.top, w: b.width, h: b.height };
  };
  const fit = intoArea(boxOf(), area, margin);
  if (fit.scale < 1) {
    t.set({ fontSize: (t.fontSize ?? 80) * fit.scale });
    t.set({ width: 100000 });
    t.initDimensions();
    t.set({ width: Math.ceil(t.calcTextWidth()) + 4 });
    t.initDimensions();
    t.setCoords();
  }
  const move = intoArea(boxOf(), area, margin);
  t.set({ left: (t.left ?? 0) + move.dx, top: (t.top ?? 0) + move.dy });
  t.setCoords();
}

/** Balanced line breaks of a text into n lines. */
export function balanceLines(text: string, n: number): string {
  const words = text.split(/\s+/).filter(Boolean);
  if (words.length < n) return text;
  const total = words.join(" ").length;
  const target = total / n;
  const lines: string[] = [];
  let cur = "";
  for (const w of words) {
    const next = cur ? `${cur} ${w}` : w;
    if (cur && next.length > target * 1.1 && lines.length < n - 1) {
      lines.push(cur);
      cur = w;
    } else cur = next;
  }
  lines.push(cur);
  return lines.join("\n");
}

/**
 * Shrinks a text until it fits the width (never below 8); a title that had to shrink below
 * 60 percent is broken into two, then three balanced lines at its first size and fitted again.
 */
export function fitText(t: Textbox, maxWidth: number): void {
  const original = t.fontSize ?? 80;
  const shrink = () => {
    for (let i = 0; i < 6; i++) {
      t.set({ width: 100000 });
      t.initDimensions();
      const w = t.calcTextWidth();
      if (w <= maxWidth) break;
      t.set({ fontSize: Math.max(8, (t.fontSize ?? 80) * (maxWidth / w)) });
    }
  };
  shrink();
  const flat = (t.text ?? "").replace(/\n/g, " ");
  for (const n of [2, 3]) {
    if ((t.fontSize ?? 80) >= original * 0.6) break;
    t.set({ text: balanceLines(flat, n), fontSize: original });
    shrink();
  }
  t.set({ width: 100000 });
  t.initDimensions();
  t.set({ width: Math.ceil(t.calcTextWidth()) + 4 });
  t.initDimensions();
  t.setCoords();
}
