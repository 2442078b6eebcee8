// Picture-book export: the video's frame, timeline and word timing, the warnings before export,
// the pages made around the story, file names, and the encoder path's order, cancel and close.
import { describe, expect, it } from "vitest";
import { frameCount, frameGeometry, timeline, wordTimes, wordWeight, motionFor, pageAt, ease, wordLook, wordsOf, popRoom, lookedBox, type VideoOptions } from "../../src/features/pictureBook/export/videoPlan";
import { layoutPage } from "../../src/features/pictureBook/render/layout";
import { fixedMeasurer } from "./measure";
import { joinNarration, planKey } from "../../src/features/pictureBook/export/buildPlan";
import { exportWarnings, pictureDpi } from "../../src/features/pictureBook/export/warnings";
import { exportPages, matterFont, printPageCount } from "../../src/features/pictureBook/export/matterPages";
import { readBookMatter } from "../../src/document/bookMatter";
import { proposedName } from "../../src/features/pictureBook/export/kinds";
import { encodeVideo, type EncoderCalls } from "../../src/features/pictureBook/export/encodeVideo";
import { Cancelled } from "../../src/shared/cancelled";
import { kindleEpub, pagePicturesZip, picturePdf } from "../../src/features/pictureBook/export/products";
import { readAlongEpub } from "../../src/features/pictureBook/export/readAlong";
import { buildPlan } from "../../src/features/pictureBook/export/buildPlan";
import { pageClip } from "../../src/features/pictureBook/narration/pageClip";
import { ClipCache } from "../../src/shared/speech/clipCache";
import { statusAfter } from "../../src/features/pictureBook/export/PictureBookExport";
import { toInt16 } from "../../src/features/pictureBook/export/pcm";
import { runningExportCount, stopRunningExports } from "../../src/shared/runningExports";
import { newPage } from "../../src/features/pictureBook/document/normalise";
import type { Format, Page, Picture } from "../../src/features/pictureBook/document/types";
import type { LaidWord } from "../../src/features/pictureBook/render/layout";

const square: Format = { presetId: "8.5x8.5", widthIn: 8.5, heightIn: 8.5 };
const storyPage = (text: string, image: Picture | null = null): Page => {
  const p = newPage("full", "s");
  return { ...p, image, textBoxes: p.textBoxes.map((b) => ({ ...b, text })) };
};
const pic = (frame: Picture["frame"], naturalW = 3000, naturalH = 3000, fit: Picture["fit"] = "fill"): Picture => ({ path: "a.png", fit, frame, naturalW, naturalH });

describe("video plan", () => {
  it("a 10-page book with page flips lasts its pages plus 9 s of turns plus 1.2 s, at 24 frames a second", () => {
    const seconds = [3.2, 4, 2.5, 5, 1.75, 3, 4.4, 2, 3.3, 6];
    const { starts, duration } = timeline(seconds, "flip");
    const sum = seconds.reduce((a, b) => a + b, 0);
    expect(duration).toBeCloseTo(sum + 9 + 1.2, 9);
    expect(frameCount(duration)).toBe(Math.ceil((sum + 10.2) * 24));
    expect(starts[1]).toBeCloseTo(3.2 + 1, 9);
    // A cut has no turns.
    expect(timeline(seconds, "none").duration).toBeCloseTo(sum + 1.2, 9);
  });

  it.each([
    ["wide 720p of a square book", square, "wide", 720, 1280, 720, { x: 280, y: 0, w: 720, h: 720 }],
    ["book shape 1080p of a square book", square, "book", 1080, 1080, 1080, { x: 0, y: 0, w: 1080, h: 1080 }],
    ["book shape of a portrait book keeps even sides", { presetId: "8x10", widthIn: 8, heightIn: 10 }, "book", 720, 576, 720, { x: 0, y: 0, w: 576, h: 720 }],
    ["wide of a landscape book wider than 16:9 is held by the width", { presetId: "x", widthIn: 11, heightIn: 5 }, "wide", 720, 1280, 720, { x: 0, y: 69, w: 1280, h: 582 }],
  ] as const)("%s", (_, format, shape, height, w, h, box) => {
    expect(frameGeometry(format, shape, height)).toEqual({ width: w, height: h, box });
  });

  it("words share their sentence's narration by length, with more for a comma and a sentence's end", () => {
    expect([wordWeight("cat"), wordWeight("cat,"), wordWeight("cat."), wordWeight("cat!”")]).toEqual([3, 7, 9, 10]);
    const word = (index: number, text: string, sentence = 0) => ({ index, text, sentence, x: 0, width: 0, pieces: [] }) as LaidWord;
    const words = [word(0, "The"), word(1, "fox,"), word(2, "ran."), word(3, "Unread", 1)];
    const times = wordTimes(words, [{ index: 0, start: 1, end: 3 }]);
    // Weights 3, 7 and 9 over two seconds.
    expect(times.get(0)).toEqual({ start: 1, end: 1 + (2 * 3) / 19, sentence: 0 });
    expect(times.get(2)!.end).toBeCloseTo(3, 9);
    expect(times.has(3)).toBe(false);
  });

  it("motion cycles by page, turns run a second past a page's end, and words pop while read", () => {
    expect([0, 1, 2, 3, 4].map((i) => motionFor("auto", i))).toEqual(["zoomIn", "panRight", "zoomOut", "panLeft", "zoomIn"]);
    expect(pageAt([0, 4], [3, 2], "flip", 3.5)).toEqual({ page: 0, local: 3.5, turn: 0.5 });
    expect(pageAt([0, 4], [3, 2], "flip", 4.2).page).toBe(1);
    expect(pageAt([0, 3], [3, 2], "none", 2.9).turn).toBe(0);
    expect([ease(0), ease(0.25), ease(0.5), ease(0.75), ease(1)]).toEqual([0, 0.125, 0.5, 0.875, 1]);
    const t = { start: 1, end: 1.5, sentence: 0 };
    expect(wordLook("words", t, 1, 0.9, 20).opacity).toBe(0);
    const mid = wordLook("words", t, 1, 1.15, 20);
    expect(mid.opacity).toBe(1);
    expect(mid.scale).toBeCloseTo(1.32, 9);
    expect(mid.lift).toBeCloseTo(3.2, 9);
    expect(mid.tint).toBe(1);
    expect(wordLook("words", t, 1, 1.5 + 0.35, 20).tint).toBeCloseTo(0, 9);
    expect(wordLook("sentences", t, 0.5, 0.5 + 0.175, 20).opacity).toBeCloseTo(0.5, 9);
  });

  it.each([
    ["quick short words on several lines", "A cat ran up a big old tree. It sat. The sun set on it and on me too.", 0.6],
    ["one long word between short ones", "I saw extraordinarily tall hats.", 2],
  ])("a word popping as it is read never overlaps another word: %s", (_, text, seconds) => {
    const page = { ...newPage("full", "s"), textBoxes: [{ ...newPage("full", "s").textBoxes[0], text, frame: { x: 10, y: 10, w: 40, h: 40 }, fontSize: 24 }] };
    const [lb] = layoutPage(fixedMeasurer(), page, square, 100);
    expect(lb.lines.length).toBeGreaterThan(1);
    const times = wordTimes(wordsOf([lb]), [{ index: 0, start: 0, end: seconds }, { index: 1, start: seconds, end: 2 * seconds }, { index: 2, start: 2 * seconds, end: 3 * seconds }]);
    const room = popRoom(lb);
    const placed = lb.lines.flatMap((line) => line.words.map((word) => ({ line, word })));
    const apart = (a: { x: number; y: number; w: number; h: number }, b: typeof a) => a.x + a.w <= b.x + 1e-9 || b.x + b.w <= a.x + 1e-9 || a.y + a.h <= b.y + 1e-9 || b.y + b.h <= a.y + 1e-9;
    let popped = 0;
    for (let t = 0; t <= 3 * seconds + 0.5; t += 1 / 96) {
      const boxes = placed.map(({ line, word }) => {
        const look = wordLook("words", times.get(word.index), undefined, t, lb.fontPx, room.get(word.index));
        if (look.scale > 1.01) popped++;
        return lookedBox(lb, line, word, look);
      });
      for (let i = 0; i < boxes.length; i++) for (let j = i + 1; j < boxes.length; j++) expect(apart(boxes[i], boxes[j]), `words ${i} and ${j} at ${t.toFixed(3)} s`).toBe(true);
    }
    // The words still pop.
    expect(popped).toBeGreaterThan(0);
  });

  it("the narration is joined on the same timeline, and the plan's key follows its choices", () => {
    const clip = (seconds: number, v: number) => ({ samples: new Float32Array(seconds * 10).fill(v), seconds, sentences: [] });
    const joined = joinNarration([clip(1, 0.5), clip(2, 0.25)], 10, true);
    expect(joined.length).toBe(10 + 10 + 20 + 12);
    expect([joined[9], joined[10], joined[19], joined[20], joined[39], joined[40]]).toEqual([0.5, 0, 0, 0.25, 0.25, 0]);
    expect(joinNarration([clip(1, 0.5), clip(2, 0.25)], 10, false).length).toBe(10 + 20 + 12);
    const o: VideoOptions = { shape: "book", height: 1080, motion: "auto", transition: "flip", captions: "words" };
    const k = (over: Partial<VideoOptions> = {}, pageCount = 12) => planKey({ engine: "natural", voice: "anna", options: { ...o, ...over }, pageCount, matterText: "Title" });
    expect(k()).toBe(k());
    expect(new Set([k(), k({ height: 720 }), k({ captions: "sentences" }), k({}, 13)]).size).toBe(4);
  });
});

describe("before export", () => {
  it("a 23-page print export warns about the minimum and the odd count; the even-pages option adds a blank page", () => {
    const story = Array.from({ length: 23 }, (_, i) => storyPage(`Page ${i + 1} words.`));
    const warnings = exportWarnings(story, square, "print");
    expect(warnings).toEqual(["Only 23 pages — Amazon KDP needs at least 24.", "An odd number of pages — printed books need an even number."]);
    const even = exportPages(story, { title: "T" }, "print", true);
    expect(even).toHaveLength(24);
    expect(even[23]).toMatchObject({ isMatter: true, noNarration: true, textBoxes: [], image: null });
    expect(exportWarnings(even, square, "print")).toEqual([]);
    expect(exportPages(story, { title: "T" }, "pdf", true)).toHaveLength(23);
  });

  it("soft pictures, blank pages, pictures short of the edge and a book with nothing to read", () => {
    const soft = storyPage("A.", pic({ x: 0, y: 0, w: 100, h: 100 }, 800, 800));
    const blank = { ...storyPage(""), textBoxes: [] };
    // 0.2 inch in from the top: inside the 0.375 inch margin, short of the edge.
    const short = storyPage("B.", pic({ x: 0, y: (0.2 / 8.5) * 100, w: 100, h: 50 }));
    const pages = [soft, blank, short, { ...blank, id: "b2" }];
    expect(exportWarnings(pages, square, "pdf")).toEqual(["Page 1: the picture is quite small for this page (about 94 dpi) and may print soft.", "Pages 2, 4 are blank."]);
    expect(exportWarnings(pages, square, "print")).toContain(
      'Page 3: a picture stops short of the page edge but inside Amazon\'s 0.375 inch margin, which Amazon rejects. Use "Fit to margin" or "Full bleed" on it.',
    );
    expect(exportWarnings([blank], square, "video")).toContain("There are no words to read aloud yet.");
    expect(pictureDpi({ ...pic({ x: 0, y: 0, w: 50, h: 100 }, 1000, 3000), fit: "stretch" }, square)).toBeCloseTo(1000 / 4.25, 9);
    expect(pictureDpi({ ...pic({ x: 0, y: 0, w: 100, h: 100 }), fit: "center" }, square)).toBe(300);
  });

  it("names story pages as the strip numbers them, not as they print, and matter pages by what they are", () => {
    const story = Array.from({ length: 8 }, (_, i) => storyPage(`Page ${i + 1} words.`));
    story[2] = storyPage("C.", pic({ x: 0, y: 0, w: 100, h: 100 }, 800, 800));
    story[4] = story[5] = { ...storyPage(""), textBoxes: [] };
    story[6] = storyPage("G.", pic({ x: 0, y: (0.2 / 8.5) * 100, w: 100, h: 50 }));
    const matter = { title: "T", titlePicture: { path: "manuscript/t.png", naturalW: 300, naturalH: 300 }, dedication: "For Ada", titlePageOn: true };
    const pages = exportPages(story, matter, "print", false);
    expect(pages.slice(0, 2).map((p) => p.isMatter)).toEqual([true, true]);
    expect(exportWarnings(pages, square, "print")).toEqual([
      "The title page: the picture is quite small for this page (about 104 dpi) and may print soft.",
      "Page 3: the picture is quite small for this page (about 94 dpi) and may print soft.",
      "Pages 5, 6 are blank.",
      "Only 10 pages — Amazon KDP needs at least 24.",
      'Page 7: a picture stops short of the page edge but inside Amazon\'s 0.375 inch margin, which Amazon rejects. Use "Fit to margin" or "Full bleed" on it.',
    ]);
  });

  it("matter pages: fresh, white, in the story's font, and the video leaves out copyright and other books", () => {
    const story = [storyPage(""), { ...storyPage("Once."), textBoxes: storyPage("Once.").textBoxes.map((b) => ({ ...b, fontFamily: "Pacifico" })) }];
    expect(matterFont(story)).toBe("Pacifico");
    expect(matterFont([storyPage("")])).toBe("Lora");
    const m = { title: "Moon Fox", subtitle: "A tale", author: "Ada", illustrator: "Bo", titlePageOn: true, copyright: "© 2026 Ada", dedication: "For Cy", about: { heading: "About the Author", text: "Ada writes." }, otherBooks: { heading: "Also by Ada", titles: ["Sun Fox"] } };
    const pdf = exportPages(story, m, "pdf", false);
    expect(pdf.map((p) => p.textBoxes[0]?.text ?? "")).toEqual(["Moon Fox", "© 2026 Ada", "For Cy", "", "Once.", "About the Author", "Also by Ada"]);
    expect(pdf[0]).toMatchObject({ layout: "text", bgColor: "#ffffff", isMatter: true });
    expect(pdf[0].textBoxes.map((b) => [b.text, b.frame, b.fontSize, b.bold, b.fontFamily])).toEqual([
      ["Moon Fox", { x: 8, y: 24, w: 84, h: 26 }, 40, true, "Pacifico"],
      ["A tale", { x: 10, y: 51, w: 80, h: 8 }, 18, false, "Pacifico"],
      ["Written by Ada\nIllustrated by Bo", { x: 10, y: 66, w: 80, h: 14 }, 16, false, "Pacifico"],
    ]);
    expect(pdf[1].noNarration).toBe(true);
    expect(pdf[2].noNarration).toBeUndefined();
    expect(exportPages(story, m, "video", false).map((p) => p.textBoxes[0]?.text ?? "")).toEqual(["Moon Fox", "For Cy", "", "Once.", "About the Author"]);
    expect(new Set(pdf.map((p) => p.id)).size).toBe(pdf.length);
  });

  it.each([
    // [story pages, matter pages switched on, pages the print export makes]
    [25, [], 28], // none on: the title page and copyright, as the step before export switches them on
    [25, ["titlePage"], 26],
    [25, ["titlePage", "copyright", "dedication"], 28],
    [25, ["titlePage", "copyright", "dedication", "aboutRevaro", "otherBooks"], 30],
    [10, ["titlePage"], 12],
  ] as const)("a book of %i story pages with %j counts the print export's %i pages", (n, on, pages) => {
    const story = Array.from({ length: n }, (_, i) => storyPage(`Page ${i + 1}.`));
    const m = readBookMatter(null);
    for (const k of on) m.enabled[k] = true;
    expect(printPageCount(story, m)).toBe(pages);
  });

  it.each([
    ["Moon: the *Fox*?", "print", "Moon_ the _Fox__ (print).pdf"],
    ["  ", "video", "Picture book.mp4"],
    ["a/b\\c|d", "ebook", "a_b_c_d (read-along).epub"],
    ["Fox", "kindle", "Fox (Kindle).epub"],
    ["Fox", "images", "Fox.zip"],
  ] as const)("the file proposed for %j as %s is %j", (title, kind, name) => {
    expect(proposedName(title, kind)).toBe(name);
  });
});

describe("encoder path", () => {
  function encoder(failFrame = -1) {
    const log: string[] = [];
    const pending: (() => void)[] = [];
    let inFlight = 0;
    let most = 0;
    const calls: EncoderCalls = {
      audio: async (s, rate) => void log.push(`audio ${s.length}@${rate}`),
      start: async (path, fps) => void log.push(`start ${path} ${fps}`),
      frame: (jpeg) => {
        log.push(`frame ${jpeg[0]}`);
        inFlight++;
        most = Math.max(most, inFlight);
        return new Promise((resolve, reject) => {
          const n = jpeg[0];
          pending.push(() => {
            inFlight--;
            if (n === failFrame) reject(new Error("encoder gone"));
            else resolve(null);
          });
        });
      },
      finish: async () => void log.push("finish"),
      cancel: async () => void log.push("cancel"),
    };
    // Frames finish a moment later, one by one.
    const pump = setInterval(() => pending.shift()?.(), 1);
    return { log, calls, most: () => most, stop: () => clearInterval(pump) };
  }
  const job = (duration: number, over: Partial<Parameters<typeof encodeVideo>[0]> = {}) => {
    const drawn: number[] = [];
    return {
      drawn,
      job: {
        duration,
        rate: 24000,
        samples: new Float32Array(10),
        drawJpeg: async (t: number) => {
          drawn.push(t);
          return new Uint8Array([drawn.length - 1]);
        },
        cancelled: () => false,
        progress: () => undefined,
        ...over,
      },
    };
  };

  it.each([1, 2, 3])("sends the narration, then every frame in order with at most one in flight, then finishes (%i drawn at once)", async (ahead) => {
    const e = encoder();
    let drawing = 0;
    let mostDrawing = 0;
    const times: number[] = [];
    // Drawers that finish out of order (a later frame may be ready first).
    const { job: j } = job(0.5, {
      drawAhead: ahead,
      drawJpeg: async (t: number) => {
        const n = times.push(t) - 1;
        drawing++;
        mostDrawing = Math.max(mostDrawing, drawing);
        await new Promise((r) => setTimeout(r, n % 2 ? 0 : 3));
        drawing--;
        return new Uint8Array([n]);
      },
    });
    await encodeVideo(j, "/out/Fox.mp4", e.calls);
    e.stop();
    expect(e.log).toEqual(["audio 10@24000", "start /out/Fox.mp4 24", ...Array.from({ length: 12 }, (_, i) => `frame ${i}`), "finish"]);
    expect(e.most()).toBe(1);
    expect(mostDrawing).toBeLessThanOrEqual(ahead);
    expect(times[11]).toBeCloseTo(11 / 24, 9);
    expect(times[0]).toBe(0);
  });

  it.each([
    ["a stop during encoding", "stop"],
    ["a failed frame", "fail"],
    ["closing the window", "close"],
  ] as const)("%s cancels the encoder and says why", async (_, how) => {
    const e = encoder(how === "fail" ? 3 : -1);
    let stop = false;
    const { job: j } = job(2, { cancelled: () => stop });
    const run = encodeVideo(j, "/out/Fox.mp4", e.calls);
    while (e.log.filter((l) => l.startsWith("frame")).length < 5 && how !== "fail") await new Promise((r) => setTimeout(r, 1));
    if (how === "stop") stop = true;
    if (how === "close") {
      expect(runningExportCount()).toBe(1);
      await stopRunningExports();
    }
    await expect(run).rejects.toThrow(how === "fail" ? "encoder gone" : Cancelled);
    e.stop();
    expect(e.log.at(-1)).toBe("cancel");
    expect(e.log).not.toContain("finish");
    expect(runningExportCount()).toBe(0);
  });

  it("narration goes to the encoder as 16-bit samples, clipped", () => {
    expect([...toInt16(new Float32Array([0, 1, -1, 2, -0.5]))]).toEqual([0, 32767, -32768, 32767, -16384]);
  });
});

describe("stopping an export", () => {
  const pages = [storyPage("One.")];
  const stopped = () => true;
  const unused = () => Promise.reject(new Error("not reached"));
  const meta = { title: "T", author: "A", uuid: "u", modified: new Date(0) };
  const voice = { engine: "natural", voice: "oak", sampleRate: 24000 };
  it.each([
    ["page pictures", () => pagePicturesZip(pages, unused, 150, undefined, stopped)],
    ["the PDF", () => picturePdf(pages, unused, { title: "T", dpi: 150, bleed: true }, undefined, stopped)],
    ["the Kindle eBook", () => kindleEpub(pages, unused, meta, undefined, stopped)],
    ["the read-along ebook", () => readAlongEpub({ format: square, pages, clips: [], rate: 24000, rasterise: unused, mp3: unused, fonts: async () => [], meta, cancelled: stopped })],
    ["the video's pages", () => buildPlan({ format: square, pages, clips: [], rate: 24000, options: { shape: "book", height: 720, motion: "auto", transition: "flip", captions: "words" }, renderer: null as never, createCanvas: null as never, cancelled: stopped })],
    ["a page's narration", () => pageClip(pages[0], voice, new ClipCache(), stopped)],
  ])("%s ends with the one stop error", async (_, run) => {
    await expect(run()).rejects.toBeInstanceOf(Cancelled);
  });

  it.each([
    ["a stop", new Cancelled(), { kind: "idle" }],
    ["a failure that happens to read the same", new Error("Cancelled."), { kind: "failed", error: "Cancelled." }],
    ["a back-end failure", "The disk is full.", { kind: "failed", error: "The disk is full." }],
  ])("after %s the dialog shows nothing or the reason", (_, e, status) => {
    expect(statusAfter(e)).toEqual(status);
  });
});
