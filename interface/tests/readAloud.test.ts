// Read aloud: the plan of speech and pauses from the editor's document, and the clip cache that
// keeps clips in flight while staying within its byte bound.
import { describe, expect, it } from "vitest";
import type { DocNode } from "../src/bridge/commands";
import { schemaFor } from "../src/document/schema";
import { chunks, readAloudPlan, sentences } from "../src/document/readAloudPlan";
import { ClipCache } from "../src/shared/speech/clipCache";
import { pcmToFloat, silenceSamples } from "../src/shared/speech/pcm";

const schema = schemaFor("fiction");
const text = (t: string, marks?: DocNode["marks"]): DocNode => ({ type: "text", text: t, ...(marks ? { marks } : {}) });
const para = (...runs: DocNode[]): DocNode => ({ type: "paragraph", content: runs });
const docOf = (...content: DocNode[]) => schema.nodeFromJSON({ type: "doc", content });
const sceneBreak: DocNode = { type: "sceneBreak", attrs: { sceneId: "s2", auto: true } };

describe("sentences and chunks", () => {
  it.each([
    ["Hi there. How are you? Fine!", ["Hi there.", "How are you?", "Fine!"]],
    ["\u201cStop!\u201d she said. Then\u2026 nothing", ["\u201cStop!\u201d", "she said.", "Then\u2026", "nothing"]],
    ["It cost 3.5 pounds. Done", ["It cost 3.5 pounds.", "Done"]],
    ["Wait... (really?) yes", ["Wait...", "(really?)", "yes"]],
  ])("%s", (t, want) => {
    expect(sentences(t)).toEqual(want);
  });

  it("packs up to 130 characters and keeps a long sentence whole", () => {
    const s50 = "x".repeat(49) + ".";
    expect(chunks([s50, s50, s50]).map((c) => c.length)).toEqual([101, 50]);
    const long = "y".repeat(399) + ".";
    expect(chunks([long])).toEqual([long]);
  });
});

describe("readAloudPlan", () => {
  it("pauses after each block and longer at a scene break; deletions and code are silent", () => {
    const doc = docOf(
      para(text("First one. "), text("struck out ", [{ type: "suggestionDelete" }]), text("  kept.")),
      sceneBreak,
      { type: "heading", attrs: { level: 2 }, content: [text("A heading")] },
      para(text("   ")),
      para(text("Last.")),
    );
    expect(readAloudPlan(doc, 0, 0)).toEqual([
      { kind: "speech", text: "First one. kept." },
      { kind: "silence", ms: 450 },
      { kind: "silence", ms: 1300 },
      { kind: "speech", text: "A heading" },
      { kind: "silence", ms: 800 },
      { kind: "speech", text: "Last." },
      { kind: "silence", ms: 450 },
    ]);
  });

  it("reads only the selection inside one paragraph", () => {
    const doc = docOf(para(text("Alpha beta gamma.")), para(text("Other.")));
    // Inside the first paragraph: positions 1 + offset.
    expect(readAloudPlan(doc, 1 + 6, 1 + 10)).toEqual([
      { kind: "speech", text: "beta" },
      { kind: "silence", ms: 450 },
    ]);
  });
});

describe("ClipCache", () => {
  const pcm = (n: number) => new Uint8Array(n);

  it("asks once per key, forgets failures and drops the oldest settled clips past its bound", async () => {
    const asked: string[] = [];
    let failNext = false;
    const cache = new ClipCache(250, async ({ text }) => {
      asked.push(text);
      if (failNext) {
        failNext = false;
        throw "Couldn't read that aloud: no";
      }
      return pcm(100);
    });
    await cache.get("natural", "oak", "a");
    await cache.get("natural", "oak", "a");
    expect(asked).toEqual(["a"]);
    failNext = true;
    await expect(cache.get("natural", "oak", "b")).rejects.toBe("Couldn't read that aloud: no");
    expect(cache.has("natural", "oak", "b")).toBe(false);
    await cache.get("natural", "oak", "b");
    await cache.get("natural", "oak", "a"); // used again: now the newest
    await cache.get("natural", "oak", "c");
    expect(cache.size).toBe(200);
    expect(cache.has("natural", "oak", "b")).toBe(false);
    expect(cache.has("natural", "oak", "a") && cache.has("natural", "oak", "c")).toBe(true);
    // Same text, other voice or engine: another clip.
    await cache.get("fast", "oak", "a");
    expect(asked.filter((t) => t === "a")).toHaveLength(2);
  });

  it("never drops a clip still being made", async () => {
    const pending: ((v: Uint8Array) => void)[] = [];
    const cache = new ClipCache(150, () => new Promise<Uint8Array>((resolve) => pending.push(resolve)));
    const slow = cache.get("natural", "oak", "slow");
    const quick = cache.get("natural", "oak", "quick");
    pending[1](pcm(200)); // over the bound on its own: dropped once settled, the slow one kept
    await quick;
    expect(cache.has("natural", "oak", "slow")).toBe(true);
    pending[0](pcm(100));
    expect((await slow).byteLength).toBe(100);
    expect(cache.size).toBe(100);
  });
});

describe("pcm", () => {
  it("reads little-endian samples over 32768 and sizes silences", () => {
    expect(Array.from(pcmToFloat(new Uint8Array([0x00, 0x80, 0xff, 0x7f])))).toEqual([-1, 32767 / 32768]);
    expect(pcmToFloat(new Uint8Array()).length).toBe(1);
    expect(silenceSamples(450, 24000)).toBe(10800);
    expect(silenceSamples(1300, 22050)).toBe(28665);
  });
});
