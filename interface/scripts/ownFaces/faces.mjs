// The program's own decorative faces, drawn here: capitals on ornamented tiles (floral,
// ornate, monsters, ships) and display capitals (nouveau leaves, carved runes, mountain
// spikes, ransom-note scraps, royal serifs and crowns, and the same with a cast shadow).
// Every shape is built from our own strokes, ellipses and polygons.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { capitals } from "./letters.mjs";
import { circle, difference, ellipse, grow, intersection, polygon, rect, seeded, stroke, transform, union } from "./geometry.mjs";

/** Font units per em; every face shares the vertical metrics below. */
export const EM = 1000;
export const ASCENT = 900;
export const DESCENT = -200;

const ROUND = capitals(6);
const FACETED = capitals(45);

/** A letter's centre lines placed with its left foot at (x, y), capitals h high. */
function placed(letter, x, y, h) {
  const k = h / 100;
  return letter.strokes.map((line) => line.map(([px, py]) => [x + px * k, y + py * k]));
}

/** Both ends of every stroke with the direction the stroke leaves through them. */
function strokeEnds(lines) {
  const out = [];
  for (const l of lines) {
    if (l.length < 2) continue;
    const closed = Math.hypot(l[0][0] - l.at(-1)[0], l[0][1] - l.at(-1)[1]) < 1e-6;
    if (closed) continue;
    for (const [p, q] of [[l[0], l[1]], [l.at(-1), l.at(-2)]]) {
      const len = Math.hypot(p[0] - q[0], p[1] - q[1]) || 1;
      out.push({ at: p, dir: [(p[0] - q[0]) / len, (p[1] - q[1]) / len] });
    }
  }
  return out;
}

// ---- Tiled capitals ----------------------------------------------------------------------

const TILE = { x0: 30, x1: 770, y0: 0, y1: 740, advance: 800 };
const PANEL = rect(82, 52, 718, 688);
const TILE_LETTER = { h: 400, y: 190, width: 64, halo: 28 };

/**
 * A tile with a white line inside its edge and the capital cut out of it; `cuts` are the
 * ornaments cut out of the panel around the letter (kept clear of it by a margin), `adds`
 * solid details drawn back inside cut-outs (eyes, ship hulls).
 */
function tile(letter, { cuts = [], adds = [], letterStep = ROUND } = {}) {
  const L = letterStep[letter];
  const k = TILE_LETTER.h / 100;
  const x = 400 - (L.w * k) / 2;
  const lines = placed(L, x, TILE_LETTER.y, TILE_LETTER.h);
  const shape = stroke(lines, TILE_LETTER.width);
  const halo = stroke(lines, TILE_LETTER.width + 2 * TILE_LETTER.halo);
  const outer = grow(rect(TILE.x0 + 26, TILE.y0 + 26, TILE.x1 - 26, TILE.y1 - 26), 26);
  const line = difference(rect(56, 26, 744, 714), rect(66, 36, 734, 704));
  const ornaments = difference(intersection(union(...cuts), PANEL), halo);
  const back = difference(union(...adds), halo);
  return { advance: TILE.advance, shape: union(difference(outer, line, shape, ornaments), back) };
}

/** A five-petalled flower with a solid heart. */
function flower(cx, cy, r, turn = 0) {
  const petals = [];
  for (let i = 0; i < 5; i++) {
    const a = turn + (i * 72 * Math.PI) / 180;
    petals.push(ellipse(cx + Math.cos(a) * r * 0.55, cy + Math.sin(a) * r * 0.55, r * 0.5, r * 0.22, (a * 180) / Math.PI));
  }
  return { cut: union(...petals), heart: circle(cx, cy, r * 0.16) };
}

const wave = (x0, x1, y, amp, periods, phase = 0, n = 48) =>
  Array.from({ length: n + 1 }, (_, i) => {
    const t = i / n;
    return [x0 + (x1 - x0) * t, y + amp * Math.sin(phase + t * periods * Math.PI * 2)];
  });
const vwave = (y0, y1, x, amp, periods, phase = 0) => wave(y0, y1, x, amp, periods, phase).map(([a, b]) => [b, a]);

function floralTile(letter) {
  const cuts = [];
  const adds = [];
  for (const [cx, cy] of [[150, 620], [650, 620], [150, 120], [650, 120]]) {
    const f = flower(cx, cy, 62, (cx + cy) / 97);
    cuts.push(f.cut);
    adds.push(f.heart);
  }
  // Vines between the flowers, with a leaf at each crest.
  const vines = [wave(210, 590, 630, 18, 2), wave(210, 590, 110, 18, 2, Math.PI), vwave(180, 560, 120, 16, 2), vwave(180, 560, 680, 16, 2, Math.PI)];
  cuts.push(stroke(vines, 9));
  for (const v of vines)
    for (let i = 6; i < v.length - 3; i += 12) {
      const [x, y] = v[i];
      const [nx, ny] = v[i + 1];
      const a = (Math.atan2(ny - y, nx - x) * 180) / Math.PI + (i % 24 === 6 ? 40 : -40);
      cuts.push(ellipse(x + Math.cos((a * Math.PI) / 180) * 18, y + Math.sin((a * Math.PI) / 180) * 18, 17, 7, a));
    }
  // Small buds scattered in the field.
  const rnd = seeded(letter.charCodeAt(0) * 7919);
  for (let i = 0; i < 10; i++) cuts.push(circle(170 + rnd() * 460, 190 + rnd() * 360, 6 + rnd() * 5, 16));
  return tile(letter, { cuts, adds });
}

function ornateTile(letter) {
  const cuts = [];
  // A lattice of fine diagonal lines with a dot at every crossing.
  const lines = [];
  for (let c = -700; c <= 700; c += 64) {
    lines.push([[c, 0], [c + 800, 800]]);
    lines.push([[c + 800, 0], [c, 800]]);
  }
  cuts.push(stroke(lines, 5, { ends: "butt" }));
  for (let i = -6; i <= 6; i++) for (let j = -6; j <= 6; j++) cuts.push(circle(400 + (i + j) * 32, 370 + (i - j) * 32, 9, 12));
  // A second frame with diamonds at its corners and at the middle of each side.
  cuts.push(difference(rect(96, 66, 704, 674), rect(110, 80, 690, 660)));
  const diamond = (cx, cy, r) => polygon([[cx, cy - r], [cx + r, cy], [cx, cy + r], [cx - r, cy]]);
  for (const [cx, cy] of [[103, 73], [697, 73], [103, 667], [697, 667], [400, 73], [400, 667], [103, 370], [697, 370]]) cuts.push(diamond(cx, cy, 26));
  return tile(letter, { cuts, adds: [circle(103, 73, 8), circle(697, 73, 8), circle(103, 667, 8), circle(697, 667, 8)] });
}

function monsterTile(letter) {
  const cuts = [];
  const adds = [];
  // A sea serpent coiling through the field, its back spiked and its tail forked.
  const body = wave(130, 620, 118, 34, 2, Math.PI / 2);
  cuts.push(stroke([body], 28));
  for (let i = 4; i < body.length - 4; i += 5) {
    const [x, y] = body[i];
    const [nx, ny] = body[i + 1];
    const a = Math.atan2(ny - y, nx - x) + Math.PI / 2;
    cuts.push(polygon([[x - 14 * Math.cos(a - Math.PI / 2), y - 14 * Math.sin(a - Math.PI / 2)], [x + 44 * Math.cos(a), y + 44 * Math.sin(a)], [x + 14 * Math.cos(a - Math.PI / 2), y + 14 * Math.sin(a - Math.PI / 2)]]));
  }
  const [hx, hy] = body.at(-1);
  cuts.push(ellipse(hx + 30, hy + 8, 50, 32, 15));
  cuts.push(polygon([[hx + 40, hy - 6], [hx + 110, hy - 30], [hx + 60, hy + 14]]));
  adds.push(circle(hx + 44, hy + 20, 9));
  const [tx, ty] = body[0];
  cuts.push(polygon([[tx + 10, ty], [tx - 40, ty + 50], [tx - 20, ty], [tx - 40, ty - 50]]));
  // Bubbles rising and a second head peering from the top corner.
  const rnd = seeded(letter.charCodeAt(0) * 104729);
  for (let i = 0; i < 7; i++) cuts.push(difference(circle(140 + rnd() * 120, 380 + rnd() * 280, 10 + rnd() * 9, 20), circle(0, 0, 0)));
  cuts.push(ellipse(640, 620, 56, 40, -20));
  for (let i = 0; i < 4; i++) cuts.push(polygon([[600 + i * 26, 650], [612 + i * 26, 700], [624 + i * 26, 650]]));
  adds.push(circle(625, 628, 11), circle(662, 612, 11));
  return tile(letter, { cuts, adds });
}

function shipTile(letter) {
  const cuts = [];
  const adds = [];
  // Rows of waves along the foot.
  cuts.push(stroke([wave(90, 710, 76, 10, 6), wave(90, 710, 106, 10, 6, Math.PI / 2), wave(90, 710, 136, 9, 5, Math.PI)], 8));
  // A sailing ship in the upper right: hull, mast, two sails and a pennant.
  const sx = 560;
  const sy = 520;
  cuts.push(polygon([[sx, sy], [sx + 150, sy], [sx + 128, sy - 34], [sx + 22, sy - 34]]));
  cuts.push(rect(sx + 72, sy, sx + 80, sy + 150));
  cuts.push(polygon([[sx + 68, sy + 20], [sx + 68, sy + 140], [sx + 8, sy + 24]]));
  cuts.push(polygon([[sx + 84, sy + 26], [sx + 84, sy + 128], [sx + 138, sy + 30]]));
  cuts.push(polygon([[sx + 80, sy + 150], [sx + 112, sy + 140], [sx + 80, sy + 132]]));
  adds.push(circle(sx + 50, sy - 16, 5), circle(sx + 75, sy - 16, 5), circle(sx + 100, sy - 16, 5));
  // Gulls and stars in the sky on the left.
  const gulls = [];
  for (const [gx, gy, s] of [[140, 640, 1], [200, 600, 0.8], [130, 560, 0.7]]) gulls.push([[gx - 22 * s, gy + 8 * s], [gx - 10 * s, gy + 12 * s], [gx, gy], [gx + 10 * s, gy + 12 * s], [gx + 22 * s, gy + 8 * s]]);
  cuts.push(stroke(gulls, 7));
  const star = (cx, cy, r) => polygon(Array.from({ length: 10 }, (_, i) => [cx + (i % 2 ? r * 0.42 : r) * Math.cos((i * Math.PI) / 5 + Math.PI / 2), cy + (i % 2 ? r * 0.42 : r) * Math.sin((i * Math.PI) / 5 + Math.PI / 2)]));
  const rnd = seeded(letter.charCodeAt(0) * 31337);
  for (let i = 0; i < 4; i++) cuts.push(star(130 + rnd() * 200, 450 + rnd() * 80, 12 + rnd() * 6));
  return tile(letter, { cuts, adds });
}

// ---- Display capitals ---------------------------------------------------------------------

const CAP = 700;
const SIDE = 50;

/** A display letter: its strokes placed on the baseline, and the advance around them. */
function display(letter, { step = ROUND, width, pad = SIDE }) {
  const L = step[letter];
  const k = CAP / 100;
  const x = pad + width / 2;
  const lines = placed(L, x, width / 2, CAP - width);
  return { lines, advance: Math.round(x + L.w * ((CAP - width) / 100) + width / 2 + pad), k };
}

function nouveau(letter) {
  const width = 84;
  const { lines, advance } = display(letter, { width, pad: 90 });
  const parts = [stroke(lines, width)];
  // A leaf with its vein grows from every free end of a stroke, turned a little off its line.
  for (const { at, dir } of strokeEnds(lines)) {
    const a = (Math.atan2(dir[1], dir[0]) * 180) / Math.PI + 35;
    const r = (a * Math.PI) / 180;
    const leaf = ellipse(at[0] + Math.cos(r) * 80, at[1] + Math.sin(r) * 80, 92, 34, a);
    parts.push(difference(leaf, stroke([[[at[0] + Math.cos(r) * 40, at[1] + Math.sin(r) * 40], [at[0] + Math.cos(r) * 150, at[1] + Math.sin(r) * 150]]], 9)));
  }
  return { advance, shape: union(...parts) };
}

function kindred(letter) {
  const width = 80;
  const { lines, advance } = display(letter, { step: FACETED, width });
  let shape = stroke(lines, width, { ends: "butt", join: "miter" });
  // Carved ends: a wedge cut into the middle of each stroke end.
  for (const { at, dir } of strokeEnds(lines)) {
    const n = [-dir[1], dir[0]];
    shape = difference(shape, polygon([[at[0] + n[0] * 14 + dir[0] * 2, at[1] + n[1] * 14 + dir[1] * 2], [at[0] - dir[0] * 40, at[1] - dir[1] * 40], [at[0] - n[0] * 14 + dir[0] * 2, at[1] - n[1] * 14 + dir[1] * 2]]));
  }
  return { advance, shape };
}

function mountainKing(letter) {
  const width = 136;
  const { lines, advance } = display(letter, { step: capitals(30), width, pad: 70 });
  const parts = [stroke(lines, width, { ends: "butt", join: "miter" })];
  // Every free end ends in a peak.
  for (const { at, dir } of strokeEnds(lines)) {
    const n = [-dir[1], dir[0]];
    const half = width * 0.62;
    parts.push(polygon([[at[0] + n[0] * half, at[1] + n[1] * half], [at[0] + dir[0] * width * 0.75, at[1] + dir[1] * width * 0.75], [at[0] - n[0] * half, at[1] - n[1] * half]]));
  }
  return { advance, shape: union(...parts) };
}

function ransom(letter) {
  const rnd = seeded(letter.charCodeAt(0) * 2654435761);
  const width = 44 + Math.round(rnd() * 40);
  const h = CAP * (0.7 + rnd() * 0.22);
  const L = (rnd() < 0.5 ? ROUND : capitals(30))[letter];
  const k = h / 100;
  const w = L.w * k;
  const pad = 70;
  const advance = Math.round(w + width + 2 * pad + 40);
  const x = (advance - w) / 2;
  const y = 60 + rnd() * 60;
  const lines = placed(L, x, y, h);
  // A scrap of paper torn from a page: a jagged box around the letter, tipped a little.
  const box = [];
  const [bx0, by0, bx1, by1] = [pad / 2, -40 + rnd() * 30, advance - pad / 2, y + h + width / 2 + 30 + rnd() * 40];
  const corner = (cx, cy) => [cx + (rnd() - 0.5) * 40, cy + (rnd() - 0.5) * 40];
  box.push(corner(bx0, by0));
  for (let i = 1; i < 4; i++) box.push([bx0 + ((bx1 - bx0) * i) / 4, by0 + (rnd() - 0.5) * 26]);
  box.push(corner(bx1, by0), [bx1 + (rnd() - 0.5) * 24, (by0 + by1) / 2], corner(bx1, by1));
  for (let i = 3; i > 0; i--) box.push([bx0 + ((bx1 - bx0) * i) / 4, by1 + (rnd() - 0.5) * 26]);
  box.push(corner(bx0, by1), [bx0 + (rnd() - 0.5) * 24, (by0 + by1) / 2]);
  const turn = (rnd() - 0.5) * 14;
  const about = { cx: advance / 2, cy: (by0 + by1) / 2, rotateDeg: turn };
  const letterTurn = { ...about, rotateDeg: turn + (rnd() - 0.5) * 10 };
  const paper = transform(polygon(box), about);
  const ink = transform(stroke(lines, width, { ends: rnd() < 0.5 ? "round" : "square", join: rnd() < 0.5 ? "round" : "miter" }), letterTurn);
  // Half the scraps are dark with a light letter, half light paper with a dark one (an outline).
  const dark = rnd() < 0.5;
  return { advance, shape: dark ? difference(paper, ink) : union(difference(paper, grow(paper, -16)), ink) };
}

function royalParts(letter) {
  const width = 88;
  const { lines, advance } = display(letter, { width, pad: 80 });
  const parts = [stroke(lines, width, { ends: "butt", join: "miter" })];
  // A bar across every free end, level on upright strokes and upright on level ones.
  for (const { at, dir } of strokeEnds(lines)) {
    const upright = Math.abs(dir[1]) >= Math.abs(dir[0]);
    const bar = upright ? [1, 0] : [0, 1];
    const back = upright ? [0, -Math.sign(dir[1])] : [-Math.sign(dir[0]), 0];
    const len = width * 1.1;
    const t = 30;
    const [x, y] = at;
    parts.push(polygon([[x - bar[0] * len, y - bar[1] * len], [x + bar[0] * len, y + bar[1] * len], [x + bar[0] * len + back[0] * t, y + bar[1] * len + back[1] * t], [x - bar[0] * len + back[0] * t, y - bar[1] * len + back[1] * t]]));
  }
  // A small crown above: a band, three points, a jewel on each.
  const cx = advance / 2;
  const base = CAP + 40;
  const crown = polygon([[cx - 90, base], [cx + 90, base], [cx + 104, base + 110], [cx + 48, base + 56], [cx, base + 130], [cx - 48, base + 56], [cx - 104, base + 110]]);
  const jewels = union(circle(cx - 104, base + 118, 16), circle(cx, base + 140, 18), circle(cx + 104, base + 118, 16));
  const band = difference(rect(cx - 90, base, cx + 90, base + 24), union(circle(cx - 45, base + 12, 6), circle(cx, base + 12, 6), circle(cx + 45, base + 12, 6)));
  return { advance, shape: union(...parts), crown: union(difference(crown, rect(cx - 90, base, cx + 90, base + 24)), band, jewels) };
}

function royal(letter) {
  const r = royalParts(letter);
  return { advance: r.advance, shape: union(r.shape, r.crown) };
}

function royalShaded(letter) {
  const r = royalParts(letter);
  const solid = union(r.shape, r.crown);
  // The letter keeps a hollow line inside, and casts a shadow down to the right.
  const hollow = difference(solid, grow(r.shape, -28, "miter"));
  const shadow = difference(transform(solid, { dx: 34, dy: -34 }), grow(solid, 12));
  return { advance: r.advance + 34, shape: union(hollow, shadow, r.crown) };
}

const DRAWINGS = { "vernaco-floral": floralTile, "vernaco-ornate": ornateTile, "vernaco-monsters": monsterTile, "vernaco-ships": shipTile, "floral-nouveau": nouveau, kindred, "mountain-king": mountainKing, ransom, royal, "royal-shaded": royalShaded };

/**
 * Every face: id, its family name and what it is, from the list the interface reads too
 * (src/data/ownFaces.json), and the drawing of one capital.
 */
export const FACES = JSON.parse(readFileSync(join(dirname(fileURLToPath(import.meta.url)), "..", "..", "src", "data", "ownFaces.json"), "utf8")).map((f) => {
  if (!DRAWINGS[f.id]) throw new Error(`ownFaces.json names ${f.id}, which has no drawing`);
  return { ...f, draw: DRAWINGS[f.id] };
});

/** Where a face's capitals stand: the top of the tiles, or of the letters. */
export const capHeightOf = (face) => (face.kind === "tile" ? TILE.y1 : CAP);
