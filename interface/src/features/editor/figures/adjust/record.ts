// The adjustment record of a manuscript picture (its `edit` attribute): reading it leniently,
// the changes the dialog's buttons make, and the rules for storing the result.
import { clampOr, colourOr, isRecord } from "../../../../document/figures/draw";

export interface Crop {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Turn = 0 | 90 | 180 | 270;

export interface EditRecord {
  source: string;
  turn: Turn;
  flip: boolean;
  crop: Crop;
  tilt: number;
  border: 0 | 1 | 2 | 3;
  borderColor: string;
  radius: number;
  shadow: boolean;
  width: number;
}

export const FULL: Crop = { x: 0, y: 0, w: 1, h: 1 };

/** The frame kept to its rules: sides 0.05 to 1, inside the picture. */
export function clampCrop(c: Partial<Crop> | null | undefined): Crop {
  const r = isRecord(c) ? c : {};
  // Six decimals: turning the frame round and back leaves it where it was.
  const six = (n: number) => Math.round(n * 1e6) / 1e6;
  const w = six(clampOr(r.w, 0.05, 1, 1));
  const h = six(clampOr(r.h, 0.05, 1, 1));
  return { x: six(clampOr(r.x, 0, 1 - w, 0)), y: six(clampOr(r.y, 0, 1 - h, 0)), w, h };
}

export const plainRecord = (source: string): EditRecord => ({ source, turn: 0, flip: false, crop: { ...FULL }, tilt: 0, border: 0, borderColor: "#ffffff", radius: 0, shadow: false, width: 0 });

/** The stored record, or null when there is none (a record without its source reads as none). */
export function readEdit(raw: unknown): EditRecord | null {
  if (!isRecord(raw) || typeof raw.source !== "string" || !raw.source) return null;
  const turn = raw.turn === 90 || raw.turn === 180 || raw.turn === 270 ? raw.turn : 0;
  const border = raw.border === 1 || raw.border === 2 || raw.border === 3 ? raw.border : 0;
  return {
    source: raw.source,
    turn,
    flip: raw.flip === true,
    crop: clampCrop(raw.crop as Partial<Crop>),
    tilt: clampOr(raw.tilt, -45, 45, 0),
    border,
    borderColor: colourOr(raw.borderColor, "#ffffff"),
    radius: clampOr(raw.radius, 0, 50, 0),
    shadow: raw.shadow === true,
    width: Math.round(clampOr(raw.width, 0, 100000, 0)),
  };
}

/** Whether the record changes nothing, so the picture can point back at its source. */
export function isPlain(r: EditRecord): boolean {
  const c = r.crop;
  return r.turn === 0 && !r.flip && c.x === 0 && c.y === 0 && c.w === 1 && c.h === 1 && r.tilt === 0 && r.border === 0 && r.radius === 0 && !r.shadow;
}

const turnRect = (c: Crop, dir: -1 | 1): Crop => (dir === 1 ? { x: 1 - c.y - c.h, y: c.x, w: c.h, h: c.w } : { x: c.y, y: 1 - c.x - c.w, w: c.h, h: c.w });

/**
 * A quarter turn as the picture is seen (left −1, right 1): the frame turns with it; the picture
 * is mirrored after it is turned, so with `flip` set the stored turn goes the other way.
 */
export function quarterTurn(r: EditRecord, dir: -1 | 1): EditRecord {
  const by = r.flip ? -dir : dir;
  return { ...r, turn: ((((r.turn + by * 90) % 360) + 360) % 360) as Turn, crop: clampCrop(turnRect(r.crop, dir)) };
}

/** Mirrored left to right, the frame too. */
export const mirror = (r: EditRecord): EditRecord => ({ ...r, flip: !r.flip, crop: clampCrop({ ...r.crop, x: 1 - r.crop.x - r.crop.w }) });

export type Handle = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw" | "move";

/** The frame after dragging a handle by (dx, dy), as fractions of the picture. */
export function dragCrop(c: Crop, handle: Handle, dx: number, dy: number): Crop {
  const MIN = 0.05;
  if (handle === "move") return { ...c, x: Math.min(1 - c.w, Math.max(0, c.x + dx)), y: Math.min(1 - c.h, Math.max(0, c.y + dy)) };
  let { x, y } = c;
  let right = c.x + c.w;
  let bottom = c.y + c.h;
  if (handle.includes("w")) x = Math.min(right - MIN, Math.max(0, x + dx));
  if (handle.includes("e")) right = Math.max(x + MIN, Math.min(1, right + dx));
  if (handle.includes("n")) y = Math.min(bottom - MIN, Math.max(0, y + dy));
  if (handle.includes("s")) bottom = Math.max(y + MIN, Math.min(1, bottom + dy));
  return { x, y, w: right - x, h: bottom - y };
}

/** JPEG only for a JPEG source kept square-cornered, shadowless and level; PNG otherwise. */
export function outputType(r: EditRecord): "jpg" | "png" {
  return /\.(jpe?g)$/i.test(r.source) && r.radius === 0 && !r.shadow && r.tilt === 0 ? "jpg" : "png";
}

/** A share of its own follows the picture's new width (0.05 to 1, four decimals) when it changed by more than a pixel. */
export function rescaledShare(share: unknown, before: number, after: number): unknown {
  if (typeof share !== "number" || !(before > 0) || Math.abs(after - before) <= 1) return share;
  return Math.round(Math.max(0.05, Math.min(1, (share * after) / before)) * 10000) / 10000;
}

const BORDER = [0, 0.006, 0.014, 0.03];

/** Sizes of the made picture: the border's and shadow's pixels from the cropped part. */
export function resultSizes(croppedW: number, croppedH: number, r: EditRecord) {
  const scale = Math.min(1, 2400 / Math.max(croppedW, croppedH));
  const w = croppedW * scale;
  const h = croppedH * scale;
  const border = r.border ? Math.max(1, BORDER[r.border] * Math.max(w, h)) : 0;
  const bw = w + 2 * border;
  const bh = h + 2 * border;
  const radius = (r.radius / 100) * Math.min(bw, bh);
  const margin = r.shadow ? 0.035 * Math.max(bw, bh) : 0;
  return { scale, w, h, border, bw, bh, radius, margin, blur: 0.7 * margin, drop: 0.3 * margin };
}
