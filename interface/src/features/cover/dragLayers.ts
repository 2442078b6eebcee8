// Dragging one object on the design surface without drawing every other object on every frame.
import type { Canvas, FabricObject } from "fabric";

/**
 * While one object is dragged nothing else changes, so what lies below it and what lies above
 * it are each drawn once into a layer, and every frame of the drag paints the two layers around
 * the moving object instead of every effect, picture and guide again.
 */
export function drawDragsFromLayers(canvas: Canvas): void {
  const draw = canvas._renderObjects.bind(canvas);
  let layers: { target: FabricObject; objects: FabricObject[]; transform: string; below: HTMLCanvasElement; above: HTMLCanvasElement } | null = null;
  const layer = (ctx: CanvasRenderingContext2D, objects: FabricObject[]) => {
    const c = document.createElement("canvas");
    c.width = ctx.canvas.width;
    c.height = ctx.canvas.height;
    const x = c.getContext("2d")!;
    x.setTransform(ctx.getTransform());
    draw(x, objects);
    return c;
  };
  const paint = (ctx: CanvasRenderingContext2D, c: HTMLCanvasElement) => {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(c, 0, 0);
    ctx.restore();
  };
  canvas._renderObjects = (ctx: CanvasRenderingContext2D, objects: FabricObject[]) => {
    const t = (canvas as unknown as { _currentTransform: { action?: string; target?: FabricObject & { isMoving?: boolean } } | null })._currentTransform;
    const target = t?.action === "drag" && t.target?.isMoving ? t.target : null;
    const at = target ? objects.indexOf(target) : -1;
    // Exports draw on their own context; a moved selection of several objects draws as usual.
    if (!target || at < 0 || ctx !== canvas.contextContainer) {
      layers = null;
      draw(ctx, objects);
      return;
    }
    const m = ctx.getTransform();
    const transform = [m.a, m.b, m.c, m.d, m.e, m.f, ctx.canvas.width, ctx.canvas.height].join(",");
    if (!layers || layers.target !== target || layers.transform !== transform || layers.objects.length !== objects.length || layers.objects.some((o, i) => o !== objects[i])) {
      layers = { target, objects: objects.slice(), transform, below: layer(ctx, objects.slice(0, at)), above: layer(ctx, objects.slice(at + 1)) };
    }
    paint(ctx, layers.below);
    draw(ctx, [target]);
    paint(ctx, layers.above);
  };
}
