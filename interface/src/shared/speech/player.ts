// The one player that reads aloud, under the manuscript's reader and the picture book's: one run
// at a time (a run token makes a stopped run change nothing), its clips scheduled back to back in
// one audio output, pause and resume, and what went wrong with the last run. What a run plays, and
// when, is its reader's.

export type Phase = "idle" | "starting" | "playing" | "paused";

/** What every reader's state holds. */
export interface PlayerState {
  phase: Phase;
  buffering: boolean;
  error: string | null;
}

/** What the player needs of a web audio output. */
export interface AudioOut {
  readonly currentTime: number;
  readonly destination: unknown;
  suspend(): Promise<void>;
  resume(): Promise<void>;
  close(): Promise<void>;
  createBuffer(channels: number, length: number, rate: number): { duration: number; copyToChannel(s: Float32Array<ArrayBuffer>, c: number): void };
  createBufferSource(): { buffer: unknown; connect(d: unknown): void; start(when: number): void; stop?(): void };
}

export const webAudio = (sampleRate: number): AudioOut => new AudioContext({ sampleRate }) as unknown as AudioOut;

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Tells whether the run that asked is still the current one. */
export type Current = () => boolean;

export class SpeechPlayer<S extends PlayerState> {
  state: S;
  private listeners = new Set<() => void>();
  private token = 0;
  private out: AudioOut | null = null;

  /** `idle` is the state between runs; ending a run goes back to it, keeping the run's error. */
  constructor(
    private readonly idle: S,
    private readonly audio: (sampleRate: number) => AudioOut = webAudio,
  ) {
    this.state = idle;
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  protected set(patch: Partial<PlayerState> | Partial<S>) {
    this.state = { ...this.state, ...patch } as S;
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

  /** Begins a new run, ending the one before. */
  protected newRun(): Current {
    const token = ++this.token;
    this.end();
    return () => token === this.token;
  }

  /** The run's audio output, at the voice's rate. */
  protected open(sampleRate: number): AudioOut {
    const out = this.audio(sampleRate);
    this.out = out;
    return out;
  }

  /** Schedules a clip right after `at`, or just after now if that has passed; gives where it ends. */
  protected queue(out: AudioOut, samples: Float32Array<ArrayBuffer>, sampleRate: number, at: number): { when: number; end: number } {
    const buffer = out.createBuffer(1, samples.length, sampleRate);
    buffer.copyToChannel(samples, 0);
    const source = out.createBufferSource();
    source.buffer = buffer;
    source.connect(out.destination);
    const when = Math.max(at, out.currentTime + 0.05);
    source.start(when);
    return { when, end: when + buffer.duration };
  }

  /** Lets the queued clips be heard; false when the run was stopped meanwhile. */
  protected async play(out: AudioOut, current: Current): Promise<boolean> {
    await out.resume();
    if (!current()) return false;
    this.set({ phase: "playing" });
    return true;
  }

  /** Ends a failed run and shows why; null, changing nothing, when the run was already stopped. */
  protected failed(e: unknown, current: Current): string | null {
    if (!current()) return null;
    this.end();
    const error = typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
    this.set({ error });
    return error;
  }

  protected end() {
    const out = this.out;
    this.out = null;
    if (out) void out.close().catch(() => undefined);
    this.set({ ...this.idle, error: this.state.error });
  }
}
