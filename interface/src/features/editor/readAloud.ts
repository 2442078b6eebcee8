// "Read aloud" in the manuscript editor: the plan's clips requested one at a time in order and
// scheduled back to back in one audio output, never more than 15 s ahead of what is playing, with
// playback starting once enough is queued. A run token makes a stopped run change nothing.
import type { Editor } from "@tiptap/core";
import { ttsStatus, type EngineInfo, type TtsStatus } from "../../bridge/commands";
import { clipCache } from "../../shared/speech/clipCache";
import { pcmToFloat } from "../../shared/speech/pcm";
import { readKey, writeKey } from "../../shared/storage";
import { notify } from "../../stores/notices";
import { readAloudPlan, speechCount, type PlanItem } from "../../document/readAloudPlan";

export const NOTHING_TO_READ = "There's nothing to read here yet.";
export const VOICES_MISSING = "The reading voices are missing from this installation of Vernaco.";
export const PREVIEW_TEXT = "This is how I sound when I read your story aloud.";

const AHEAD_S = 15;
const START_S: Record<string, number> = { fast: 1.5, natural: 5 };
const ENGINE_KEY = "vernaco.readaloud.engine";
const voiceKey = (engine: string) => `vernaco.readaloud.voice.${engine}`;

export type Phase = "idle" | "starting" | "playing" | "paused";
export interface ReadAloudState {
  phase: Phase;
  progress: { done: number; total: number } | null;
  buffering: boolean;
  error: string | null;
}

/** The chosen engine and voice among those listed, falling back to the first of each. */
export function chooseVoice(status: TtsStatus): { engine: EngineInfo; voice: string } | null {
  const engines = status.engines.filter((e) => e.voices.length > 0);
  if (!status.available || engines.length === 0) return null;
  const stored = readKey(ENGINE_KEY);
  const engine = engines.find((e) => e.id === stored && (stored === "fast" || stored === "natural")) ?? engines[0];
  const voice = readKey(voiceKey(engine.id));
  return { engine, voice: engine.voices.some((v) => v.id === voice) ? voice! : engine.voices[0].id };
}

export const setEngine = (id: string) => writeKey(ENGINE_KEY, id);
export const setVoice = (engine: string, id: string) => writeKey(voiceKey(engine), id);

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export class ReadAloudController {
  state: ReadAloudState = { phase: "idle", progress: null, buffering: false, error: null };
  private listeners = new Set<() => void>();
  private token = 0;
  private status: TtsStatus | null = null;
  private output: AudioContext | null = null;

  /** The engines the back end lists, fetched once; a failed call gives null and is tried again later. */
  async loadStatus(): Promise<TtsStatus | null> {
    if (!this.status) {
      try {
        this.status = await ttsStatus();
      } catch {
        return null;
      }
    }
    return this.status;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<ReadAloudState>) {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }

  /** Reads the selection, or the whole open document when nothing is selected. */
  start(editor: Editor): Promise<void> {
    const { from, to } = editor.state.selection;
    return this.run(readAloudPlan(editor.state.doc, from, to));
  }

  preview(): Promise<void> {
    return this.run([{ kind: "speech", text: PREVIEW_TEXT }]);
  }

  stop(): void {
    this.token++;
    this.finish();
  }

  togglePause(): void {
    const out = this.output;
    if (!out) return;
    if (this.state.phase === "playing") {
      void out.suspend();
      this.set({ phase: "paused" });
    } else if (this.state.phase === "paused") {
      void out.resume();
      this.set({ phase: "playing" });
    }
  }

  dismiss(): void {
    this.set({ error: null });
  }

  private finish() {
    const out = this.output;
    this.output = null;
    if (out) void out.close().catch(() => undefined);
    this.set({ phase: "idle", progress: null, buffering: false });
  }

  private async run(plan: PlanItem[]): Promise<void> {
    const token = ++this.token;
    this.finish();
    const current = () => token === this.token;
    const total = speechCount(plan);
    if (total === 0) {
      this.set({ error: NOTHING_TO_READ });
      notify.info(NOTHING_TO_READ);
      return;
    }
    this.set({ phase: "starting", error: null, progress: { done: 0, total } });
    try {
      if (!this.status) this.status = await ttsStatus();
      if (!current()) return;
      const choice = chooseVoice(this.status);
      if (!choice) {
        this.status = null; // looked for again on the next start
        throw VOICES_MISSING;
      }
      const { engine, voice } = choice;
      const out = new AudioContext({ sampleRate: engine.sampleRate });
      this.output = out;
      await out.suspend();
      let at = 0;
      let done = 0;
      let started = false;
      const begin = async () => {
        if (started || !current()) return;
        started = true;
        await out.resume();
        if (current()) this.set({ phase: "playing" });
      };
      for (const item of plan) {
        if (!current()) return;
        if (item.kind === "silence") {
          at = Math.max(at, out.currentTime) + item.ms / 1000;
          continue;
        }
        while (current() && at - out.currentTime > AHEAD_S) await sleep(250);
        if (!current()) return;
        const due = Math.max(0, (at - out.currentTime) * 1000);
        const timer = setTimeout(() => current() && this.set({ buffering: true }), due);
        let pcm: Uint8Array;
        try {
          pcm = await clipCache.get(engine.id, voice, item.text);
        } finally {
          clearTimeout(timer);
        }
        if (!current()) return;
        const samples = pcmToFloat(pcm);
        const buffer = out.createBuffer(1, samples.length, engine.sampleRate);
        buffer.copyToChannel(samples, 0);
        const source = out.createBufferSource();
        source.buffer = buffer;
        source.connect(out.destination);
        const when = Math.max(at, out.currentTime + 0.05);
        source.start(when);
        at = when + buffer.duration;
        done++;
        this.set({ progress: { done, total }, buffering: false });
        if (at - out.currentTime >= (START_S[engine.id] ?? 5) || done === total) await begin();
      }
      await begin();
      while (current() && out.currentTime < at) await sleep(200);
      if (current()) this.finish();
    } catch (e) {
      if (!current()) return;
      this.finish();
      const error = typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
      this.set({ error });
      notify.error("Read aloud", error);
    }
  }
}

/** The editor's one reader; leaving the editor stops it. */
export const readAloud = new ReadAloudController();
