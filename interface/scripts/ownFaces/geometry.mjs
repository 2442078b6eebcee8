// Filled shapes for the program's own faces, as lists of closed integer paths in font units
// times SCALE, combined by the Clipper polygon library (union, difference, offset). Clipper
// keeps overlapping strokes and cut-outs exact, so every glyph is one clean outline.
import ClipperLib from "clipper-lib";

const { Clipper, ClipperOffset, ClipType, EndType, JoinType, PolyFillType, PolyType } = ClipperLib;

/** Sub-unit precision of the paths; output is rounded to whole font units. */
export const SCALE = 4;
const ARC_TOLERANCE = 0.6 * SCALE;

const pt = ([x, y]) => ({ X: Math.round(x * SCALE), Y: Math.round(y * SCALE) });

/** A closed polygon from points in font units, turned to run counter-clockwise so overlaps add up. */
export function polygon(points) {
  const path = points.map(pt);
  return [Clipper.Area(path) < 0 ? path.reverse() : path];
}

export function rect(x0, y0, x1, y1) {
  return polygon([[x0, y0], [x1, y0], [x1, y1], [x0, y1]]);
}

export function ellipse(cx, cy, rx, ry, rotateDeg = 0, n = 40) {
  const r = (rotateDeg * Math.PI) / 180;
  const pts = [];
  for (let i = 0; i < n; i++) {
    const a = (i / n) * Math.PI * 2;
    const x = rx * Math.cos(a);
    const y = ry * Math.sin(a);
    pts.push([cx + x * Math.cos(r) - y * Math.sin(r), cy + x * Math.sin(r) + y * Math.cos(r)]);
  }
  return polygon(pts);
}

export const circle = (cx, cy, r, n = 32) => ellipse(cx, cy, r, r, 0, n);

function clip(type, subject, clipPaths) {
  const c = new Clipper();
  c.AddPaths(subject, PolyType.ptSubject, true);
  if (clipPaths.length) c.AddPaths(clipPaths, PolyType.ptClip, true);
  const out = [];
  c.Execute(type, out, PolyFillType.pftNonZero, PolyFillType.pftNonZero);
  return out;
}

/** Everything covered by any of the shapes. */
export const union = (...shapes) => clip(ClipType.ctUnion, shapes.flat(), []);
/** The first shape less every other. */
export const difference = (a, ...cut) => clip(ClipType.ctDifference, a, cut.flat());
export const intersection = (a, b) => clip(ClipType.ctIntersection, a, b);

/** Open polylines (font units) thickened to `width`; `ends` "round", "square" or "butt", `join` "round" or "miter". */
export function stroke(lines, width, { ends = "round", join = "round" } = {}) {
  const co = new ClipperOffset(2.5, ARC_TOLERANCE);
  const end = ends === "round" ? EndType.etOpenRound : ends === "square" ? EndType.etOpenSquare : EndType.etOpenButt;
  co.AddPaths(lines.map((l) => l.map(pt)), join === "round" ? JoinType.jtRound : JoinType.jtMiter, end);
  const out = [];
  co.Execute(out, (width / 2) * SCALE);
  return union(out);
}

/** A shape grown (positive) or shrunk (negative) by `by` font units. */
export function grow(shape, by, join = "round") {
  const co = new ClipperOffset(2.5, ARC_TOLERANCE);
  co.AddPaths(shape, join === "round" ? JoinType.jtRound : JoinType.jtMiter, EndType.etClosedPolygon);
  const out = [];
  co.Execute(out, by * SCALE);
  return out;
}

/** A shape moved, turned about (cx, cy) and scaled, in font units. */
export function transform(shape, { dx = 0, dy = 0, rotateDeg = 0, cx = 0, cy = 0, s = 1 } = {}) {
  const r = (rotateDeg * Math.PI) / 180;
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  return shape.map((path) =>
    path.map(({ X, Y }) => {
      const x = X / SCALE - cx;
      const y = Y / SCALE - cy;
      return pt([cx + (x * cos - y * sin) * s + dx, cy + (x * sin + y * cos) * s + dy]);
    }),
  );
}

/** Points along a polyline transformed the same way (for strokes drawn in letter space). */
export const mapPoints = (line, f) => line.map(([x, y]) => f(x, y));

/**
 * The shape as SVG path data in font units. Outer contours run clockwise and holes
 * counter-clockwise (y up), as TrueType expects; slivers below a unit are dropped.
 */
export function svgPath(shape) {
  const clean = Clipper.CleanPolygons(shape, 0.5 * SCALE);
  let d = "";
  for (const path of clean) {
    if (path.length < 3 || Math.abs(Clipper.Area(path)) < SCALE * SCALE) continue;
    // Clipper's outers have positive area (counter-clockwise with y up): reverse them all.
    const pts = [...path].reverse().map(({ X, Y }) => [Math.round(X / SCALE), Math.round(Y / SCALE)]);
    const kept = pts.filter((p, i) => i === 0 || p[0] !== pts[i - 1][0] || p[1] !== pts[i - 1][1]);
    if (kept.length < 3) continue;
    d += `M${kept[0][0]} ${kept[0][1]}` + kept.slice(1).map(([x, y]) => `L${x} ${y}`).join("") + "Z";
  }
  return d;
}

/** The box around a shape, in font units. */
export function bounds(shape) {
  const xs = shape.flat().map((p) => p.X / SCALE);
  const ys = shape.flat().map((p) => p.Y / SCALE);
  return { minX: Math.min(...xs), minY: Math.min(...ys), maxX: Math.max(...xs), maxY: Math.max(...ys) };
}

/** A small deterministic random source (one per glyph, so a face never changes between builds). */
export function seeded(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 4294967296;
  };
}
