// What the paperback's design surface shows around the design: the guides (bleed, spine, safe
// areas, barcode) and the back-cover template, never stored and never exported.
import { Circle, FabricImage, Line, Rect, Textbox, type Canvas, type FabricObject } from "fabric";
import { autoTextColor } from "./colors";
import { UNITS, type Rect as InRect, type Wrap } from "./geometry";
import type { CoverDoc } from "./project";
import { layoutBack, type TemplateBlock } from "./template";
import type { DesignObject } from "./designObjects";

/** Guides and the back-cover template, drawn again from the geometry and texts. */
export function drawDecor(canvas: Canvas, g: Wrap | null, doc: CoverDoc): void {
  for (const o of canvas.getObjects() as DesignObject[]) if (o.role === "guide" || o.role === "template") canvas.remove(o);
  if (!g) {
    canvas.requestRenderAll();
    return;
  }
  const guide = (o: FabricObject) => {
    (o as DesignObject).role = "guide";
    o.set({ selectable: false, evented: false, excludeFromExport: true });
    canvas.add(o);
  };
  const box = (r: InRect, stroke: string, dash?: number[]) =>
    guide(new Rect({ left: r.x * UNITS, top: r.y * UNITS, width: r.w * UNITS, height: r.h * UNITS, fill: "", stroke, strokeWidth: 1.5, strokeDashArray: dash, strokeUniform: true, originX: "left", originY: "top" }));
  for (const x of [g.spineRect.x, g.spineRect.x + g.spineRect.w]) {
    guide(new Line([x * UNITS, 0, x * UNITS, g.height * UNITS], { stroke: "#ff4d4f", strokeWidth: 1.5, strokeUniform: true }));
  }
  box({ x: 0.125, y: 0.125, w: g.width - 0.25, h: g.height - 0.25 }, "#ff4d4f");
  for (const r of [g.safe.back, g.safe.spine, g.safe.front]) box(r, "#22c55e", [6, 4]);
  box(g.barcode, "#f59e0b", [4, 3]);
  buildTemplate(canvas, doc, layoutBack(g, doc, measure));
  // Guides stay on top and out of the way.
  for (const o of canvas.getObjects() as DesignObject[]) if (o.role === "guide") canvas.bringObjectToFront(o);
  canvas.requestRenderAll();
}

const measure = (text: string, style: { fontFamily: string; fontSize: number; fontWeight?: string; lineHeight?: number; width: number; charSpacing?: number }): number => {
  const t = new Textbox(text, { ...style, splitByGrapheme: false });
  return t.height ?? 0;
};

function buildTemplate(canvas: Canvas, doc: CoverDoc, blocks: TemplateBlock[]): void {
  const color = doc.autoText === false ? "#ffffff" : autoTextColor(doc.bg);
  for (const b of blocks) {
    let o: FabricObject;
    if (b.kind === "text") {
      o = new Textbox(b.text, {
        left: b.x, top: b.y, width: b.w, fontFamily: b.fontFamily, fontSize: b.fontSize, fontWeight: b.fontWeight ?? "normal",
        lineHeight: b.lineHeight ?? 1.16, charSpacing: b.charSpacing ?? 0, fill: color, textAlign: "left", originX: "left", originY: "top",
        lockMovementX: true, lockMovementY: true, hasControls: false, editable: !!b.tpl,
      });
      (o as DesignObject).tpl = b.tpl;
    } else if (b.kind === "photo" && b.src) {
      const el = new Image();
      el.src = b.src;
      const img = new FabricImage(el, { left: b.x, top: b.y, originX: "left", originY: "top", selectable: false, evented: false });
      const fitPhoto = () => {
        const s = Math.max(b.w / (el.naturalWidth || 1), b.h / (el.naturalHeight || 1));
        img.set({ width: el.naturalWidth, height: el.naturalHeight, scaleX: s, scaleY: s });
        img.clipPath = new Circle({ radius: Math.min(el.naturalWidth, el.naturalHeight) / 2, originX: "center", originY: "center" });
        canvas.requestRenderAll();
      };
      if (el.complete) fitPhoto();
      else el.onload = fitPhoto;
      o = img;
    } else {
      o = new Circle({ left: b.x, top: b.y, radius: b.w / 2, fill: "", stroke: color, strokeDashArray: [8, 6], strokeWidth: 2, originX: "left", originY: "top", selectable: false, evented: false });
      const label = new Textbox("Revaro\nphoto", { left: b.x, top: b.y + b.h / 2 - 20, width: b.w, fontSize: 16, fontFamily: "Georgia", textAlign: "center", fill: color, selectable: false, evented: false });
      (label as DesignObject).role = "template";
      label.excludeFromExport = true;
      canvas.add(label);
      o.excludeFromExport = true;
    }
    (o as DesignObject).role = "template";
    canvas.add(o);
  }
}
