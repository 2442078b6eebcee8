// Draws a world map on a canvas: cells by biome, coasts, rivers, region borders, towns and names.
import { BIOMES, type World } from "./generate";

const COLOURS: Record<(typeof BIOMES)[number], string> = {
  ocean: "#5b8db8", lake: "#7fb0d6", glacier: "#eef4f7", tundra: "#c9cdb8", taiga: "#7d9a6e", grassland: "#b9cf84", forest: "#6f9c55",
  rainforest: "#4f8a45", desert: "#e6d49a", savanna: "#d2c47a", swamp: "#7d8f63", mountain: "#a39482", snow: "#f6f6f2",
};

export function drawWorld(ctx: CanvasRenderingContext2D, w: World, scale = 1): void {
  const v = w.delaunay.voronoi([0, 0, w.width, w.height]);
  ctx.save();
  ctx.scale(scale, scale);
  ctx.fillStyle = COLOURS.ocean;
  ctx.fillRect(0, 0, w.width, w.height);
  for (let i = 0; i < w.heights.length; i++) {
    const b = BIOMES[w.biome[i]];
    if (b === "ocean") continue;
    ctx.beginPath();
    v.renderCell(i, ctx);
    ctx.fillStyle = COLOURS[b];
    ctx.fill();
    ctx.strokeStyle = COLOURS[b];
    ctx.lineWidth = 0.6;
    ctx.stroke();
  }
  // Coasts and region borders: the edges between cells that differ.
  const { halfedges, triangles } = w.delaunay;
  const circ = v.circumcenters;
  ctx.lineCap = "round";
  for (let e = 0; e < halfedges.length; e++) {
    const o = halfedges[e];
    if (o < e) continue;
    const a = triangles[e], b = triangles[o];
    const coast = (w.water[a] === 0) !== (w.water[b] === 0);
    const border = !coast && !w.water[a] && w.region[a] !== w.region[b];
    if (!coast && !border) continue;
    const t1 = Math.floor(e / 3), t2 = Math.floor(o / 3);
    ctx.beginPath();
    ctx.moveTo(circ[2 * t1], circ[2 * t1 + 1]);
    ctx.lineTo(circ[2 * t2], circ[2 * t2 + 1]);
    ctx.strokeStyle = coast ? "#2f3b44" : "rgba(120,40,40,0.55)";
    ctx.lineWidth = coast ? 1.6 : 1;
    ctx.setLineDash(coast ? [] : [4, 3]);
    ctx.stroke();
  }
  ctx.setLineDash([]);
  ctx.strokeStyle = COLOURS.lake;
  for (const r of w.rivers) {
    ctx.beginPath();
    r.forEach((c, k) => (k ? ctx.lineTo(w.points[2 * c], w.points[2 * c + 1]) : ctx.moveTo(w.points[2 * c], w.points[2 * c + 1])));
    ctx.lineWidth = Math.min(4, 0.8 + Math.log1p(w.flux[r[r.length - 2] ?? r[0]]) / 3);
    ctx.stroke();
  }
  // Region names at the middle of their cells.
  ctx.textAlign = "center";
  ctx.fillStyle = "rgba(70,30,30,0.7)";
  ctx.font = "italic 22px Georgia, serif";
  for (const reg of w.regions) {
    let sx = 0, sy = 0, n = 0;
    for (let i = 0; i < w.region.length; i++) if (w.region[i] === reg.id) { sx += w.points[2 * i]; sy += w.points[2 * i + 1]; n++; }
    if (n > 20) ctx.fillText(reg.name.toUpperCase(), sx / n, sy / n);
  }
  ctx.font = "13px Georgia, serif";
  for (const t of w.towns) {
    ctx.beginPath();
    ctx.arc(t.x, t.y, t.capital ? 5 : 3, 0, Math.PI * 2);
    ctx.fillStyle = t.capital ? "#8a1c1c" : "#2b2b2b";
    ctx.fill();
    ctx.strokeStyle = "#fff";
    ctx.lineWidth = 1;
    ctx.stroke();
    ctx.fillStyle = "#1d1d1d";
    ctx.fillText(t.name, t.x, t.y - 8);
  }
  ctx.restore();
}
