// The capitals A–Z as centre lines, drawn for these faces: each letter is a list of strokes
// (open polylines, y up, baseline 0, capitals 100 high) and its width. The faces thicken,
// cut and decorate these lines; arcs are sampled finely or coarsely to give round or
// angular letters from one set of shapes.

/** Points on an ellipse from angle a0 to a1 (degrees, counter-clockwise from +x; a1 < a0 turns clockwise). */
export function arc(cx, cy, rx, ry, a0, a1, step = 6) {
  const n = Math.max(1, Math.ceil(Math.abs(a1 - a0) / step));
  const out = [];
  for (let i = 0; i <= n; i++) {
    const a = ((a0 + ((a1 - a0) * i) / n) * Math.PI) / 180;
    out.push([cx + rx * Math.cos(a), cy + ry * Math.sin(a)]);
  }
  return out;
}

/**
 * The letters. `step` is the arc sampling in degrees: 6 gives round bowls, 45 or more
 * gives the faceted bowls of a carved letter.
 */
export function capitals(step = 6) {
  const a = (cx, cy, rx, ry, a0, a1) => arc(cx, cy, rx, ry, a0, a1, step);
  return {
    A: { w: 72, strokes: [[[0, 0], [36, 100], [72, 0]], [[13, 36], [59, 36]]] },
    B: { w: 62, strokes: [[[0, 0], [0, 100], [32, 100], ...a(32, 77, 22, 23, 90, -90).slice(1), [0, 54]], [[0, 54], [36, 54], ...a(36, 27, 26, 27, 90, -90).slice(1), [0, 0]]] },
    C: { w: 86, strokes: [a(46, 50, 44, 50, 42, 318)] },
    D: { w: 74, strokes: [[[0, 0], [0, 100], [26, 100], ...a(26, 50, 48, 50, 90, -90).slice(1), [0, 0]]] },
    E: { w: 60, strokes: [[[60, 100], [0, 100], [0, 0], [60, 0]], [[0, 52], [46, 52]]] },
    F: { w: 58, strokes: [[[58, 100], [0, 100], [0, 0]], [[0, 52], [46, 52]]] },
    G: { w: 88, strokes: [[...a(46, 50, 44, 50, 42, 360), [52, 50]]] },
    H: { w: 70, strokes: [[[0, 0], [0, 100]], [[70, 0], [70, 100]], [[0, 52], [70, 52]]] },
    I: { w: 30, strokes: [[[0, 100], [30, 100]], [[15, 100], [15, 0]], [[0, 0], [30, 0]]] },
    J: { w: 58, strokes: [[[58, 100], ...a(30, 30, 28, 30, 0, -180)]] },
    K: { w: 66, strokes: [[[0, 0], [0, 100]], [[64, 100], [0, 36]], [[22, 58], [66, 0]]] },
    L: { w: 56, strokes: [[[0, 100], [0, 0], [56, 0]]] },
    M: { w: 84, strokes: [[[0, 0], [0, 100], [42, 28], [84, 100], [84, 0]]] },
    N: { w: 70, strokes: [[[0, 0], [0, 100], [70, 0], [70, 100]]] },
    O: { w: 92, strokes: [a(46, 50, 46, 50, 90, 450)] },
    P: { w: 62, strokes: [[[0, 0], [0, 100], [36, 100], ...a(36, 75, 26, 25, 90, -90).slice(1), [0, 50]]] },
    Q: { w: 92, strokes: [a(46, 50, 46, 50, 90, 450), [[54, 24], [94, -10]]] },
    R: { w: 66, strokes: [[[0, 0], [0, 100], [36, 100], ...a(36, 75, 26, 25, 90, -90).slice(1), [0, 50]], [[30, 50], [66, 0]]] },
    S: { w: 66, strokes: [[...a(33, 75, 31, 25, 25, 270), ...a(33, 25, 33, 25, 90, -155).slice(1)]] },
    T: { w: 72, strokes: [[[0, 100], [72, 100]], [[36, 100], [36, 0]]] },
    U: { w: 70, strokes: [[[0, 100], ...a(35, 35, 35, 35, 180, 360), [70, 100]]] },
    V: { w: 72, strokes: [[[0, 100], [36, 0], [72, 100]]] },
    W: { w: 96, strokes: [[[0, 100], [24, 0], [48, 72], [72, 0], [96, 100]]] },
    X: { w: 70, strokes: [[[0, 100], [70, 0]], [[0, 0], [70, 100]]] },
    Y: { w: 72, strokes: [[[0, 100], [36, 50], [72, 100]], [[36, 50], [36, 0]]] },
    Z: { w: 66, strokes: [[[2, 100], [66, 100], [0, 0], [66, 0]]] },
  };
}

export const LETTERS = Object.keys(capitals());
