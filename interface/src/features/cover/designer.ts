// The design surface: one canvas of the canvas library holding a cover document's objects,
// with the paperback's guides and back-cover template drawn from its geometry.
import { Canvas, FabricImage, FabricObject, Point, Rect, Textbox } from "fabric";
import { FxText } from "./fxtext";
import { autoTextColor, pictureColors, type PictureColors } from "./colors";
import { UNITS, ebookCanvas, ebookDefaults, findTrim, spineShift, spineTextAllowed, trimMap, wrapGeometry, type Rect as InRect, type Wrap } from "./geometry";
import { mergeFx, type Fx } from "./fx";
import type { CoverDoc } from "./project";
import { drawSmartBackground } from "./smartBg";
import { DEFAULT_TEXTS, type CheckItem } from "./checks";
import { isMissing, reviveMissing, type MissingPicture } from "./missingPicture";
import { EXTRA_PROPS, inUnits, prepareObject, type DesignObject as Obj, type Place } from "./designObjects";
import { drawDragsFromLayers } from "./dragLayers";
import { drawDecor } from "./designDecor";
import { designChecks } from "./designChecks";
import { boxOf, contains, fitText, keepInPanel, keepInside, retrimClip } from "./designFit";
import { DesignHistory } from "./designHistory";

// Pictures are drawn from a cache at screen size: a full-wrap picture is thousands of pixels
// across, and scaling it down again on every frame of a drag costs far more than one frame.
FabricImage.prototype.shouldCache = function (this: FabricImage) {
  this.ownCaching = true;
  return true;
};

const PT = UNITS / 72;


export interface DesignerOptions {
  /** A picture book's trim, for "This book" and the eBook's shape. */
  bookSize?: { w: number; h: number } | null;
  onChange?: () => void;
  onSelection?: (o: FabricObject | null) => void;
}

export class Designer {
  readonly canvas: Canvas;
  doc: CoverDoc;
  wrap: Wrap | null = null;
  colors: PictureColors = { edge: [30, 30, 40], palette: [] };
  /** Undo and redo over the stored document. */
  readonly history = new DesignHistory(() => this.state(), (s) => this.restore(s));
  private zoom = 0.25;

  constructor(el: HTMLCanvasElement, doc: CoverDoc, private readonly opts: DesignerOptions = {}) {
    this.doc = doc;
    // The right-click goes on to the program's own menu (the library would swallow it).
    this.canvas = new Canvas(el, { preserveObjectStacking: true, backgroundColor: doc.bg, enableRetinaScaling: false, stopContextMenu: false });
    const changed = () => this.changed();
    this.canvas.on("object:modified", changed);
    this.canvas.on("text:changed", (e) => {
      const t = e.target as Obj & Textbox;
      if (t.role === "template" && t.tpl) this.doc[t.tpl] = t.text;
      changed();
    });
    this.canvas.on("selection:created", () => opts.onSelection?.(this.canvas.getActiveObject() ?? null));
    this.canvas.on("selection:updated", () => opts.onSelection?.(this.canvas.getActiveObject() ?? null));
    this.canvas.on("selection:cleared", () => opts.onSelection?.(null));
    drawDragsFromLayers(this.canvas);
  }

  get size(): { w: number; h: number } {
    if (this.doc.kind === "ebook") return ebookCanvas(this.opts.bookSize ? this.opts.bookSize.h / this.opts.bookSize.w : null);
    return { w: this.wrap!.width * UNITS, h: this.wrap!.height * UNITS };
  }

  /** Scales the view to fit a box of this many screen pixels. */
  fit(maxW: number, maxH: number): void {
    const { w, h } = this.size;
    this.zoom = Math.max(0.02, Math.min(maxW / w, maxH / h));
    this.canvas.setDimensions({ width: Math.round(w * this.zoom), height: Math.round(h * this.zoom) });
    this.canvas.setZoom(this.zoom);
    this.canvas.requestRenderAll();
  }

  private computeWrap(): void {
    if (this.doc.kind !== "paperback") {
      this.wrap = null;
      return;
    }
    const trim = findTrim(this.doc.trimId ?? "6x9", this.opts.bookSize);
    this.wrap = wrapGeometry({ trim, paper: this.doc.paper ?? "cream", pages: this.doc.pages ?? 200, overrideOn: this.doc.overrideOn, overrideW: this.doc.overrideW });
  }

  /** Loads the stored objects (already checked) and draws the guides and template. */
  async load(): Promise<void> {
    this.computeWrap();
    await this.canvas.loadFromJSON({ objects: this.doc.canvas.objects, background: this.doc.bg }, reviveMissing as never);
    this.canvas.backgroundColor = this.doc.bg;
    for (const o of this.objects()) prepareObject(o);
    this.readColors();
    this.rebuildDecor();
    this.history.reset();
  }

  /** The designer's own objects (not guides or template parts). */
  objects(): Obj[] {
    return (this.canvas.getObjects() as Obj[]).filter((o) => o.role !== "guide" && o.role !== "template");
  }

  /** The document as stored: guides and template objects are never kept. */
  toDoc(): CoverDoc {
    const all = this.canvas.toObject(EXTRA_PROPS) as { objects: Record<string, unknown>[] };
    const objects = all.objects.filter((o) => o.role !== "guide" && o.role !== "template");
    this.doc = { ...this.doc, bg: String(this.canvas.backgroundColor ?? this.doc.bg), canvas: { background: this.doc.bg, objects } };
    return this.doc;
  }

  private state(): string {
    return JSON.stringify(this.toDoc());
  }

  /** A change the author made: remembered for undo and handed on for saving. */
  changed(): void {
    if (this.history.record()) this.opts.onChange?.();
  }

  async undo(): Promise<void> {
    if (await this.history.undo()) this.opts.onChange?.();
  }

  async redo(): Promise<void> {
    if (await this.history.redo()) this.opts.onChange?.();
  }

  /** Puts back a remembered document (the history keeps it from counting as a change). */
  private async restore(s: string): Promise<void> {
    this.doc = JSON.parse(s) as CoverDoc;
    this.computeWrap();
    await this.canvas.loadFromJSON({ objects: this.doc.canvas.objects, background: this.doc.bg }, reviveMissing as never);
    this.canvas.backgroundColor = this.doc.bg;
    for (const o of this.objects()) prepareObject(o);
    this.rebuildDecor();
  }

  // ---- new designs ----------------------------------------------------------------

  newEbookDesign(): void {
    const size = this.size;
    const at = ebookDefaults(size);
    const title = (this.doc.title ?? "").trim().toUpperCase() || DEFAULT_TEXTS.ebookTitle;
    const t = this.text(title, { fontFamily: "Montserrat", fontWeight: "bold", fontSize: at.title.fontSize }, at.title.x, at.title.y);
    fitText(t, at.maxWidth);
    keepInside(t, size, at.margin);
    const a = this.text((this.doc.revaro ?? "").trim() || DEFAULT_TEXTS.revaro, { fontFamily: "Playfair Display", fontSize: at.author.fontSize }, at.author.x, at.author.y);
    fitText(a, at.maxWidth);
    keepInside(a, size, at.margin);
    this.applyAutoText();
    this.changed();
  }

  newPaperbackDesign(): void {
    const g = this.wrap!;
    const book = this.doc.book!;
    const front = inUnits(g.front);
    const safeW = g.safe.front.w * UNITS * 0.94;
    const title = book.title.trim() || DEFAULT_TEXTS.title;
    const t = this.text(title, { fontFamily: "Georgia", fontWeight: "bold", fontSize: 54 * PT }, front.x + front.w / 2, front.y + front.h * 0.3);
    fitText(t, safeW);
    const revaro = book.revaro.trim() || DEFAULT_TEXTS.revaro;
    const a = this.text(revaro, { fontFamily: "Georgia", fontSize: 28 * PT }, front.x + front.w / 2, front.y + front.h * 0.88);
    fitText(a, safeW);
    if (spineTextAllowed(g.rulePages)) this.addSpineText(title, book.revaro.trim());
    this.applyAutoText();
    this.changed();
  }

  /**
   * Puts the book's title and author on an empty spine that may carry text, as a new paperback
   * design has them (a paperback made from the eBook cover brings only its front). True when it did.
   */
  fillSpine(): boolean {
    const g = this.wrap;
    const book = this.doc.book;
    if (!g || !book || !spineTextAllowed(g.rulePages)) return false;
    const left = g.spineRect.x * UNITS, right = (g.spineRect.x + g.spineRect.w) * UNITS;
    if (this.objects().some((o) => !o.smartBg && !o.place && o instanceof Textbox && o.getCenterPoint().x >= left && o.getCenterPoint().x <= right)) return false;
    this.addSpineText(book.title.trim() || DEFAULT_TEXTS.title, book.revaro.trim());
    this.applyAutoText();
    return true;
  }

  private addSpineText(title: string, revaro: string): void {
    const g = this.wrap!;
    const spine = inUnits(g.spineRect);
    const size = Math.max(8 * PT, spine.w / 2);
    const s = this.text(revaro ? `${title}   •   ${revaro}` : title, { fontFamily: "Georgia", fontSize: size, angle: 90 }, spine.x + spine.w / 2, spine.y + spine.h / 2);
    fitText(s, g.safe.spine.h * UNITS);
  }

  /** Adds decorated text centred at (x, y). */
  text(text: string, style: Partial<{ fontFamily: string; fontWeight: string; fontSize: number; angle: number; fx: Partial<Fx> }>, x: number, y: number): FxText {
    const t = new FxText(text, {
      fontFamily: style.fontFamily ?? "Montserrat", fontWeight: style.fontWeight ?? "normal", fontSize: style.fontSize ?? 80,
      textAlign: "center", originX: "center", originY: "center", left: x, top: y, angle: style.angle ?? 0, fx: style.fx, autoColor: true,
    });
    this.canvas.add(t);
    return t;
  }

  // ---- pictures and colours --------------------------------------------------------

  /** Places a picture (data URL): on an eBook filling the canvas, on a paperback the front. */
  async addPicture(dataUrl: string, place?: Place): Promise<FabricImage> {
    const img = (await FabricImage.fromURL(dataUrl)) as FabricImage & Obj;
    img.set({ originX: "center", originY: "center", lockScalingFlip: true });
    this.canvas.add(img);
    // New pictures go to the back, above a smart background.
    const smart = this.objects().filter((o) => o.smartBg).length;
    this.canvas.moveObjectTo(img, smart);
    if (this.doc.kind === "paperback") this.placePicture(img, place ?? "front");
    else {
      const { w, h } = this.size;
      const s = Math.max(w / img.width, h / img.height);
      img.set({ left: w / 2, top: h / 2, scaleX: s, scaleY: s });
    }
    this.pictureChanged();
    this.changed();
    return img;
  }

  /** Scales a picture to cover an area, centres it there and clips it to it. */
  placePicture(img: FabricObject, place: Place): void {
    const g = this.wrap;
    if (!g) return;
    const area: InRect = place === "wrap" ? { x: 0, y: 0, w: g.width, h: g.height }
      : place === "back" ? { x: 0, y: 0, w: g.spineRect.x, h: g.height }
      : place === "spine" ? { x: g.spineRect.x, y: 0, w: g.spineRect.w, h: g.height }
      : { x: g.front.x, y: 0, w: g.width - g.front.x, h: g.height };
    const r = inUnits(area);
    const s = Math.max(r.w / (img.width ?? 1), r.h / (img.height ?? 1));
    img.set({ originX: "center", originY: "center", left: r.x + r.w / 2, top: r.y + r.h / 2, scaleX: s, scaleY: s, angle: 0 });
    img.clipPath = new Rect({ left: r.x, top: r.y, width: r.w, height: r.h, absolutePositioned: true, originX: "left", originY: "top" });
    (img as Obj).place = place;
    img.setCoords();
    this.canvas.requestRenderAll();
  }

  /** The largest picture that is not a smart background. */
  mainPicture(): FabricImage | null {
    let best: FabricImage | null = null;
    let area = 0;
    for (const o of this.objects()) {
      if (!(o instanceof FabricImage) || (o as Obj).smartBg) continue;
      const a = o.getScaledWidth() * o.getScaledHeight();
      if (a > area) {
        area = a;
        best = o;
      }
    }
    return best;
  }

  readColors(): void {
    const img = this.mainPicture();
    if (!img) {
      this.colors = { edge: [30, 30, 40], palette: [] };
      return;
    }
    const c = document.createElement("canvas");
    c.width = c.height = 96;
    const ctx = c.getContext("2d", { willReadFrequently: true })!;
    ctx.drawImage(img.getElement() as CanvasImageSource, 0, 0, 96, 96);
    this.colors = pictureColors(ctx.getImageData(0, 0, 96, 96).data, 96, 96);
  }

  private pictureChanged(): void {
    this.readColors();
    if (this.doc.autoBg) this.matchBackground();
  }

  /** Sets the background to the main picture's edge colour. */
  matchBackground(): void {
    const [r, g, b] = this.colors.edge;
    this.setBackground(`#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")}`);
  }

  setBackground(color: string): void {
    this.doc.bg = color;
    this.canvas.backgroundColor = color;
    this.applyAutoText();
    this.rebuildDecor();
  }

  /** Text marked to follow the background takes white or near-black, whichever reads better. */
  applyAutoText(): void {
    if (this.doc.kind === "paperback" && this.doc.autoText === false) return;
    const color = autoTextColor(this.doc.bg);
    for (const o of this.canvas.getObjects() as Obj[]) {
      if (!o.autoColor) continue;
      if (o instanceof FxText) o.setFx({ ...o.fx, color });
      else o.set({ fill: color });
    }
    this.canvas.requestRenderAll();
  }

  /** Draws (or removes) the smart background from the document's settings. */
  async applySmart(): Promise<void> {
    for (const o of this.objects()) if (o.smartBg) this.canvas.remove(o);
    if (this.doc.smart.style === "off") {
      this.changed();
      return;
    }
    const main = this.mainPicture();
    const { w, h } = this.size;
    const { canvas, average } = drawSmartBackground(this.doc.smart, this.colors, { w, h }, main ? (main.getElement() as CanvasImageSource) : null);
    // Stored as a data URL so the document stays whole.
    const stored = await FabricImage.fromURL(canvas.toDataURL("image/jpeg", 0.9));
    stored.set({ left: 0, top: 0, originX: "left", originY: "top", selectable: false, evented: false, lockMovementX: true, lockMovementY: true, scaleX: w / canvas.width, scaleY: h / canvas.height });
    (stored as Obj).smartBg = this.doc.smart.style;
    this.canvas.add(stored);
    this.canvas.sendObjectToBack(stored);
    this.setBackground(average);
    this.changed();
  }

  // ---- paperback geometry ----------------------------------------------------------

  /** Applies a geometry change (pages, paper, trim, override), moving objects with the spine. */
  setGeometry(change: Partial<Pick<CoverDoc, "pages" | "paper" | "trimId" | "overrideOn" | "overrideW" | "pagesAuto">>): void {
    const old = this.wrap!;
    Object.assign(this.doc, change);
    this.computeWrap();
    const next = this.wrap!;
    const trimChanged = next.back.w !== old.back.w || next.back.h !== old.back.h;
    if (trimChanged) this.retrim(old, next);
    for (const o of this.objects()) {
      if (o.smartBg) continue;
      const c = o.getCenterPoint();
      const dx = trimChanged ? 0 : spineShift(c.x, old, next.spine);
      if (dx !== 0) {
        o.set({ left: (o.left ?? 0) + dx });
        if (o.clipPath?.absolutePositioned) o.clipPath.set({ left: (o.clipPath.left ?? 0) + dx });
        o.setCoords();
      }
      if (o.place) this.placePicture(o, o.place);
    }
    for (const o of this.objects()) {
      if (!o.smartBg) continue;
      const { w, h } = this.size;
      o.set({ scaleX: w / (o.width ?? 1), scaleY: h / (o.height ?? 1) });
    }
    const { width, height } = this.canvas;
    this.fit(width, height);
    this.rebuildDecor();
    this.changed();
  }

  /**
   * A new trim: every object keeps its share of its panel (as new designs place them by shares of
   * the front) and grows or shrinks with the panel; one that lay inside its panel's safe area
   * stays inside the new one. Pictures placed on an area are placed again by the caller.
   */
  private retrim(old: Wrap, next: Wrap): void {
    const m = trimMap(old, next);
    for (const o of this.objects()) {
      if (o.smartBg || o.place) continue;
      const c = o.getCenterPoint();
      const panel = m.panelOf(c.x);
      const inside = contains(inUnits(old.safe[panel]), boxOf(o));
      const clip = o.clipPath?.absolutePositioned ? o.clipPath : null;
      const k = m.scale(panel, !!clip && o instanceof FabricImage);
      o.set({ scaleX: (o.scaleX ?? 1) * k, scaleY: (o.scaleY ?? 1) * k });
      o.setPositionByOrigin(new Point(m.x(c.x), m.y(c.y)), "center", "center");
      o.setCoords();
      if (clip) retrimClip(clip as unknown as FabricObject, m);
      if (inside) keepInPanel(o, m.safe(panel));
    }
  }

  /** Guides and the back-cover template, drawn again from the geometry and texts. */
  rebuildDecor(): void {
    drawDecor(this.canvas, this.wrap, this.doc);
  }

  // ---- checks -----------------------------------------------------------------------

  checks(exportWidth: number, exportHeight: number): CheckItem[] {
    return designChecks({ canvas: this.canvas, doc: this.doc, size: this.size, wrap: this.wrap, objects: this.objects(), bookSize: !!this.opts.bookSize }, exportWidth, exportHeight);
  }


  // ---- pictures that did not load ----------------------------------------------------------

  /** Puts a picture (data URL) where a missing one stood, covering its box, and drops the mark. */
  async replaceMissing(mark: MissingPicture, dataUrl: string): Promise<FabricImage> {
    const img = (await FabricImage.fromURL(dataUrl)) as FabricImage & Obj;
    const c = mark.getCenterPoint();
    const s = Math.max(mark.getScaledWidth() / (img.width || 1), mark.getScaledHeight() / (img.height || 1));
    img.set({ originX: "center", originY: "center", left: c.x, top: c.y, scaleX: s, scaleY: s, angle: mark.angle ?? 0, lockScalingFlip: true });
    const at = this.canvas.getObjects().indexOf(mark);
    this.canvas.remove(mark);
    this.canvas.insertAt(Math.max(0, at), img);
    const place = mark.stored.place;
    if (this.doc.kind === "paperback" && (place === "front" || place === "back" || place === "spine" || place === "wrap")) this.placePicture(img, place);
    img.setCoords();
    this.canvas.setActiveObject(img);
    this.pictureChanged();
    this.changed();
    return img;
  }

  // ---- drawing for export ------------------------------------------------------------

  /** The design drawn at this pixel width, without guides, border drawn when asked. */
  render(width: number, border = false): HTMLCanvasElement {
    const active = this.canvas.getActiveObject();
    if (active) this.canvas.discardActiveObject();
    // Drawn near the size, then onto a canvas of exactly the size: the view's own size is
    // rounded to whole screen pixels.
    const height = Math.round((width * this.size.h) / this.size.w);
    // What is only there while designing stays out: the guides, the photo placeholder and the
    // marks of pictures that did not load.
    const drawn = this.canvas.toCanvasElement(width / this.canvas.getWidth(), { filter: (o) => !o.excludeFromExport && !isMissing(o) });
    const c = document.createElement("canvas");
    c.width = width;
    c.height = height;
    c.getContext("2d")!.drawImage(drawn, 0, 0, width, height);
    drawn.width = drawn.height = 0;
    if (border) {
      const ctx = c.getContext("2d")!;
      ctx.strokeStyle = "#8c8c8c";
      ctx.lineWidth = 4;
      ctx.strokeRect(2, 2, c.width - 4, c.height - 4);
    }
    if (active) this.canvas.setActiveObject(active);
    return c;
  }

  /** Applies an effect record to the selected decorated text. */
  setFx(o: FabricObject, fx: Fx): void {
    if (o instanceof FxText) {
      o.setFx(mergeFx(fx));
      (o as Obj).autoColor = false;
      this.canvas.requestRenderAll();
      this.changed();
    }
  }

  dispose(): void {
    void this.canvas.dispose();
  }
}
