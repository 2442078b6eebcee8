// The city-map symbols, drawn by our own code: every style, kind and number of the built-in
// counts is one fixed little picture (its shapes follow from a hash of the three), so a stamp
// stored with them always looks the same. No picture files are needed.
import { CITY_STYLES, type CityStyle } from "./citySprites";

interface Palette {
  roof: string[];
  wall: string;
  ink: string;
  green: string[];
  water: string;
  stone: string;
}

const PALETTES: Record<CityStyle, Palette> = {
  aerial: { roof: ["#b9804f", "#a86d43", "#c99a62", "#8f5c3a"], wall: "#efe2c6", ink: "#4a3623", green: ["#7f9a5c", "#6e8b4e", "#94ab6b"], water: "#9fbccb", stone: "#cfc3a8" },
  walled: { roof: ["#b5473a", "#c25a41", "#9e3b31", "#cf7450"], wall: "#f2e6d0", ink: "#3b2a22", green: ["#6f9152", "#5d8046", "#86a563"], water: "#8fb3c6", stone: "#bdb3a1" },
  pastoral: { roof: ["#c8a55a", "#b8944c", "#d4b66e", "#a07e3e"], wall: "#f4ecd9", ink: "#41382a", green: ["#8aa860", "#789a50", "#9db872"], water: "#a8c6cf", stone: "#c9c0ab" },
};

/** A small seeded generator: the same style, kind and number give the same numbers. */
function rng(style: string, kind: string, n: number): () => number {
  let h = 2166136261;
  for (const ch of `${style}/${kind}/${n}`) {
    h ^= ch.charCodeAt(0);
    h = Math.imul(h, 16777619);
  }
  let s = h >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** How many numbered pictures a style has of a kind (0 when it lacks the kind). */
export function cityCount(style: CityStyle, kind: string): number {
  const kinds = CITY_STYLES[style]?.kinds as Record<string, number> | undefined;
  return kinds && Object.prototype.hasOwnProperty.call(kinds, kind) ? kinds[kind] : 0;
}

export function cityKinds(style: CityStyle): string[] {
  return Object.keys(CITY_STYLES[style].kinds);
}

/**
 * Draws picture `n` (1-based) of a style's kind, centred on (x, y), about `size` pixels across.
 * Returns false, drawing nothing, when the style has no such picture.
 */
export function drawCitySprite(ctx: CanvasRenderingContext2D, style: CityStyle, kind: string, n: number, x: number, y: number, size: number): boolean {
  const count = cityCount(style, kind);
  if (!Number.isInteger(n) || n < 1 || n > count) return false;
  const r = rng(style, kind, n);
  const p = PALETTES[style];
  const pick = <T,>(list: T[]) => list[Math.floor(r() * list.length)];
  const s = size;
  ctx.save();
  ctx.translate(x, y);
  ctx.lineJoin = "round";
  ctx.lineCap = "round";
  ctx.lineWidth = Math.max(1, s / 28);
  ctx.strokeStyle = p.ink;

  const house = (hx: number, hy: number, w: number, h: number) => {
    // Walls, then a roof seen from above and a little from the side.
    ctx.fillStyle = p.wall;
    ctx.beginPath();
    ctx.rect(hx - w / 2, hy - h * 0.45, w, h * 0.45);
    ctx.fill();
    ctx.stroke();
    ctx.fillStyle = pick(p.roof);
    ctx.beginPath();
    ctx.moveTo(hx - w / 2 - w * 0.06, hy - h * 0.45);
    ctx.lineTo(hx - w * 0.3, hy - h);
    ctx.lineTo(hx + w * 0.3, hy - h);
    ctx.lineTo(hx + w / 2 + w * 0.06, hy - h * 0.45);
    ctx.closePath();
    ctx.fill();
    ctx.stroke();
    if (r() < 0.5) {
      ctx.fillStyle = p.ink;
      ctx.fillRect(hx - w * 0.08, hy - h * 0.25, w * 0.16, h * 0.25);
    }
  };
  const tree = (tx: number, ty: number, rad: number) => {
    ctx.fillStyle = pick(p.green);
    ctx.beginPath();
    const lobes = 5 + Math.floor(r() * 4);
    for (let i = 0; i <= lobes; i++) {
      const a = (i / lobes) * Math.PI * 2;
      const rr = rad * (0.8 + r() * 0.3);
      const px = tx + Math.cos(a) * rr;
      const py = ty + Math.sin(a) * rr * 0.9;
      if (i === 0) ctx.moveTo(px, py);
      else ctx.lineTo(px, py);
    }
    ctx.closePath();
    ctx.fill();
    ctx.stroke();
  };
  const tall = (w: number, h: number, spire: boolean) => {
    ctx.fillStyle = p.stone;
    ctx.beginPath();
    ctx.rect(-w / 2, -h * 0.2, w, h * 0.6);
    ctx.fill();
    ctx.stroke();
    ctx.fillStyle = spire ? pick(p.roof) : p.stone;
    ctx.beginPath();
    if (spire) {
      ctx.moveTo(-w * 0.6, -h * 0.2);
      ctx.lineTo(0, -h * 0.6);
      ctx.lineTo(w * 0.6, -h * 0.2);
    } else {
      const teeth = 3 + Math.floor(r() * 2);
      ctx.moveTo(-w / 2, -h * 0.2);
      for (let i = 0; i < teeth; i++) {
        const x0 = -w / 2 + (w / teeth) * i;
        ctx.lineTo(x0, -h * 0.32);
        ctx.lineTo(x0 + w / teeth / 2, -h * 0.32);
        ctx.lineTo(x0 + w / teeth / 2, -h * 0.2);
      }
      ctx.lineTo(w / 2, -h * 0.2);
    }
    ctx.closePath();
    ctx.fill();
    ctx.stroke();
  };
  const water = (rx: number, ry: number) => {
    ctx.fillStyle = p.water;
    ctx.beginPath();
    ctx.ellipse(0, 0, rx, ry, 0, 0, Math.PI * 2);
    ctx.fill();
    ctx.stroke();
  };
  const wall = (horizontal: boolean, fence: boolean) => {
    ctx.save();
    if (!horizontal) ctx.rotate(Math.PI / 2);
    const len = s * (0.9 + r() * 0.3);
    if (fence) {
      ctx.beginPath();
      ctx.moveTo(-len / 2, 0);
      ctx.lineTo(len / 2, 0);
      for (let i = 0; i <= 6; i++) {
        const fx = -len / 2 + (len / 6) * i;
        ctx.moveTo(fx, -s * 0.08);
        ctx.lineTo(fx, s * 0.08);
      }
      ctx.stroke();
    } else {
      ctx.fillStyle = p.stone;
      ctx.fillRect(-len / 2, -s * 0.09, len, s * 0.18);
      ctx.strokeRect(-len / 2, -s * 0.09, len, s * 0.18);
      for (let i = 0; i < 6; i++) ctx.strokeRect(-len / 2 + (len / 6) * i, -s * 0.16, len / 12, s * 0.07);
    }
    ctx.restore();
  };

  switch (kind) {
    case "house":
    case "hamlet":
      house(0, s * 0.35, s * (0.5 + r() * 0.2), s * (0.55 + r() * 0.2));
      if (kind === "hamlet") { house(-s * 0.35, s * 0.2, s * 0.3, s * 0.35); house(s * 0.35, s * 0.25, s * 0.3, s * 0.35); }
      break;
    case "manor":
      house(0, s * 0.4, s * 0.9, s * 0.6);
      tree(-s * 0.45, s * 0.25, s * 0.15);
      break;
    case "row":
    case "block":
    case "town":
    case "section":
    case "sectionh":
    case "sectionv": {
      const cols = kind === "sectionv" ? 2 : kind === "row" || kind === "sectionh" ? 4 : 3;
      const rows = kind === "sectionv" ? 4 : kind === "row" ? 1 : 2;
      const w = s / cols;
      for (let j = 0; j < rows; j++) for (let i = 0; i < cols; i++) {
        if (kind !== "row" && r() < 0.15) continue;
        house(-s / 2 + w * (i + 0.5), -s * 0.3 + (s * 0.8 * (j + 1)) / rows, w * 0.9, (s * 0.8) / rows);
      }
      break;
    }
    case "church":
    case "landmark":
      house(-s * 0.1, s * 0.4, s * 0.6, s * 0.5);
      ctx.translate(s * 0.3, 0);
      tall(s * 0.22, s * 0.9, true);
      break;
    case "tower":
      tall(s * 0.3, s * 1.1, r() < 0.5);
      break;
    case "castle":
      ctx.save(); ctx.translate(-s * 0.3, s * 0.05); tall(s * 0.22, s * 0.8, false); ctx.restore();
      ctx.save(); ctx.translate(s * 0.3, s * 0.05); tall(s * 0.22, s * 0.8, false); ctx.restore();
      tall(s * 0.4, s * 1.0, r() < 0.3);
      break;
    case "gate":
      tall(s * 0.6, s * 0.8, false);
      ctx.fillStyle = p.ink;
      ctx.beginPath();
      ctx.arc(0, s * 0.2, s * 0.12, Math.PI, 0);
      ctx.lineTo(s * 0.12, s * 0.4);
      ctx.lineTo(-s * 0.12, s * 0.4);
      ctx.fill();
      break;
    case "monument":
      ctx.fillStyle = p.stone;
      ctx.beginPath();
      ctx.moveTo(-s * 0.25, s * 0.4);
      ctx.lineTo(-s * 0.08, -s * 0.4);
      ctx.lineTo(s * 0.08, -s * 0.4);
      ctx.lineTo(s * 0.25, s * 0.4);
      ctx.closePath();
      ctx.fill();
      ctx.stroke();
      break;
    case "fountain":
      water(s * 0.4, s * 0.25);
      ctx.fillStyle = p.stone;
      ctx.beginPath();
      ctx.arc(0, 0, s * 0.08, 0, Math.PI * 2);
      ctx.fill();
      ctx.stroke();
      break;
    case "pond":
      water(s * (0.35 + r() * 0.15), s * (0.22 + r() * 0.1));
      break;
    case "tree":
      tree(0, 0, s * (0.25 + r() * 0.15));
      break;
    case "forest":
      for (let i = 0; i < 6; i++) tree((r() - 0.5) * s * 0.8, (r() - 0.5) * s * 0.6, s * (0.15 + r() * 0.1));
      break;
    case "hill":
    case "rocks":
      ctx.fillStyle = kind === "hill" ? pick(p.green) : p.stone;
      for (let i = 0; i < (kind === "hill" ? 1 : 3); i++) {
        const w = s * (kind === "hill" ? 0.9 : 0.3 + r() * 0.15);
        const hx = kind === "hill" ? 0 : (r() - 0.5) * s * 0.5;
        ctx.beginPath();
        ctx.moveTo(hx - w / 2, s * 0.25);
        ctx.quadraticCurveTo(hx + (r() - 0.5) * w * 0.3, s * 0.25 - w * 0.7, hx + w / 2, s * 0.25);
        ctx.closePath();
        ctx.fill();
        ctx.stroke();
      }
      break;
    case "windmill": {
      house(0, s * 0.4, s * 0.3, s * 0.5);
      const a0 = r() * Math.PI;
      ctx.beginPath();
      for (let i = 0; i < 4; i++) {
        const a = a0 + (i * Math.PI) / 2;
        ctx.moveTo(0, -s * 0.1);
        ctx.lineTo(Math.cos(a) * s * 0.45, -s * 0.1 + Math.sin(a) * s * 0.45);
      }
      ctx.lineWidth = Math.max(1.5, s / 16);
      ctx.stroke();
      break;
    }
    case "bridge":
      ctx.fillStyle = p.stone;
      ctx.beginPath();
      ctx.moveTo(-s * 0.5, 0);
      ctx.lineTo(s * 0.5, 0);
      ctx.lineTo(s * 0.5, s * 0.2);
      ctx.arc(0, s * 0.2, s * 0.3, 0, Math.PI, true);
      ctx.lineTo(-s * 0.5, s * 0.2);
      ctx.closePath();
      ctx.fill();
      ctx.stroke();
      break;
    case "boat":
      ctx.fillStyle = pick(p.roof);
      ctx.beginPath();
      ctx.moveTo(-s * 0.4, 0);
      ctx.lineTo(s * 0.4, 0);
      ctx.lineTo(s * 0.25, s * 0.18);
      ctx.lineTo(-s * 0.25, s * 0.18);
      ctx.closePath();
      ctx.fill();
      ctx.stroke();
      ctx.fillStyle = p.wall;
      ctx.beginPath();
      ctx.moveTo(0, -s * 0.45);
      ctx.lineTo(s * 0.25 * (r() < 0.5 ? 1 : -1), -s * 0.05);
      ctx.lineTo(0, -s * 0.05);
      ctx.closePath();
      ctx.fill();
      ctx.stroke();
      break;
    case "people":
    case "animal": {
      const many = 1 + Math.floor(r() * 3);
      for (let i = 0; i < many; i++) {
        const fx = (r() - 0.5) * s * 0.6;
        ctx.fillStyle = kind === "people" ? pick(p.roof) : p.wall;
        ctx.beginPath();
        if (kind === "people") {
          ctx.arc(fx, -s * 0.1, s * 0.06, 0, Math.PI * 2);
          ctx.moveTo(fx, -s * 0.04);
          ctx.lineTo(fx - s * 0.07, s * 0.15);
          ctx.lineTo(fx + s * 0.07, s * 0.15);
          ctx.closePath();
        } else ctx.ellipse(fx, 0, s * 0.12, s * 0.07, 0, 0, Math.PI * 2);
        ctx.fill();
        ctx.stroke();
      }
      break;
    }
    case "wallh":
    case "wallv":
      wall(kind === "wallh", false);
      break;
    case "fenceh":
    case "fencev":
      wall(kind === "fenceh", true);
      break;
    default:
      house(0, s * 0.35, s * 0.5, s * 0.6);
  }
  ctx.restore();
  return true;
}
