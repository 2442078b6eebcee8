// "FxText": a text box that paints its effect record. Registered with the canvas library
// under that name so saved designs load back.
import { Textbox, classRegistry, type TOptions, type TextboxProps } from "fabric";
import { mulberry32 } from "./colors";
import { distressCounts, echoCopy, fxLaysOutGlyphs, fxReach, mergeFx, type Fx } from "./fx";

interface Pass {
  fill: string | CanvasGradient | "";
  stroke?: string;
  strokeWidth?: number;
  dx?: number;
  dy?: number;
  shadowColor?: string;
  shadowBlur?: number;
  shadowX?: number;
  shadowY?: number;
  alpha?: number;
}

export class FxText extends Textbox {
  static type = "FxText";
  declare fx: Fx;
  declare autoColor: boolean;
  private distressCache: { key: string; canvas: HTMLCanvasElement; reach: number; scale: number } | null = null;

  constructor(text: string, options: TOptions<TextboxProps> & { fx?: unknown; autoColor?: boolean } = {}) {
    super(text, { paintFirst: "stroke", lockScalingFlip: true, ...options });
    this.fx = mergeFx(options.fx);
    this.autoColor = options.autoColor ?? false;
    this.fill = this.fx.color;
    this.editable = !fxLaysOutGlyphs(this.fx);
  }

  /** Replaces the effect record; the canvas repaints on its next frame. */
  setFx(fx: Fx): void {
    this.fx = fx;
    this.fill = fx.color;
    this.editable = !fxLaysOutGlyphs(fx);
    this.distressCache = null;
    this.dirty = true;
    this.setCoords();
  }

  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  toObject(propertiesToInclude: any[] = []): any {
    return super.toObject([...propertiesToInclude, "fx", "autoColor"] as never[]);
  }

  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  static async fromObject(object: any): Promise<any> {
    const { text, type: _type, ...rest } = object as Record<string, unknown>;
    return new FxText(String(text ?? ""), rest as TOptions<TextboxProps>);
  }

  _getCacheCanvasDimensions() {
    const dims = super._getCacheCanvasDimensions();
    const reach = fxReach(this.fx) * 2;
    dims.width += Math.ceil(reach * dims.zoomX);
    dims.height += Math.ceil(reach * dims.zoomY);
    return dims;
  }

  _render(ctx: CanvasRenderingContext2D): void {
    if (this.fx.distress.on) this.renderDistressed(ctx);
    else this.paintEffects(ctx);
  }

  private gradient(ctx: CanvasRenderingContext2D): CanvasGradient {
    const a = (this.fx.grad.angle * Math.PI) / 180;
    const dx = (Math.cos(a) * this.width) / 2;
    const dy = (Math.sin(a) * this.height) / 2;
    const g = ctx.createLinearGradient(-dx, -dy, dx, dy);
    g.addColorStop(0, this.fx.grad.a);
    g.addColorStop(1, this.fx.grad.b);
    return g;
  }

  /** Every effect, in drawing order, at the object's centre. */
  paintEffects(ctx: CanvasRenderingContext2D): void {
    const fx = this.fx;
    if (fx.box.on) {
      const p = fx.box.padding;
      ctx.save();
      ctx.fillStyle = fx.box.color;
      ctx.beginPath();
      ctx.roundRect(-this.width / 2 - p, -this.height / 2 - p, this.width + 2 * p, this.height + 2 * p, fx.box.radius);
      ctx.fill();
      ctx.restore();
    }
    const face = fx.fillMode === "gradient" ? this.gradient(ctx) : fx.color;
    if (fx.echo.on) {
      for (let n = fx.echo.count; n >= 1; n--) {
        const { opacity } = echoCopy(fx, n);
        this.pass(ctx, { fill: fx.echo.color, dx: n * fx.echo.dx, dy: n * fx.echo.dy, alpha: opacity });
      }
    }
    if (fx.extrude.on) {
      const a = (fx.extrude.angle * Math.PI) / 180;
      for (let d = fx.extrude.depth; d >= 1; d--) this.pass(ctx, { fill: fx.extrude.color, dx: Math.cos(a) * d, dy: Math.sin(a) * d });
    }
    if (fx.glow.on) this.pass(ctx, { fill: face, shadowColor: fx.glow.color, shadowBlur: fx.glow.blur });
    if (fx.neon.on) {
      for (const blur of [70, 36, 18, 8]) this.pass(ctx, { fill: fx.neon.color, shadowColor: fx.neon.color, shadowBlur: blur });
      if (fx.hollow) this.pass(ctx, { fill: "", stroke: fx.neon.color, strokeWidth: Math.max(2, fx.outline.width) });
      else this.pass(ctx, { fill: "#ffffff" });
      return;
    }
    const outline = fx.outline.on || fx.hollow;
    this.pass(ctx, {
      fill: fx.hollow ? "" : face,
      stroke: outline ? fx.outline.color : undefined,
      strokeWidth: outline ? (fx.hollow ? Math.max(2, fx.outline.width) : fx.outline.width) : 0,
      ...(fx.shadow.on ? { shadowColor: fx.shadow.color, shadowBlur: fx.shadow.blur, shadowX: fx.shadow.x, shadowY: fx.shadow.y } : {}),
    });
  }

  private pass(ctx: CanvasRenderingContext2D, p: Pass): void {
    ctx.save();
    if (p.alpha !== undefined) ctx.globalAlpha *= p.alpha;
    ctx.translate(p.dx ?? 0, p.dy ?? 0);
    if (p.shadowColor) {
      // Shadows are in screen pixels: scale them with the object's zoom.
      const z = this.getTotalObjectScaling();
      ctx.shadowColor = p.shadowColor;
      ctx.shadowBlur = (p.shadowBlur ?? 0) * z.x;
      ctx.shadowOffsetX = (p.shadowX ?? 0) * z.x;
      ctx.shadowOffsetY = (p.shadowY ?? 0) * z.y;
    }
    if (fxLaysOutGlyphs(this.fx)) this.paintGlyphs(ctx, p);
    else {
      const saved = { fill: this.fill, stroke: this.stroke, strokeWidth: this.strokeWidth, shadow: this.shadow };
      this.fill = p.fill as string;
      this.stroke = p.stroke ?? null;
      this.strokeWidth = p.strokeWidth ?? 0;
      this.shadow = null;
      super._render(ctx);
      Object.assign(this, saved);
    }
    ctx.restore();
  }

  /** Curved, waved or bridged text: each glyph placed on its own. */
  private paintGlyphs(ctx: CanvasRenderingContext2D, p: Pass): void {
    const fx = this.fx;
    ctx.font = this._getFontDeclaration();
    ctx.textBaseline = "alphabetic";
    ctx.textAlign = "center";
    const lines = this._textLines.map((l) => l.join(""));
    const widths = lines.map((l) => ctx.measureText(l).width);
    const widest = Math.max(1, ...widths);
    const lh = this.getHeightOfLine(0);
    const curve = (fx.curve * Math.PI) / 180;
    const radius = curve !== 0 ? widest / Math.min(Math.abs(curve), 2 * Math.PI) : 0;
    const top = -this.height / 2;
    lines.forEach((line, li) => {
      const baseY = top + lh * (li + 0.8);
      let x = -widths[li] / 2;
      for (const ch of line) {
        const cw = ctx.measureText(ch).width;
        const cx = x + cw / 2;
        x += cw;
        let px = cx, py = baseY, rot = 0;
        if (radius > 0) {
          const up = curve > 0;
          const r = up ? Math.max(lh, radius - li * lh) : radius + li * lh;
          const a = cx / r;
          const centreY = up ? top + lh * 0.8 + radius : top + lh * 0.8 - radius;
          px = r * Math.sin(a);
          py = up ? centreY - r * Math.cos(a) : centreY + r * Math.cos(a);
          rot = up ? a : -a;
        }
        if (fx.wave.amp !== 0) py += fx.wave.amp * Math.sin((2 * Math.PI * fx.wave.freq * (cx + widest / 2)) / widest);
        const along = radius > 0 ? rot : ((cx / widest) * Math.PI);
        const stretch = 1 + fx.bridge * Math.cos(along);
        ctx.save();
        ctx.translate(px, py);
        ctx.rotate(rot);
        ctx.scale(1, stretch);
        if (p.stroke && p.strokeWidth) {
          ctx.lineWidth = p.strokeWidth;
          ctx.lineJoin = "round";
          ctx.strokeStyle = p.stroke;
          ctx.strokeText(ch, 0, 0);
        }
        if (p.fill) {
          ctx.fillStyle = p.fill;
          ctx.fillText(ch, 0, 0);
        }
        ctx.restore();
      }
    });
  }

  /** Worn text: painted into its own picture, then holes punched by a seeded generator. */
  private renderDistressed(ctx: CanvasRenderingContext2D): void {
    const z = this.getTotalObjectScaling();
    const scale = Math.min(4, Math.max(0.25, z.x));
    const reach = fxReach(this.fx);
    const key = JSON.stringify([this.text, this.fx, this.fontFamily, this.fontSize, this.fontWeight, this.width, this.height, scale]);
    if (this.distressCache?.key !== key) {
      const c = document.createElement("canvas");
      const w = this.width + 2 * reach, h = this.height + 2 * reach;
      c.width = Math.ceil(w * scale);
      c.height = Math.ceil(h * scale);
      const cx = c.getContext("2d")!;
      cx.scale(scale, scale);
      cx.translate(w / 2, h / 2);
      this.paintEffects(cx);
      punchWear(cx, this.fx, -w / 2, -h / 2, w, h);
      this.distressCache = { key, canvas: c, reach, scale };
    }
    const d = this.distressCache!;
    ctx.drawImage(d.canvas, -this.width / 2 - d.reach, -this.height / 2 - d.reach, d.canvas.width / d.scale, d.canvas.height / d.scale);
  }
}

/** Specks and scratches taken out of what is drawn, the same for the same seed. */
export function punchWear(ctx: CanvasRenderingContext2D, fx: Fx, x: number, y: number, w: number, h: number): void {
  const rnd = mulberry32(fx.distress.seed);
  const { specks, scratches } = distressCounts(fx, w * h);
  const size = Math.max(1, fx.distress.size);
  ctx.save();
  ctx.globalCompositeOperation = "destination-out";
  ctx.fillStyle = "#000";
  for (let i = 0; i < specks; i++) {
    const big = rnd() < 0.06;
    const r = (big ? 1.5 + rnd() * 2 : 0.3 + rnd() * 0.7) * size * 0.5;
    ctx.beginPath();
    ctx.arc(x + rnd() * w, y + rnd() * h, r, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.strokeStyle = "#000";
  for (let i = 0; i < scratches; i++) {
    const sx = x + rnd() * w, sy = y + rnd() * h;
    const len = size * (4 + rnd() * 12);
    const a = rnd() * Math.PI * 2;
    ctx.lineWidth = 0.4 + rnd() * size * 0.25;
    ctx.beginPath();
    ctx.moveTo(sx, sy);
    ctx.quadraticCurveTo(sx + Math.cos(a + 0.6) * len * 0.5, sy + Math.sin(a + 0.6) * len * 0.5, sx + Math.cos(a) * len, sy + Math.sin(a) * len);
    ctx.stroke();
  }
  ctx.restore();
}

classRegistry.setClass(FxText, "FxText");
