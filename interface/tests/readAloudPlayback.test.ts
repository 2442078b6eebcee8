// The read-aloud controller with a stand-in audio output: clips in plan order, the pauses of the
// plan between them, the voice choice falling back to what is installed, and the errors shown.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TtsStatus } from "../src/bridge/commands";

const calls: { name: string; args: Record<string, unknown> }[] = [];
let status: TtsStatus = { available: true, engines: [] };
let failText: string | null = null;

vi.mock("../src/bridge/commands", () => ({
  ttsStatus: async () => status,
  ttsSynthesize: async (args: Record<string, unknown>) => {
    calls.push({ name: "tts_synthesize", args });
    if (failText) throw failText;
    return new Uint8Array(2 * 2400); // 0.1 s at 24000 Hz
  },
}));

const { ReadAloudController } = await import("../src/features/editor/readAloud");
const { chooseVoice, VOICES_MISSING } = await import("../src/shared/speech/voiceChoice");
const { schemaFor } = await import("../src/document/schema");

interface Started {
  when: number;
  length: number;
}
let started: Started[] = [];

class FakeOutput {
  running = false;
  get currentTime() {
    // Still until resumed; then far past everything queued, and running on.
    return this.running ? 1e6 + performance.now() / 1000 : 0;
  }
  destination = {};
  constructor(public opts: { sampleRate: number }) {}
  suspend = async () => {
    this.running = false;
  };
  resume = async () => {
    this.running = true;
  };
  close = async () => undefined;
  createBuffer(_channels: number, length: number, rate: number) {
    return { length, duration: length / rate, copyToChannel: () => undefined };
  }
  createBufferSource() {
    const src = { buffer: null as { length: number } | null, connect: () => undefined, start: (when: number) => started.push({ when, length: src.buffer!.length }) };
    return src;
  }
}

const natural = { id: "natural", label: "Natural sounding", sampleRate: 24000, voices: [{ id: "oak", label: "Oak" }, { id: "elm", label: "Elm" }] };
const fast = { id: "fast", label: "Fast", sampleRate: 22050, voices: [{ id: "lark", label: "Lark" }] };

function editorOf(content: unknown[]) {
  const doc = schemaFor("fiction").nodeFromJSON({ type: "doc", content });
  return { state: { doc, selection: { from: 0, to: 0 } } } as never;
}
const para = (t: string) => ({ type: "paragraph", content: [{ type: "text", text: t }] });

beforeEach(() => {
  vi.stubGlobal("AudioContext", FakeOutput);
  calls.length = 0;
  started = [];
  failText = null;
  localStorage.clear();
});
afterEach(() => vi.unstubAllGlobals());

describe("read-aloud controller", () => {
  it("plays the clips in order with the block and scene-break pauses between them", async () => {
    status = { available: true, engines: [natural] };
    localStorage.setItem("vernaco.readaloud.voice.natural", "elm");
    const reader = new ReadAloudController();
    await reader.start(editorOf([para("One."), { type: "sceneBreak", attrs: { sceneId: "s2", auto: true } }, para("Two.")]));
    expect(calls.map((c) => c.args)).toEqual([
      { text: "One.", voice: "elm", engine: "natural" },
      { text: "Two.", voice: "elm", engine: "natural" },
    ]);
    expect(started).toHaveLength(2);
    expect(started[0].when).toBeCloseTo(0.05);
    // 0.1 s of speech, then 450 ms after the paragraph and 1300 ms for the break.
    expect(started[1].when).toBeCloseTo(0.05 + 0.1 + 0.45 + 1.3);
    expect(reader.state).toMatchObject({ phase: "idle", progress: null, error: null });
  });

  it("falls back to an installed engine and voice, and shows what went wrong", async () => {
    status = { available: true, engines: [fast, { ...natural, voices: [] }] };
    localStorage.setItem("vernaco.readaloud.engine", "natural");
    expect(chooseVoice(status)).toMatchObject({ engine: { id: "fast" }, voice: "lark" });
    expect(chooseVoice({ available: false, engines: [] })).toBeNull();

    const reader = new ReadAloudController();
    await reader.start(editorOf([]));
    expect(reader.state.error).toBe("There's nothing to read here yet.");
    failText = "Couldn't read that aloud: boom";
    await reader.start(editorOf([para("Hello.")]));
    expect(reader.state).toMatchObject({ phase: "idle", error: "Couldn't read that aloud: boom" });

    status = { available: false, engines: [] };
    const fresh = new ReadAloudController();
    await fresh.start(editorOf([para("Hello.")]));
    expect(fresh.state.error).toBe(VOICES_MISSING);
  });
});
