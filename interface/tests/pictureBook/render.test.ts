// The page renderer at a low resolution with bleed: canvas size, where pictures land (into the
// bleed on the outer side only), fits, and the text layout and its drawing.
import { describe, expect, it } from "vitest";
import { createRenderer, pageGeometry, placeImage, NO_CANVAS, PICTURE_UNREADABLE } from "../../src/features/pictureBook/render/render";
import { newDocument, newPage } from "../../src/features/pictureBook/document/normalise";
import type { Page, Picture } from "../../src/features/pictureBook/document/types";
import { RasterCanvas, solidPicture } from "./raster";

const DPI = 40; // 8.5 in → 340 px; bleed round(0.125 × 40) = 5 px
const format = newDocument().format;

function renderer(pictures: Record<string, { width: number; height: number; colour: string }> = {}) {
  const reads: string[] = [];
  const r = createRenderer<RasterCanvas>({
    format,
    createCanvas: (w, h) => new RasterCanvas(w, h),
    loadPicture: async (path) => {
      reads.push(path);
      const p = pictures[path];
      if (!p) throw new Error("no such file");
      return p;
    },
  });
  return { r, reads };
}

const picture = (frame: Picture["frame"], fit: Picture["fit"] = "fill", path = "red.png"): Picture => ({ path, fit, frame, naturalW: 100, naturalH: 100 });
const pageWith = (image: Picture | null, extra: Partial<Page> = {}): Page => ({ ...newPage("full", "s"), bgColor: "#ffffff", image, textBoxes: [], ...extra });
const RED = { "red.png": solidPicture(100, 100, "red") };

describe("canvas and bleed", () => {
  it.each([
    [0, false, 340, 340, 0, 0],
    [0, true, 345, 350, 0, 5],
    [1, true, 345, 350, 5, 5],
  ])("page %i (bleed %s) is %i × %i with the trim at %i, %i", (index, bleed, w, h, ox, oy) => {
    const g = pageGeometry(format, DPI, bleed, index);
    expect([g.width, g.height, g.offsetX, g.offsetY]).toEqual([w, h, ox, oy]);
  });

  it("a fill picture touching the outer edge runs into the bleed there, and into top and bottom", async () => {
    const { r } = renderer(RED);
    // Right half, lower half: on page 0 the right side is the outer one.
    const c = await r.render(pageWith(picture({ x: 50, y: 50, w: 50, h: 50 })), { dpi: DPI, bleed: true, pageIndex: 0 });
    expect([c.width, c.height]).toEqual([345, 350]);
    expect(c.at(344, 349)).toBe("red"); // the bleed corner
    expect(c.at(170, 175)).toBe("red"); // the frame's corner: 170 px in, 5 + 170 down
    expect(c.at(169, 200)).toBe("#ffffff");
    expect(c.at(200, 174)).toBe("#ffffff");
    expect(c.at(0, 0)).toBe("#ffffff"); // the page colour reaches the bleed too
  });

  it("on the spine side a fill picture stops at the trim", async () => {
    const { r } = renderer(RED);
    // Left half on page 0 (spine on the left) and on page 1 (outer side on the left).
    const spine = await r.render(pageWith(picture({ x: 0, y: 10, w: 50, h: 50 })), { dpi: DPI, bleed: true, pageIndex: 0 });
    const outer = await r.render(pageWith(picture({ x: 0, y: 10, w: 50, h: 50 })), { dpi: DPI, bleed: true, pageIndex: 1 });
    // Page 0 has no bleed on the left: the canvas starts at the trim, the picture at x = 0 and ends at 170.
    expect([spine.at(0, 100), spine.at(169, 100), spine.at(170, 100)]).toEqual(["red", "red", "#ffffff"]);
    // Page 1's trim starts at x = 5; the picture runs 5 px into the bleed and ends at 5 + 170.
    expect([outer.at(0, 100), outer.at(174, 100), outer.at(175, 100)]).toEqual(["red", "red", "#ffffff"]);
    // It does not touch the top: no bleed there.
    expect([outer.at(10, 5 + 34), outer.at(10, 5 + 33)]).toEqual(["red", "#ffffff"]);
    const right = await r.render(pageWith(picture({ x: 50, y: 0, w: 50, h: 50 })), { dpi: DPI, bleed: true, pageIndex: 1 });
    expect([right.at(344, 100), right.at(200, 0)]).toEqual(["red", "red"]); // ends at the trim (the canvas edge); runs up into the top bleed
  });

  it("a fit picture touching an edge stays in its frame, and a hidden picture is not drawn", async () => {
    const { r, reads } = renderer({ ...RED, "wide.png": solidPicture(200, 100, "blue") });
    const c = await r.render(
      pageWith(picture({ x: 0, y: 0, w: 100, h: 100 }, "fit", "wide.png"), { extraImages: [picture({ x: 0, y: 0, w: 0, h: 10 })] }),
      { dpi: DPI, bleed: true, pageIndex: 0 },
    );
    // 340 × 340 frame, 2:1 picture: 340 × 170, centred: rows 5 + 85 .. 5 + 255.
    expect([c.at(344, 100), c.at(100, 89), c.at(100, 90), c.at(100, 259), c.at(100, 260)]).toEqual(["#ffffff", "#ffffff", "blue", "blue", "#ffffff"]);
    expect(reads).toEqual(["wide.png"]);
  });

  it.each([
    ["fill", 200, 100],
    ["fit", 100, 50],
    ["stretch", 100, 100],
    ["center", 40, 20],
  ] as const)("%s places a 300 × 150 picture in a 100 px square as %i × %i", (fit, w, h) => {
    const at = placeImage(fit, 300, 150, { x: 0, y: 0, w: 100, h: 100 }, DPI);
    expect([at.w, at.h, at.x, at.y]).toEqual([w, h, (100 - w) / 2, (100 - h) / 2]);
  });

  it("reads each picture once per renderer and names a failure plainly", async () => {
    const { r, reads } = renderer(RED);
    const page = pageWith(picture({ x: 0, y: 0, w: 50, h: 50 }));
    await r.render(page, { dpi: DPI });
    await r.render(page, { dpi: DPI, bleed: true });
    expect(reads).toEqual(["red.png"]);
    await expect(r.render(pageWith(picture({ x: 0, y: 0, w: 50, h: 50 }, "fill", "gone.png")), { dpi: DPI })).rejects.toThrow(PICTURE_UNREADABLE);
    const broken = createRenderer({ format, createCanvas: () => ({ width: 1, height: 1, getContext: () => null }), loadPicture: async () => solidPicture(1, 1, "x") });
    await expect(broken.render(pageWith(null), { dpi: DPI })).rejects.toThrow(NO_CANVAS);
  });

  it("textOnly draws no page colour and no pictures; textless draws no text", async () => {
    const { r, reads } = renderer(RED);
    const page = pageWith(picture({ x: 0, y: 0, w: 100, h: 100 }), { textBoxes: [{ ...newPage("full", "s").textBoxes[0], text: "Hi" }] });
    const t = await r.render(page, { dpi: DPI, textOnly: true });
    expect(t.at(10, 10)).toBe("");
    expect(t.texts.length).toBeGreaterThan(0);
    expect(reads).toEqual([]);
    const n = await r.render(page, { dpi: DPI, textless: true });
    expect(n.texts).toEqual([]);
  });
});

describe("text", () => {
  const box = (over: Partial<Page["textBoxes"][0]>) => ({ ...newPage("full", "s").textBoxes[0], id: "b", frame: { x: 10, y: 10, w: 80, h: 20 }, fontSize: 18, color: "#1f1f1f", backing: "none" as const, ...over });

  it("an outlined box strokes every word first, black round joins 0.12 of the font size for light text, at the laid-out baseline", async () => {
    const { r } = renderer();
    const c = await r.render(pageWith(null, { bgColor: "#336699", textBoxes: [box({ text: "Hi", color: "#ffffff", backing: "outline" })] }), { dpi: DPI, bleed: true, pageIndex: 1 });
    // 18 pt at 40 dpi = 10 px, line 13 px; box 34..306 × 34..102; "Hi" is 10 px wide, centred.
    expect(c.texts.map((t) => [t.kind, t.text, t.x, t.y, t.style, t.lineWidth, t.lineJoin])).toEqual([
      ["stroke", "Hi", 5 + 165, 5 + 70, "#000000", 1.2, "round"],
      ["fill", "Hi", 5 + 165, 5 + 70, "#ffffff", 1.2, "round"],
    ]);
    const dark = await r.render(pageWith(null, { textBoxes: [box({ text: "Hi", color: "#1f1f1f", backing: "outline" })] }), { dpi: DPI });
    expect(dark.texts[0].style).toBe("#ffffff");
  });

  it.each([
    ["white words on a white page with no picture", "#ffffff", "#ffffff", null, "#1f1f1f"],
    ["white words on a cream page", "#ffffff", "#fffaf0", null, "#1f1f1f"],
    ["black words on a black page", "#000000", "#000000", null, "#ffffff"],
    ["white words over a picture", "#ffffff", "#ffffff", { x: 0, y: 0, w: 100, h: 100 }, "#ffffff"],
    ["white words beside a picture that is not under them", "#ffffff", "#ffffff", { x: 0, y: 50, w: 100, h: 50 }, "#1f1f1f"],
    ["white words with the picture hidden", "#ffffff", "#ffffff", { x: 0, y: 0, w: 0, h: 0 }, "#1f1f1f"],
    ["dark words on a white page", "#1f1f1f", "#ffffff", null, "#1f1f1f"],
    ["white words on a blue page", "#ffffff", "#336699", null, "#ffffff"],
  ] as const)("%s are drawn in a colour that shows", async (_, color, bgColor, frame, drawn) => {
    const { r } = renderer(RED);
    const b = box({ text: "Hi", color, backing: "outline", spans: [{ start: 0, end: 1, bold: true, color }] });
    const page = pageWith(frame ? picture(frame) : null, { bgColor, textBoxes: [b] });
    const c = await r.render(page, { dpi: DPI });
    expect(c.texts.filter((t) => t.kind === "fill").map((t) => t.style)).toEqual([drawn, drawn]);
    // The stored colour stays as the author set it.
    expect(page.textBoxes[0].color).toBe(color);
  });

  it.each([
    ["light", "rgba(255,255,255,0.78)"],
    ["dark", "rgba(0,0,0,0.55)"],
  ] as const)("a %s backing fills the box with a rounded rectangle", async (backing, style) => {
    const { r } = renderer();
    const c = await r.render(pageWith(null, { textBoxes: [box({ text: "Hi", backing })] }), { dpi: DPI });
    expect(c.fills).toHaveLength(1);
    expect(c.fills[0].style).toBe(style);
    expect(c.fills[0].path[0]).toBe(`M${34 + 3.6},34`); // radius 1.5 paddings of 2.4 px
  });

  it("a shadow backing shadows the words by the font size", async () => {
    const { r } = renderer();
    const c = await r.render(pageWith(null, { textBoxes: [box({ text: "Hi", backing: "shadow" })] }), { dpi: DPI });
    expect(c.texts[0].shadowColor).toBe("rgba(0,0,0,0.75)");
    expect(c.texts[0].shadowBlur).toBeCloseTo(1.8, 9);
  });

  it("wraps at spaces, aligns, keeps an empty last line, and numbers words and sentences through the page", () => {
    const { r } = renderer();
    const page = pageWith(null, {
      textBoxes: [
        box({ id: "second", text: "Bye now.", frame: { x: 10, y: 60, w: 80, h: 20 }, align: "left", valign: "top" }),
        box({ id: "first", text: "One two three. Four\n", frame: { x: 10, y: 10, w: 12, h: 30 }, align: "right" }),
      ],
    });
    const laid = r.layoutText(page, DPI);
    expect(laid.map((b) => b.box.id)).toEqual(["first", "second"]);
    // Box 40.8 px wide less 2 × 2.4 padding = 36 px: "One two" (35 px) fits, "three. Four" (55 px) does not.
    expect(laid[0].lines.map((l) => l.words.map((w) => w.text).join(" "))).toEqual(["One two", "three.", "Four", ""]);
    expect(laid[0].lines[0].x + laid[0].lines[0].width).toBeCloseTo(34 + 40.8 - 2.4, 6);
    expect(laid[0].lines.flatMap((l) => l.words.map((w) => [w.index, w.sentence]))).toEqual([[0, 0], [1, 0], [2, 0], [3, 1]]);
    expect(laid[1].lines[0].words.map((w) => [w.index, w.sentence])).toEqual([[4, 2], [5, 2]]);
    expect(laid[1].lines[0]).toMatchObject({ x: 34 + 2.4, top: 0.6 * 340 + 2.4 });
  });

  it("a reveal draws only the sentences before it; a reveal function tints words", async () => {
    const { r } = renderer();
    const page = pageWith(null, { textBoxes: [box({ text: "One. Two." })] });
    const c = await r.render(page, { dpi: DPI, reveal: 1 });
    expect(c.texts.map((t) => t.text)).toEqual(["One."]);
    const f = await r.render(page, { dpi: DPI, reveal: (w) => ({ opacity: 1, scale: 1, lift: 0, tint: w.sentence === 1 ? 1 : 0 }) });
    expect(f.texts.map((t) => t.style)).toEqual(["#1f1f1f", "rgb(250, 204, 21)"]);
  });

  it("styled spans are measured and drawn piece by piece", async () => {
    const { r } = renderer();
    const c = await r.render(pageWith(null, { textBoxes: [box({ text: "abcd", spans: [{ start: 2, end: 4, bold: true, color: "#ff0000" }] })] }), { dpi: DPI });
    expect(c.texts.map((t) => [t.text, t.font, t.style])).toEqual([
      ["ab", '10px "Lora"', "#1f1f1f"],
      ["cd", 'bold 10px "Lora"', "#ff0000"],
    ]);
    expect(c.texts[1].x - c.texts[0].x).toBe(10);
  });
});
