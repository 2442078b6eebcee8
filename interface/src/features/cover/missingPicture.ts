// A stored object the canvas library could not bring back (a picture whose file no longer
// loads): shown as a marked box where it stood, and saved back as it was read, so a design never
// loses an object because it failed to load once.
import { Rect, type FabricObject } from "fabric";

/** The properties the author may change on the placeholder; the rest of the record stays as read. */
const PLACED = ["left", "top", "scaleX", "scaleY", "angle", "flipX", "flipY", "skewX", "skewY"] as const;

/** What the mark says on the canvas (never in an export). */
export const MISSING_TEXT = "Picture missing";

export class MissingPicture extends Rect {
  readonly stored: Record<string, unknown>;

  constructor(stored: Record<string, unknown>) {
    const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
    super({
      left: num(stored.left, 0), top: num(stored.top, 0),
      width: Math.max(1, num(stored.width, 200)), height: Math.max(1, num(stored.height, 200)),
      scaleX: num(stored.scaleX, 1), scaleY: num(stored.scaleY, 1), angle: num(stored.angle, 0),
      originX: stored.originX === "center" || stored.originX === "right" ? stored.originX : "left",
      originY: stored.originY === "center" || stored.originY === "bottom" ? stored.originY : "top",
      flipX: stored.flipX === true, flipY: stored.flipY === true,
      fill: "rgba(128, 128, 128, 0.25)", stroke: "#8c8c8c", strokeWidth: 2, strokeDashArray: [10, 8], strokeUniform: true,
      lockScalingFlip: true,
    });
    this.stored = stored;
  }

  /** The box with its words across the middle, in the view's scale of the box. */
  override _render(ctx: CanvasRenderingContext2D): void {
    super._render(ctx);
    const w = this.width ?? 1, h = this.height ?? 1;
    ctx.save();
    ctx.fillStyle = "#3a3a3a";
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.font = `600 ${Math.max(8, Math.min(h / 4, w / 6))}px sans-serif`;
    ctx.fillText(MISSING_TEXT, 0, 0, w * 0.9);
    ctx.restore();
  }

  /** The record as read, with where the author moved it. */
  override toObject(): never {
    const out: Record<string, unknown> = { ...this.stored };
    for (const k of PLACED) out[k] = this[k];
    return out as never;
  }
}

/** Replaces an object that failed to come back with its placeholder; hands the others on. */
export function reviveMissing(serialized: Record<string, unknown>, instance: FabricObject | undefined): Promise<FabricObject> | void {
  if (instance) return;
  return Promise.resolve(new MissingPicture(serialized));
}

export const isMissing = (o: object): o is MissingPicture => o instanceof MissingPicture;
