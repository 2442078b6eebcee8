// Reading a picture book aloud page by page from the open page: each page's clip is requested as
// soon as the page before it starts, scheduled right after it, and every 80 ms the page and the
// sentence being heard are published so the editor can turn pages and highlight.
import { ttsStatus, type TtsStatus } from "../../../bridge/commands";
import { ClipCache, clipCache } from "../../../shared/speech/clipCache";
import { chooseVoice, VOICES_MISSING } from "../../editor/readAloud";
import type { Page } from "../document/types";
import { pageClip, pageKeys, sentenceAt, type PageClip, type Voice } from "./pageClip";

export const TICK_MS = 80;
export { VOICES_MISSING };

export type ReaderPhase = "idle" | "starting" | "playing" | "paused";
export interface ReaderState {
  phase: ReaderPhase;
  /** Index of the page being read, and the sentence heard on it. */
  page: number | null;
  sentence: number | null;
  buffering: boolean;
  error: string | null;
}

/** What the reader needs of a web audio output. */
export interface AudioOut {
  readonly currentTime: number;
  readonly destination: unknown;
  suspend(): Promise<void>;
  resume(): Promise<void>;
  close(): Promise<void>;
  createBuffer(channels: number, length: number, rate: number): { duration: number; copyToChannel(s: Float32Array<ArrayBuffer>, c: number): void };
  createBufferSource(): { buffer: unknown; connect(d: unknown): void; start(when: number): void; stop?(): void };
}

export interface ReaderDeps {
  status: () => Promise<TtsStatus>;
  audio: (sampleRate: number) => AudioOut;
  cache: ClipCache;
}

const defaults = (): ReaderDeps => ({
  status: ttsStatus,
  audio: (sampleRate) => new AudioContext({ sampleRate }) as unknown as AudioOut,
  cache: clipCache,
});

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
const message = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export class PageReader {
  state: ReaderState = { phase: "idle", page: null, sentence: null, buffering: false, error: null };
  private listeners = new Set<() => void>();
  private token = 0;
  private out: AudioOut | null = null;
  private deps: ReaderDeps;

  constructor(deps: Partial<ReaderDeps> = {}) {
    this.deps = { ...defaults(), ...deps };
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<ReaderState>) {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }

  stop(): void {
    this.token++;
    this.end();
  }

  togglePause(): void {
    const out = this.out;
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

  private end() {
    const out = this.out;
    this.out = null;
    if (out) void out.close().catch(() => undefined);
    this.set({ phase: "idle", page: null, sentence: null, buffering: false });
  }

  /** Reads `pages` from `from` to the end, with `voice` or else the read-aloud choice. */
  async start(pages: readonly Page[], from: number, voice?: Voice): Promise<void> {
    const token = ++this.token;
    this.end();
    const current = () => token === this.token;
    this.set({ phase: "starting", error: null, page: from });
    let release = () => {};
    try {
      let v = voice;
      if (!v) {
        const choice = chooseVoice(await this.deps.status());
        if (!choice) throw VOICES_MISSING;
        v = { engine: choice.engine.id, voice: choice.voice, sampleRate: choice.engine.sampleRate };
      }
      if (!current()) return;
      const voiceNow = v;
      release = this.deps.cache.hold(pages.slice(from).flatMap((p) => pageKeys(p, voiceNow)));
      const out = this.deps.audio(voiceNow.sampleRate);
      this.out = out;
      const ready: (PageClip | null)[] = [];
      let failure: unknown = null;
      const request = (i: number) => {
        if (i >= pages.length || ready[i] !== undefined) return;
        ready[i] = null;
        pageClip(pages[i], voiceNow, this.deps.cache, () => !current()).then(
          (c) => (ready[i] = c),
          (e) => (failure ??= e),
        );
      };
      const played: { index: number; when: number; clip: PageClip }[] = [];
      let at = 0;
      let next = from;
      request(from);
      let started = false;
      for (;;) {
        if (!current()) return;
        if (failure) throw failure;
        const clip = next < pages.length ? ready[next] : undefined;
        if (clip) {
          const src = out.createBufferSource();
          const buffer = out.createBuffer(1, clip.samples.length, voiceNow.sampleRate);
          buffer.copyToChannel(clip.samples, 0);
          src.buffer = buffer;
          src.connect(out.destination);
          const when = Math.max(at, out.currentTime + 0.05);
          src.start(when);
          at = when + buffer.duration;
          played.push({ index: next, when, clip });
          next++;
          if (!started) {
            started = true;
            await out.resume();
            if (!current()) return;
            this.set({ phase: "playing" });
          }
        }
        const now = out.currentTime;
        const playing = [...played].reverse().find((p) => p.when <= now) ?? played[0];
        if (playing) {
          // The page after the one playing is asked for as soon as it starts.
          if (now >= playing.when) request(playing.index + 1);
          const sentence = now >= playing.when ? sentenceAt(playing.clip, now - playing.when) : null;
          const buffering = next < pages.length && !ready[next] && now >= at;
          if (playing.index !== this.state.page || sentence !== this.state.sentence || buffering !== this.state.buffering)
            this.set({ page: playing.index, sentence, buffering });
        }
        if (next >= pages.length && now >= at && played.length > 0) break;
        await sleep(TICK_MS);
      }
      if (current()) this.end();
    } catch (e) {
      if (!current()) return;
      this.end();
      this.set({ error: message(e) });
    } finally {
      release();
    }
  }
}
