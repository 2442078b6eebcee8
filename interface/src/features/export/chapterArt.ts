// The pictures illustrated themes draw above each chapter's title: the program's own vector
// art, each a list of filled shapes in a 120 × 60 box (y down) in three tones, so that one
// drawing serves the PDF (as paths), the e-book (as inline SVG) and Word (as a picture).

/** Ink is the outline colour; accent the theme's colour; wash a light tint of the accent. */
export type ArtTone = "ink" | "accent" | "wash";

export interface ArtShape {
  d: string;
  tone: ArtTone;
}

export interface ChapterArt {
  id: string;
  /** What the picture shows, for readers that cannot see it. */
  label: string;
  shapes: ArtShape[];
}

export const ART_W = 120;
export const ART_H = 60;

const rect = (x: number, y: number, w: number, h: number) => `M${x} ${y}H${x + w}V${y + h}H${x}Z`;

/** A four-pointed star; `waist` is how far its sides come in, as a share of its radius. */
export const star = (cx: number, cy: number, r: number, waist = 0.32) => {
  const k = r * waist;
  return `M${cx} ${cy - r}L${cx + k} ${cy - k}L${cx + r} ${cy}L${cx + k} ${cy + k}L${cx} ${cy + r}L${cx - k} ${cy + k}L${cx - r} ${cy}L${cx - k} ${cy - k}Z`;
};

/** A band of sea from x0 to x1: a wavy top over a flat foot. */
function sea(x0: number, x1: number, top: number, foot: number, waves: number): string {
  const pts: string[] = [];
  const step = (x1 - x0) / (waves * 8);
  for (let i = 0; i <= waves * 8; i++) {
    const x = x0 + i * step;
    pts.push(`${x.toFixed(2)} ${(top + 1.4 * Math.sin((i / 8) * 2 * Math.PI)).toFixed(2)}`);
  }
  return `M${pts.join("L")}L${x1} ${foot}L${x0} ${foot}Z`;
}

/** A square sail between two yards, bellied forward. */
const sail = (cx: number, top: number, bottom: number, half: number) =>
  `M${cx - half} ${top}Q${cx} ${top + 2.5} ${cx + half} ${top}L${cx + half - 0.8} ${bottom}Q${cx} ${bottom + 3} ${cx - half + 0.8} ${bottom}Z`;

/** Battlements along a wall's top from x0 to x1 at height y, merlons of width m. */
function battlements(x0: number, x1: number, y: number, m: number, foot: number): string {
  let d = `M${x0} ${foot}V${y}`;
  let x = x0;
  let up = true;
  while (x < x1 - 0.01) {
    const nx = Math.min(x1, x + m);
    d += up ? `H${nx}` : `V${y + m * 0.8}H${nx}V${y}`;
    x = nx;
    up = !up;
  }
  return `${d}V${foot}Z`;
}

const tallShip: ChapterArt = {
  id: "tall-ship",
  label: "A tall ship under full sail",
  shapes: [
    { tone: "wash", d: sea(8, 112, 50, 58, 6) },
    // Hull, its rail and the bowsprit.
    { tone: "ink", d: "M20 38L100 38L92 49Q60 52 30 49Z" },
    { tone: "wash", d: rect(26, 40.5, 68, 1.6) },
    { tone: "ink", d: "M99 37.6L113 31.4L113.6 32.6L100 39Z" },
    // Three masts.
    { tone: "ink", d: rect(39.4, 9, 1.2, 29) },
    { tone: "ink", d: rect(59.4, 3, 1.2, 35) },
    { tone: "ink", d: rect(79.4, 10, 1.2, 28) },
    // Sails, fore to aft.
    { tone: "accent", d: sail(40, 11, 21, 8) },
    { tone: "accent", d: sail(40, 23, 35, 9.5) },
    { tone: "accent", d: sail(60, 6, 17, 9) },
    { tone: "accent", d: sail(60, 19, 35, 11) },
    { tone: "accent", d: sail(80, 12, 22, 7) },
    { tone: "accent", d: sail(80, 24, 35, 8.5) },
    // The jib, from the foremast to the bowsprit, and a pennant at the main top.
    { tone: "wash", d: "M81.5 11L111 31.6L83 35Z" },
    { tone: "accent", d: "M60.6 2.2L70 4.4L60.6 6.6Z" },
    // Gulls.
    { tone: "ink", d: "M12 12Q15 9.6 18 12Q15 10.8 12 12Z M18 12Q21 9.6 24 12Q21 10.8 18 12Z" },
    { tone: "ink", d: "M96 6Q98.2 4.2 100.4 6Q98.2 5.2 96 6Z M100.4 6Q102.6 4.2 104.8 6Q102.6 5.2 100.4 6Z" },
  ],
};

const castle: ChapterArt = {
  id: "castle",
  label: "A castle on a hill with flags flying",
  shapes: [
    { tone: "wash", d: "M4 58Q30 44 60 46Q90 44 116 58Z" },
    // The curtain wall, the keep and two towers.
    { tone: "ink", d: battlements(30, 90, 30, 3, 50) },
    { tone: "ink", d: battlements(48, 72, 14, 3, 50) },
    { tone: "ink", d: rect(22, 22, 12, 28) },
    { tone: "ink", d: rect(86, 22, 12, 28) },
    // Conical roofs and their flags.
    { tone: "accent", d: "M20 22.4L28 7L36 22.4Z" },
    { tone: "accent", d: "M84 22.4L92 7L100 22.4Z" },
    { tone: "ink", d: rect(27.6, 2, 0.8, 5.5) },
    { tone: "ink", d: rect(91.6, 2, 0.8, 5.5) },
    { tone: "accent", d: "M28.4 2L34 3.6L28.4 5.2Z" },
    { tone: "accent", d: "M92.4 2L98 3.6L92.4 5.2Z" },
    // The gate and the windows, lit.
    { tone: "wash", d: "M55 50V41A5 5 0 0 1 65 41V50Z" },
    { tone: "wash", d: "M58.5 24V21A1.5 1.5 0 0 1 61.5 21V24Z" },
    { tone: "wash", d: "M26.8 32V29.5A1.2 1.2 0 0 1 29.2 29.5V32Z" },
    { tone: "wash", d: "M90.8 32V29.5A1.2 1.2 0 0 1 93.2 29.5V32Z" },
  ],
};

const starryNight: ChapterArt = {
  id: "starry-night",
  label: "A crescent moon among stars over quiet hills",
  shapes: [
    { tone: "wash", d: "M6 58Q24 46 44 52Q66 42 86 50Q102 45 114 58Z" },
    // The crescent: the outer circle less an inner one, drawn as a single outline.
    { tone: "accent", d: "M68 8.14A16 16 0 1 0 68 35.86A14 14 0 0 1 68 8.14Z" },
    { tone: "ink", d: star(92, 12, 4) },
    { tone: "ink", d: star(28, 16, 3.2) },
    { tone: "accent", d: star(104, 30, 2.6) },
    { tone: "accent", d: star(16, 34, 2.4) },
    { tone: "ink", d: star(40, 6, 2) },
    { tone: "ink", d: star(84, 40, 1.8) },
  ],
};

export const CHAPTER_ARTS: ChapterArt[] = [tallShip, castle, starryNight];

export const chapterArtOf = (id: unknown): ChapterArt | undefined => (typeof id === "string" ? CHAPTER_ARTS.find((a) => a.id === id) : undefined);

/** The default ink, and the colour the art takes when its theme has no accent. */
export const ART_INK = "#2b2b2b";

/** A colour mixed with white: `share` of the colour, the rest white. */
export function tint(hex: string, share: number): string {
  const n = parseInt(hex.slice(1), 16);
  const mix = (c: number) => Math.round(255 - (255 - c) * share);
  return "#" + [(n >> 16) & 255, (n >> 8) & 255, n & 255].map((c) => mix(c).toString(16).padStart(2, "0")).join("");
}

/** The three tones' colours for an accent ("#rrggbb", or empty for black and grey). */
export function artColours(accent: string): Record<ArtTone, string> {
  const base = /^#[0-9a-fA-F]{6}$/.test(accent) ? accent.toLowerCase() : "#555555";
  return { ink: ART_INK, accent: base, wash: tint(base, 0.35) };
}

/** The picture as an SVG element of the given size, in the accent's tones. */
export function artSvg(art: ChapterArt, accent: string, size: { width: string; height: string }, standalone = false): string {
  const colours = artColours(accent);
  const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
  const shapes = art.shapes.map((s) => `<path d="${esc(s.d)}" fill="${colours[s.tone]}"/>`).join("");
  const label = esc(art.label);
  return `<svg xmlns="http://www.w3.org/2000/svg"${standalone ? "" : ' role="img"'} viewBox="0 0 ${ART_W} ${ART_H}" width="${size.width}" height="${size.height}" aria-label="${label}">${shapes}</svg>`;
}
