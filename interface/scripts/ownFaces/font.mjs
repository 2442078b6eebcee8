// Builds the program's own faces into font files: each face's capitals are drawn as outlines
// (faces.mjs), written as an SVG font, turned into TrueType by svg2ttf and wrapped as WOFF
// by ttf2woff. The small letters map to the same capitals. Same bytes on every run.
import svg2ttf from "svg2ttf";
import ttf2woff from "ttf2woff";
import { ASCENT, DESCENT, EM, FACES, capHeightOf } from "./faces.mjs";
import { LETTERS } from "./letters.mjs";
import { bounds, svgPath, transform } from "./geometry.mjs";

// Room left and right of a display letter; leaves and scraps reach past the letter's strokes.
const SIDE_BEARING = 40;

/** A display letter moved to start at the side bearing, its advance fitted to its ink. */
function fitted(face, glyph) {
  if (face.kind === "tile") return glyph;
  const { minX, maxX } = bounds(glyph.shape);
  return { advance: Math.round(maxX - minX + 2 * SIDE_BEARING), shape: transform(glyph.shape, { dx: SIDE_BEARING - minX }) };
}

/** The characters every face draws (besides the space). */
export const FACE_CHARS = [...LETTERS, ...LETTERS.map((c) => c.toLowerCase())];

// A fixed creation date keeps the files' bytes the same from build to build.
const CREATED = Date.UTC(2026, 0, 1) / 1000;

const esc = (s) => s.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

/** The SVG font of one face: its capitals, the small letters as the same glyphs, a space. */
export function svgFont(face) {
  const glyphs = LETTERS.map((c) => {
    const g = fitted(face, face.draw(c));
    const d = svgPath(g.shape);
    if (!d) throw new Error(`${face.id}: the glyph ${c} came out empty`);
    return [c, g.advance, d];
  });
  const space = face.kind === "tile" ? 400 : 300;
  const rows = glyphs.flatMap(([c, adv, d]) => [c, c.toLowerCase()].map((u) => `<glyph glyph-name="${c}" unicode="${u}" horiz-adv-x="${adv}" d="${d}"/>`));
  return [
    '<?xml version="1.0" standalone="no"?>',
    '<svg xmlns="http://www.w3.org/2000/svg"><defs>',
    `<font id="${face.id}" horiz-adv-x="${space}">`,
    `<font-face font-family="${esc(face.family)}" font-weight="400" font-style="normal" units-per-em="${EM}" ascent="${ASCENT}" descent="${DESCENT}" cap-height="${capHeightOf(face)}" x-height="${capHeightOf(face)}"/>`,
    `<missing-glyph horiz-adv-x="${space}" d=""/>`,
    `<glyph glyph-name="space" unicode=" " horiz-adv-x="${space}" d=""/>`,
    ...rows,
    "</font></defs></svg>",
  ].join("\n");
}

/** One face's files: TrueType and WOFF. */
export function buildFace(face) {
  const ttf = svg2ttf(svgFont(face), {
    familyname: face.family,
    fullname: face.family,
    copyright: "Drawn for Vernaco; part of the program",
    description: `${face.family}: decorative capitals drawn for Vernaco`,
    url: "",
    version: "1.0",
    ts: CREATED,
  }).buffer;
  const ttfBytes = new Uint8Array(ttf.buffer ?? ttf, ttf.byteOffset ?? 0, ttf.byteLength ?? ttf.length);
  const woff = ttf2woff(ttfBytes);
  return { ttf: ttfBytes, woff: new Uint8Array(woff.buffer ?? woff, woff.byteOffset ?? 0, woff.byteLength ?? woff.length) };
}

export const OWN_FACES = FACES.map(({ id, family, kind }) => ({ id, family, kind }));
export const faceById = (id) => FACES.find((f) => f.id === id);
