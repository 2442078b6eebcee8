// The checklist of a cover design: what the eBook and paperback rules say of it as it would be
// exported, with a line for every placeholder text still printed.
import { FabricImage, Textbox, type Canvas } from "fabric";
import { ebookChecks, paperbackChecks, placeholderChecks, type CheckItem } from "./checks";
import { UNITS, type Wrap } from "./geometry";
import type { CoverDoc } from "./project";
import type { DesignObject } from "./designObjects";

const PT = UNITS / 72;

/** What the checks read of the design. */
export interface CheckedDesign {
  canvas: Canvas;
  doc: CoverDoc;
  size: { w: number; h: number };
  wrap: Wrap | null;
  /** The design's own objects (not guides or template parts). */
  objects: DesignObject[];
  /** Whether the eBook's shape is a picture book's own (no ratio to keep). */
  bookSize: boolean;
}

/** The checklist of a design exported at this size. */
export function designChecks(d: CheckedDesign, exportWidth: number, exportHeight: number): CheckItem[] {
  if (d.doc.kind === "ebook") {
    const scale = exportWidth / d.size.w;
    let enlarge = 0;
    for (const o of d.objects) {
      if (!(o instanceof FabricImage) || (o as DesignObject).smartBg) continue;
      const el = o.getElement() as HTMLImageElement;
      const natural = el.naturalWidth || el.width || 1;
      enlarge = Math.max(enlarge, (o.getScaledWidth() * scale) / natural);
    }
    return withPlaceholders(ebookChecks({
      objects: d.objects.filter((o) => !o.smartBg).length, maxEnlarge: enlarge, width: exportWidth, height: exportHeight,
      bytes: exportWidth * exportHeight * 0.35, background: d.doc.bg, border: !!d.doc.border, ratioRule: !d.bookSize,
    }), printedTexts(d.canvas));
  }
  const texts = (d.canvas.getObjects() as DesignObject[]).filter((o) => o instanceof Textbox && (o as DesignObject).role !== "guide").map((o) => {
    const b = o.getBoundingRect();
    const t = o as unknown as Textbox;
    return { text: t.text ?? "", sizePt: ((t.fontSize ?? 12) * (o.scaleY ?? 1)) / PT, box: { x: b.left, y: b.top, w: b.width, h: b.height } };
  });
  const pictures = d.objects.filter((o): o is FabricImage & DesignObject => o instanceof FabricImage && !(o as DesignObject).smartBg).map((o) => {
    const el = o.getElement() as HTMLImageElement;
    return { dpi: ((el.naturalWidth || el.width || 1) / (o.getScaledWidth() / UNITS)) };
  });
  return withPlaceholders(paperbackChecks(d.wrap!, texts, pictures), printedTexts(d.canvas));
}

/** The texts an export prints: the design's and the back-cover template's. */
function printedTexts(canvas: Canvas): string[] {
  return (canvas.getObjects() as DesignObject[]).filter((o) => o instanceof Textbox && (o as DesignObject).role !== "guide" && !o.excludeFromExport).map((o) => (o as unknown as Textbox).text ?? "");
}

/** The checklist with a line for every placeholder text still printed, before its closing note. */
function withPlaceholders(list: CheckItem[], texts: string[]): CheckItem[] {
  const extra = placeholderChecks(texts);
  if (!extra.length) return list;
  const at = list.length && list[list.length - 1].level === "info" ? list.length - 1 : list.length;
  return [...list.slice(0, at), ...extra, ...list.slice(at)];
}
