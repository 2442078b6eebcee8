// A dictation run: the model check against the real back end, utterances cut from captured
// sound, transcribed strictly in order and typed with the text processor, and the errors as
// the screens show them.
import { afterEach, describe, expect, it, test, vi } from "vitest";
import { installHint } from "../src/shared/speech/installHints";
import { DictationController, MIC_BLOCKED, MODEL_MISSING, NO_MIC, buttonLabel, contextOf, dictationErrorText, type DictationTarget } from "../src/features/dictation/controller";
import type { DictationItem } from "../src/features/dictation/textProcessor";
import { INVOKE_BIN as BIN, startRealBackEnd, type RealBackEnd } from "./realBackend";

let backend: RealBackEnd | null = null;
afterEach(() => {
  backend?.dispose();
  backend = null;
});

const PREFS = { autoDialogue: true, autoParagraph: false, pauseParagraphs: true };

function textTarget(multiLine = true): DictationTarget & { text: string; log: DictationItem[][] } {
  const t = {
    text: "",
    log: [] as DictationItem[][],
    multiLine,
    before: () => t.text.slice(t.text.lastIndexOf("\n") + 1),
    type(items: DictationItem[]) {
      t.log.push(items);
      for (const i of items) t.text += i.type === "text" ? (t.text && !/\s$/.test(t.text) && !/^[,.”]/.test(i.text) ? " " : "") + i.text : "\n";
    },
  };
  return t;
}

// One second of loud sound at 16 kHz, or of silence.
const sound = () => Float32Array.from({ length: 16000 }, (_, i) => 0.3 * Math.sin(i / 5));
const quiet = () => new Float32Array(16000);

test.skipIf(!BIN)("without the recogniser's files the run never starts and says the model is missing", async () => {
  backend = await startRealBackEnd("vernaco-dictation-");
  const b = backend;
  let captured = false;
  const c = new DictationController({
    invoke: async (cmd, args) => {
      const r = b.invoke(cmd, args ?? {});
      if (r.err !== undefined) throw r.err;
      return r.ok;
    },
    manuscript: true,
    capture: async () => {
      captured = true;
      return { rate: 16000, stop() {} };
    },
    tagger: async () => null,
  });
  await c.start(textTarget(), PREFS);
  expect(c.state).toMatchObject({ phase: "idle", error: MODEL_MISSING });
  // The bar under the message says which files go where, and what dictating then gives.
  const hint = installHint(c.state.error) ?? "";
  for (const part of ["“base.en-encoder.int8.onnx”", "“base.en-decoder.int8.onnx”", "“base.en-tokens.txt”", "folder “whisper”", "the “resources” folder beside the Vernaco program", "Your words then appear"]) expect(hint).toContain(part);
  expect(captured).toBe(false);
  c.clearError();
  expect(c.state.error).toBeNull();
});

describe("a run", () => {
  it("types each utterance in speaking order and ends with what stopping adds", async () => {
    const calls: string[] = [];
    const replies = ["I don't know comma said Sam comma rubbing his chin comma it might be period", "the first period of the war period"];
    let feed: ((b: Float32Array) => void) | null = null;
    let released = false;
    const c = new DictationController({
      invoke: async (cmd, args) => {
        calls.push(cmd);
        if (cmd === "dictation_status") return { available: true };
        if (cmd === "dictation_transcribe") {
          expect((args!.samples as number[]).length).toBeGreaterThan(16000 * 5);
          return replies.shift();
        }
        return null;
      },
      manuscript: true,
      capture: async (onBlock) => {
        feed = onBlock;
        return { rate: 16000, stop: () => void (released = true) };
      },
      tagger: async () => null,
    });
    const target = textTarget();
    await c.start(target, PREFS);
    expect(c.state.phase).toBe("listening");
    // Eleven seconds of speech and a pause cut one utterance; six more are cut on stopping.
    for (let s = 0; s < 11; s++) feed!(sound());
    feed!(quiet());
    for (let s = 0; s < 6; s++) feed!(sound());
    expect(c.state.pending).toBe(1);
    expect(buttonLabel(c.state)).toBe("Stop · typing (1)");
    await c.stop();
    expect(released).toBe(true);
    expect(c.state).toMatchObject({ phase: "idle", pending: 0, error: null });
    expect(calls).toEqual(["dictation_status", "dictation_load", "dictation_transcribe", "dictation_transcribe"]);
    expect(target.text).toBe("“I don’t know,” said Sam, rubbing his chin, “it might be.” The first period of the war.");
  });

  it("a failed utterance is shown and the run goes on", async () => {
    let feed: ((b: Float32Array) => void) | null = null;
    let n = 0;
    const c = new DictationController({
      invoke: async (cmd) => {
        if (cmd === "dictation_status") return { available: true };
        if (cmd === "dictation_transcribe" && n++ === 0) throw "Speech model not loaded";
        return cmd === "dictation_transcribe" ? "fine period" : null;
      },
      manuscript: false,
      capture: async (onBlock) => ((feed = onBlock), { rate: 16000, stop() {} }),
    });
    const target = textTarget(false);
    await c.start(target, { autoDialogue: false, autoParagraph: false, pauseParagraphs: true });
    for (let s = 0; s < 11; s++) feed!(sound());
    feed!(quiet());
    feed!(quiet());
    for (let s = 0; s < 6; s++) feed!(sound());
    await c.stop();
    expect(c.state.error).toBe("Speech model not loaded");
    expect(target.text).toBe("Fine.");
  });
});

describe("errors and context", () => {
  it.each([
    [new DOMException("Permission denied", "NotAllowedError"), MIC_BLOCKED],
    [new DOMException("none", "NotFoundError"), NO_MIC],
    ["Error: It broke", "It broke"],
    [new TypeError("bad"), "TypeError: bad"],
    ["Couldn't load the speech model: Failed to create recognizer", "Couldn't load the speech model: Failed to create recognizer"],
  ])("%s shows as %j", (e, text) => expect(dictationErrorText(e)).toBe(text));

  it.each([
    ["", true, true],
    ["  ", true, true],
    ["He left.” ", true, false],
    ["and then", false, false],
    ["Why? ", true, false],
  ])("before %j: sentence %s, block start %s", (before, starts, atStart) =>
    expect(contextOf(before)).toEqual({ startsSentence: starts, atBlockStart: atStart }));
});

test("a tagger that cannot load says so once in the console, and the pattern rules quote from then on", async () => {
  vi.resetModules(); // a fresh interface: no tagger tried yet
  const { sharedTagger } = await import("../src/features/dictation/controller");
  const said: unknown[][] = [];
  const warn = console.warn;
  console.warn = (...a: unknown[]) => void said.push(a);
  try {
    expect(await sharedTagger(() => Promise.reject(new Error("no model")))).toBeNull();
    expect(await sharedTagger(() => Promise.reject(new Error("no model")))).toBeNull();
  } finally {
    console.warn = warn;
  }
  expect(said).toEqual([["Dialogue tagger unavailable; using pattern rules instead."]]);
});
