// Reading pages aloud: a page's clip (lead-in, pieces, pauses, sentence times), the sentence
// heard at a moment, the page reader turning pages and highlighting, and the clip cache keeping
// the clips of the plan being read.
import { describe, expect, it } from "vitest";
import { ClipCache } from "../../src/shared/speech/clipCache";
import { pageClip, sentenceAt } from "../../src/features/pictureBook/narration/pageClip";
import { Cancelled } from "../../src/shared/cancelled";
import { PageReader, VOICES_MISSING, type AudioOut } from "../../src/features/pictureBook/narration/pageReader";
import { narratorChoice, NATURAL_MISSING, NARRATOR_KEY } from "../../src/features/pictureBook/narration/narrator";
import { newPage } from "../../src/features/pictureBook/document/normalise";
import type { Page } from "../../src/features/pictureBook/document/types";
import type { TtsStatus } from "../../src/bridge/commands";
import { until } from "../wait";

const RATE = 1000; // samples a second, so sample counts read as milliseconds
const voice = { engine: "natural", voice: "oak", sampleRate: RATE };
// Each text says one sample per character.
const synth = (asked: string[] = []) => async ({ text }: { text: string }) => {
  asked.push(text);
  return new Uint8Array(2 * text.length);
};
const page = (text: string, over: Partial<Page> = {}): Page => {
  const p = newPage("full", "s");
  return { ...p, textBoxes: [{ ...p.textBoxes[0], text }], ...over };
};

describe("page clip", () => {
  it("leads in 250 ms, pauses 320 ms between sentences and 750 ms after the last, with sentence times", async () => {
    const clip = await pageClip(page("Hi there. Bye!"), voice, new ClipCache(1 << 20, synth()));
    // 250 + 9 + 320 + 4 + 750
    expect(clip.samples.length).toBe(1333);
    expect(clip.seconds).toBeCloseTo(1.333, 9);
    expect(clip.sentences).toEqual([
      { index: 0, start: 0.25, end: 0.259 },
      { index: 1, start: 0.579, end: 0.583 },
    ]);
    expect(sentenceAt(clip, 0.3)).toBe(0);
    expect(sentenceAt(clip, 0.4)).toBe(0); // within the 0.15 s after its end
    expect(sentenceAt(clip, 0.58)).toBe(1);
    expect(sentenceAt(clip, 1.2)).toBeNull();
  });

  it.each([
    ["an empty page", page("   "), 1750],
    ["a page not narrated", page("Hello.", { noNarration: true }), 1750],
  ])("%s is its lead-in and 1500 ms of silence", async (_, p, samples) => {
    const asked: string[] = [];
    const clip = await pageClip(p, voice, new ClipCache(1 << 20, synth(asked)));
    expect(clip.samples.length).toBe(samples);
    expect(asked).toEqual([]);
  });

  it("joins the pieces of a long sentence with 140 ms and fails when cancelled", async () => {
    const long = Array.from({ length: 40 }, (_, i) => `word${i}`).join(" ") + ".";
    const asked: string[] = [];
    const clip = await pageClip(page(long), voice, new ClipCache(1 << 20, synth(asked)));
    expect(asked.length).toBe(3);
    expect(asked.join(" ")).toBe(long);
    expect(clip.samples.length).toBe(250 + long.length - 2 + 2 * 140 + 750);
    await expect(pageClip(page("Hi."), voice, new ClipCache(), () => true)).rejects.toBeInstanceOf(Cancelled);
  });
});

describe("clip cache", () => {
  it("drops the oldest clips past its limit but keeps those of a plan being read", async () => {
    const cache = new ClipCache(10, synth());
    const release = cache.hold([ClipCache.key("natural", "oak", "aaaa")]);
    await cache.get("natural", "oak", "aaaa"); // 8 bytes, held
    await cache.get("natural", "oak", "bb"); // 4 bytes more: past the limit, the held clip stays
    expect(cache.has("natural", "oak", "aaaa")).toBe(true);
    expect(cache.size).toBeLessThanOrEqual(10);
    release();
    await cache.get("natural", "oak", "cccc");
    expect(cache.has("natural", "oak", "aaaa")).toBe(false);
    expect(cache.size).toBeLessThanOrEqual(10);
  });
});

describe("narrator", () => {
  const natural = { id: "natural", label: "Natural sounding", sampleRate: 24000, voices: [{ id: "oak", label: "Oak" }, { id: "elm", label: "Elm" }] };
  it("takes the stored natural voice, else the first, and says when there is none", () => {
    localStorage.setItem(NARRATOR_KEY, "elm");
    expect(narratorChoice({ available: true, engines: [natural] })).toEqual({ engine: "natural", voice: "elm", sampleRate: 24000 });
    localStorage.setItem(NARRATOR_KEY, "gone");
    expect(narratorChoice({ available: true, engines: [natural] })).toMatchObject({ voice: "oak" });
    expect(narratorChoice({ available: true, engines: [{ ...natural, voices: [] }] })).toEqual({ error: NATURAL_MISSING });
    localStorage.removeItem(NARRATOR_KEY);
  });
});

/** An audio output whose clock the test moves. */
class Clock implements AudioOut {
  t = 0;
  running = false;
  started: { when: number; duration: number }[] = [];
  destination = {};
  get currentTime() {
    return this.t;
  }
  suspend = async () => {
    this.running = false;
  };
  resume = async () => {
    this.running = true;
  };
  close = async () => undefined;
  createBuffer(_c: number, length: number, rate: number) {
    return { duration: length / rate, copyToChannel: () => undefined };
  }
  createBufferSource() {
    const src = { buffer: null as { duration: number } | null, connect: () => undefined, start: (when: number) => this.started.push({ when, duration: src.buffer!.duration }) };
    return src;
  }
}

describe("page reader", () => {
  const status: TtsStatus = { available: true, engines: [{ id: "natural", label: "Natural", sampleRate: RATE, voices: [{ id: "oak", label: "Oak" }] }] };

  it("reads from the open page to the end, turning pages and highlighting each sentence", async () => {
    const clock = new Clock();
    const asked: string[] = [];
    const reader = new PageReader({ status: async () => status, audio: () => clock, cache: new ClipCache(1 << 20, synth(asked)) });
    const seen: string[] = [];
    reader.subscribe(() => {
      const s = reader.state;
      const key = `${s.page}:${s.sentence}`;
      if (s.phase === "playing" && s.sentence !== null && seen[seen.length - 1] !== key) seen.push(key);
    });
    const pages = [page("Skipped."), page("One. Two."), page("Three.")];
    const run = reader.start(pages, 1);
    await until(() => clock.started.length === 1, "the first page scheduled");
    // The next page is asked for once the first starts.
    expect(asked).toEqual(["One.", "Two."]);
    const first = clock.started[0];
    const at = (t: number, page: number, sentence: number) => {
      clock.t = t;
      return until(() => reader.state.page === page && reader.state.sentence === sentence, `page ${page}, sentence ${sentence}`);
    };
    await at(first.when + 0.26, 1, 0);
    await at(first.when + 0.6, 1, 1);
    await until(() => clock.started.length === 2, "the next page scheduled");
    expect(clock.started[1].when).toBeCloseTo(first.when + first.duration, 9);
    await at(clock.started[1].when + 0.3, 2, 0);
    clock.t = 1e6;
    await run;
    expect(seen).toEqual(["1:0", "1:1", "2:0"]);
    expect(reader.state.phase).toBe("idle");
    expect(asked).toEqual(["One.", "Two.", "Three."]);
  });

  it("pauses and resumes its output, and once stopped a run changes nothing more", async () => {
    const clock = new Clock();
    let closed = 0;
    clock.close = async () => void closed++;
    const reader = new PageReader({ status: async () => status, audio: () => clock, cache: new ClipCache(1 << 20, synth()) });
    const run = reader.start([page("One."), page("Two.")], 0);
    await until(() => reader.state.phase === "playing", "the reading playing");
    reader.togglePause();
    expect([reader.state.phase, clock.running]).toEqual(["paused", false]);
    reader.togglePause();
    expect([reader.state.phase, clock.running]).toEqual(["playing", true]);
    reader.stop();
    expect(reader.state).toEqual({ phase: "idle", page: null, sentence: null, buffering: false, error: null });
    expect(closed).toBe(1);
    clock.t = 1e6;
    await run;
    expect(reader.state).toEqual({ phase: "idle", page: null, sentence: null, buffering: false, error: null });
    expect(clock.started).toHaveLength(1);
  });

  it("says when the voices are missing", async () => {
    const reader = new PageReader({ status: async () => ({ available: false, engines: [] }), audio: () => new Clock(), cache: new ClipCache() });
    await reader.start([page("Hi.")], 0);
    expect(reader.state).toMatchObject({ phase: "idle", error: VOICES_MISSING });
  });
});
