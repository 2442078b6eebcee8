// The painted map's symbols, drawn as simple shapes (no pictures needed): towns, castles and the like.
import { cellHash } from "./terrain";

export const SPRITE_KINDS = ["capital", "city", "town", "hamlet", "castle", "tower", "temple", "ruin", "mountain", "hill", "tree", "cave"] as const;
export type SpriteKind = (typeof SPRITE_KINDS)[number];

export function drawSprite(ctx: CanvasRenderingContext2D, kind: SpriteKind, x: number, y: number, size: number, seed: number): void {
  const s = size;
  const wobble = (cellHash(Math.round(x), Math.round(y), seed % 997) - 0.5) * 0.2 * s;
  ctx.save();
  ctx.translate(x, y);
  ctx.lineWidth = Math.max(1, s / 12);
  ctx.strokeStyle = "#3a2a1a";
  ctx.fillStyle = "#f4ead5";
  const house = (hx: number, hy: number, w: number, h: number) => {
    ctx.beginPath();
    ctx.rect(hx - w / 2, hy - h, w, h);
    ctx.moveTo(hx - w / 2 - 1, hy - h);
    ctx.lineTo(hx, hy - h - w * 0.6);
    ctx.lineTo(hx + w / 2 + 1, hy - h);
    ctx.fill();
    ctx.stroke();
  };
  switch (kind) {
    case "capital":
      ctx.beginPath(); ctx.arc(0, 0, s * 0.45, 0, Math.PI * 2); ctx.fill(); ctx.stroke();
      ctx.beginPath(); ctx.arc(0, 0, s * 0.25, 0, Math.PI * 2); ctx.fillStyle = "#8a1c1c"; ctx.fill(); ctx.stroke();
      break;
    case "city": house(-s * 0.25, s * 0.3, s * 0.35, s * 0.4); house(s * 0.2, s * 0.3, s * 0.4, s * 0.55); break;
    case "town": house(0, s * 0.3, s * 0.45, s * 0.45); break;
    case "hamlet": house(0, s * 0.2, s * 0.3, s * 0.3); break;
    case "castle":
    case "tower":
      ctx.beginPath(); ctx.rect(-s * 0.2, -s * 0.4, s * 0.4, s * 0.8); ctx.fill(); ctx.stroke();
      if (kind === "castle") { ctx.beginPath(); ctx.rect(-s * 0.45, -s * 0.1, s * 0.9, s * 0.5); ctx.fill(); ctx.stroke(); }
      break;
    case "temple":
      ctx.beginPath(); ctx.moveTo(-s * 0.4, s * 0.3); ctx.lineTo(0, -s * 0.4); ctx.lineTo(s * 0.4, s * 0.3); ctx.closePath(); ctx.fill(); ctx.stroke();
      break;
    case "ruin":
      for (let i = -1; i <= 1; i++) { ctx.beginPath(); ctx.rect(i * s * 0.25 - s * 0.06, -s * (0.1 + 0.1 * ((i + 2) % 2)), s * 0.12, s * 0.4); ctx.stroke(); }
      break;
    case "mountain":
    case "hill":
      ctx.beginPath(); ctx.moveTo(-s * 0.5, s * 0.3); ctx.quadraticCurveTo(wobble, kind === "hill" ? -s * 0.3 : -s * 0.7, s * 0.5, s * 0.3); ctx.fill(); ctx.stroke();
      break;
    case "tree":
      ctx.fillStyle = "#7c9a5a"; ctx.beginPath(); ctx.arc(0, -s * 0.1, s * 0.3, 0, Math.PI * 2); ctx.fill(); ctx.stroke();
      ctx.beginPath(); ctx.moveTo(0, s * 0.2); ctx.lineTo(0, s * 0.45); ctx.stroke();
      break;
    case "cave":
      ctx.beginPath(); ctx.arc(0, s * 0.2, s * 0.35, Math.PI, 0); ctx.fill(); ctx.stroke();
      ctx.fillStyle = "#3a2a1a"; ctx.beginPath(); ctx.arc(0, s * 0.2, s * 0.15, Math.PI, 0); ctx.fill();
      break;
  }
  ctx.restore();
}
