// Voice samples in the dialogs: one plays at a time; starting another, or pressing the playing
// one again, stops it. Each voice's clip is kept while the dialog is open.
import { pcmToFloat } from "./pcm";

export type SampleState = "idle" | "loading" | "playing";

export class SamplePlayer {
  private clips = new Map<string, Promise<Uint8Array>>();
  private ctx: AudioContext | null = null;
  private source: AudioBufferSourceNode | null = null;
  private current: string | null = null;
  private run = 0;

  constructor(
    private readonly fetchClip: (voice: string) => Promise<Uint8Array>,
    private readonly rate: number,
    private readonly onChange: (voice: string | null, state: SampleState) => void,
  ) {}

  /** Plays the voice's sample, or stops it when it is the one playing. */
  async toggle(voice: string): Promise<void> {
    const same = this.current === voice;
    this.stop();
    if (same) return;
    const run = ++this.run;
    this.current = voice;
    this.onChange(voice, "loading");
    try {
      let clip = this.clips.get(voice);
      if (!clip) {
        clip = this.fetchClip(voice);
        this.clips.set(voice, clip);
        clip.catch(() => this.clips.delete(voice));
      }
      const pcm = await clip;
      if (run !== this.run) return;
      this.ctx ??= new AudioContext();
      const samples = pcmToFloat(pcm);
      const buffer = this.ctx.createBuffer(1, samples.length, this.rate);
      buffer.copyToChannel(samples, 0);
      const src = this.ctx.createBufferSource();
      src.buffer = buffer;
      src.connect(this.ctx.destination);
      src.onended = () => {
        if (this.source === src) this.stop();
      };
      this.source = src;
      src.start();
      this.onChange(voice, "playing");
    } catch {
      // A failed sample just resets its button.
      if (run === this.run) this.stop();
    }
  }

  stop(): void {
    this.run++;
    try {
      this.source?.stop();
    } catch {
      // already ended
    }
    this.source = null;
    if (this.current !== null) this.onChange(this.current, "idle");
    this.current = null;
  }

  close(): void {
    this.stop();
    void this.ctx?.close().catch(() => {});
    this.ctx = null;
    this.clips.clear();
  }
}

/** The button's face for a voice: "…" while preparing, "■" while playing, else "▶". */
export const sampleFace = (state: SampleState) => (state === "loading" ? "…" : state === "playing" ? "■" : "▶");
