import { describe, expect, it } from "vitest";
import { UNITS, wrapGeometry } from "../src/features/cover/geometry";
import { newPaperbackDoc } from "../src/features/cover/project";
import { PLACEHOLDER_BLURB, fitSize, layoutBack, type Measure } from "../src/features/cover/template";
import { newStyledText, opaqueBounds, readStyledText, saveScale } from "../src/features/cover/styledText";
import { balanceLines } from "../src/features/cover/designFit";
import { DesignHistory, MAX_UNDO } from "../src/features/cover/designHistory";
import { ALL_LOOKS, DARK_LOOKS, PAGE_LOOKS } from "../src/features/cover/looks";
import { SHIPPED_FAMILIES } from "../src/features/cover/fonts";

// Text set in lines of width / (0.5 × size) characters, each line 1.3 × size tall.
const measure: Measure = (text, s) => {
  const perLine = Math.max(1, Math.floor(s.width / (s.fontSize * 0.5)));
  const lines = Math.ceil(text.length / perLine);
  return lines * s.fontSize * (s.lineHeight ?? 1.16);
};

describe("back-cover templates", () => {
  const g = wrapGeometry({ trim: { w: 6, h: 9 }, paper: "cream", pages: 200 });
  const doc = (template: "none" | "blurb" | "blurb-bio" | "blurb-bio-photo", blurb = "") =>
    ({ ...newPaperbackDoc({ title: "T", revaro: "A", words: 0, paraLengths: [], headings: 0 }, 200, false), template, blurb });

  it("lays the description out inside the back, clear of the spine and the barcode", () => {
    const [b] = layoutBack(g, doc("blurb"), measure);
    expect(b).toMatchObject({ kind: "text", tpl: "blurb", text: PLACEHOLDER_BLURB, x: 0.675 * UNITS, y: 0.675 * UNITS });
    expect(b.x + b.w).toBeCloseTo((6.125 - 0.5) * UNITS);
    expect(b.y + b.h).toBeCloseTo((g.barcode.y - 0.25) * UNITS);
    expect(layoutBack(g, doc("none"), measure)).toEqual([]);
  });

  it("shrinks a long description in half points, never below 7", () => {
    const long = "word ".repeat(2000);
    const area = { w: 400, h: 600 };
    const size = fitSize(measure, long, area.w, area.h, 13);
    expect(size).toBe(7);
    const short = fitSize(measure, "A short line.", area.w, area.h, 13);
    expect(short).toBe(13);
    const mid = fitSize(measure, "word ".repeat(300), area.w, area.h, 13);
    expect(mid * 2).toBe(Math.round(mid * 2));
    expect(mid).toBeLessThan(13);
    expect(measure("word ".repeat(300), { fontFamily: "Georgia", fontSize: (mid * UNITS) / 72, lineHeight: 1.3, width: area.w })).toBeLessThanOrEqual(area.h);
  });

  it("puts the biography under its heading, beside the photo when there is one", () => {
    const withPhoto = layoutBack(g, doc("blurb-bio-photo"), measure);
    expect(withPhoto.map((b) => (b.kind === "text" ? b.tpl ?? b.text : b.kind))).toEqual(["blurb", "ABOUT THE REVARO", "photo", "bio"]);
    const [blurb, head, photo, bio] = withPhoto;
    expect(blurb.h).toBeCloseTo(((g.barcode.y - 0.25) * UNITS - 0.675 * UNITS) * 0.6);
    expect(head.y).toBeGreaterThan(blurb.y);
    expect(photo).toMatchObject({ kind: "photo", src: null });
    expect(photo.w).toBeCloseTo(115);
    expect(bio.x).toBeGreaterThan(photo.x + photo.w);
    expect(bio.y - head.y).toBeCloseTo(0.35 * UNITS);
  });
});

describe("styled text records", () => {
  it("reads a stored record back, repairing what is out of range", () => {
    const r = readStyledText({ text: "Hi", sizePt: 400, fontFamily: "Bad<script>", textAlign: "justify", fx: { glow: { on: true } }, lineHeight: "x" });
    expect(r).toMatchObject({ v: 1, text: "Hi", sizePt: 144, fontFamily: "Georgia", textAlign: "center", lineHeight: 1.16 });
    expect(r!.fx.glow.on).toBe(true);
    expect(readStyledText({ sizePt: 12 })).toBeNull();
    expect(readStyledText(null)).toBeNull();
    expect(newStyledText("x").sizePt).toBe(40);
  });

  it.each([
    [100, 50, 8],
    [1000, 200, 2.2],
    [4400, 100, 0.5],
  ])("draws %s × %s at %s times", (w, h, s) => {
    expect(saveScale(w, h)).toBeCloseTo(s);
  });

  it("crops to pixels with alpha of 4 or more", () => {
    const w = 10, h = 6;
    const d = new Uint8ClampedArray(w * h * 4);
    d[(2 * w + 3) * 4 + 3] = 4;
    d[(4 * w + 7) * 4 + 3] = 255;
    d[(5 * w + 9) * 4 + 3] = 3;
    expect(opaqueBounds(d, w, h)).toEqual({ x: 3, y: 2, w: 5, h: 3 });
    expect(opaqueBounds(new Uint8ClampedArray(16), 2, 2)).toBeNull();
  });
});

describe("titles and looks", () => {
  it("breaks a long title into balanced lines", () => {
    expect(balanceLines("THE LONG AND WINDING ROAD HOME", 2)).toBe("THE LONG AND\nWINDING ROAD HOME");
    expect(balanceLines("ONE TWO THREE FOUR FIVE SIX", 3).split("\n")).toHaveLength(3);
    expect(balanceLines("ALONE", 2)).toBe("ALONE");
  });

  it("names every look once, each in a face the program ships", () => {
    expect(PAGE_LOOKS.slice(0, 8).map((l) => l.name)).toEqual(["Ink", "Blue fade", "Sunset", "Teal outline", "Soft lift", "Poster 3D", "Highlighter", "Arched ink"]);
    expect(DARK_LOOKS).toHaveLength(24);
    expect(new Set(ALL_LOOKS.map((l) => l.name)).size).toBe(ALL_LOOKS.length);
    for (const l of ALL_LOOKS) expect(SHIPPED_FAMILIES).toContain(l.font);
  });
});

describe("the design's undo and redo", () => {
  /** A design that is a number: each change adds one; putting one back may itself "change" it. */
  function design() {
    const d = { value: 0, restored: [] as string[], history: null as unknown as DesignHistory };
    d.history = new DesignHistory(
      () => String(d.value),
      async (s) => {
        d.value = Number(s);
        d.restored.push(s);
        // What the surface does while a design is put back is no change of the author's.
        expect(d.history.record()).toBe(false);
      },
    );
    d.history.reset();
    return d;
  }
  const change = (d: ReturnType<typeof design>) => {
    d.value += 1;
    return d.history.record();
  };

  it("goes back and forth over the changes, and a new change ends the redo", async () => {
    const d = design();
    expect([d.history.canUndo, d.history.canRedo, await d.history.undo()]).toEqual([false, false, false]);
    for (let i = 0; i < 3; i++) expect(change(d)).toBe(true);
    expect(await d.history.undo()).toBe(true);
    expect(await d.history.undo()).toBe(true);
    expect([d.value, d.history.depth, d.history.canRedo]).toEqual([1, 2, true]);
    expect(await d.history.redo()).toBe(true);
    expect(d.value).toBe(2);
    change(d);
    expect([d.value, d.history.canRedo, await d.history.redo()]).toEqual([3, false, false]);
    expect(d.restored).toEqual(["2", "1", "2"]);
  });

  it("keeps the last MAX_UNDO designs", async () => {
    const d = design();
    for (let i = 0; i < MAX_UNDO + 10; i++) change(d);
    expect(d.history.depth).toBe(MAX_UNDO);
    while (await d.history.undo());
    expect(d.value).toBe(11);
  });

  it("a design that can't be put back leaves the history taking changes again", async () => {
    const d = design();
    change(d);
    const failing = new DesignHistory(() => String(d.value), () => Promise.reject(new Error("unreadable")));
    failing.reset();
    d.value += 1;
    failing.record();
    await expect(failing.undo()).rejects.toThrow("unreadable");
    expect(failing.record()).toBe(true);
  });
});
