// Cuts the microphone's samples into utterances of 10 to 20 seconds at
// natural pauses: 20 ms windows against a moving noise floor, silence
// before speech trimmed, long speech cut at its quietest point.

export interface Chunk {
  samples: Float32Array;
  pauseBeforeMs: number;
}

export interface ChunkerOptions {
  minSeconds: number;
  maxSeconds: number;
  pauseMs: number;
  stopMs: number;
}

const DEFAULTS: ChunkerOptions = { minSeconds: 10, maxSeconds: 20, pauseMs: 450, stopMs: 1800 };
const WINDOW_MS = 20;

export class Chunker {
  private readonly win: number;
  private readonly opts: ChunkerOptions;
  private buf: Float32Array;
  private len = 0;
  private levels: number[] = []; // RMS of each whole window in the buffer
  private speech: boolean[] = [];
  private floor = 0.01;
  private quietMs = 0;
  private silentRun = 0;
  private sawSpeechEver = false;
  private pauseBefore = 0;
  private chunkHasSpeech = false;

  constructor(
    rate: number,
    private readonly send: (c: Chunk) => void,
    opts: Partial<ChunkerOptions> = {},
  ) {
    this.opts = { ...DEFAULTS, ...opts };
    this.win = Math.round((rate * WINDOW_MS) / 1000);
    this.buf = new Float32Array(Math.ceil(rate * (this.opts.maxSeconds + 3)));
  }

  push(block: Float32Array) {
    for (let off = 0; off < block.length; ) {
      if (this.len === this.buf.length) this.cutAt(this.levels.length); // full: cut at the last whole window
      const n = Math.min(block.length - off, this.buf.length - this.len);
      this.buf.set(block.subarray(off, off + n), this.len);
      this.len += n;
      off += n;
      while ((this.levels.length + 1) * this.win <= this.len) this.window();
    }
  }

  flush() {
    if (this.len > 0) this.cutAt(this.levels.length, true);
    this.len = 0;
    this.levels = [];
    this.speech = [];
  }

  private window() {
    const start = this.levels.length * this.win;
    let sum = 0;
    for (let i = start; i < start + this.win; i++) sum += this.buf[i] * this.buf[i];
    const rms = Math.sqrt(sum / this.win);
    if (rms < this.floor) this.floor = rms;
    else this.floor += 0.002 * (rms - this.floor);
    const threshold = Math.min(0.05, Math.max(0.012, this.floor * 2.5 + 0.004));
    const isSpeech = rms > threshold;
    this.levels.push(rms);
    this.speech.push(isSpeech);
    if (isSpeech) {
      if (!this.chunkHasSpeech) {
        this.pauseBefore = this.sawSpeechEver ? this.quietMs : 0;
        this.chunkHasSpeech = true;
      }
      this.sawSpeechEver = true;
      this.quietMs = 0;
      this.silentRun = 0;
    } else {
      this.quietMs += WINDOW_MS;
      this.silentRun++;
    }
    this.decide();
  }

  private decide() {
    const ms = this.levels.length * WINDOW_MS;
    if (!this.chunkHasSpeech) {
      if (ms > 4000) this.dropFront(this.levels.length - 25);
      return;
    }
    if (ms >= this.opts.maxSeconds * 1000) this.cutAt(this.quietest());
    else if (ms >= this.opts.minSeconds * 1000 && this.silentRun * WINDOW_MS >= this.opts.pauseMs) this.cutAt(this.levels.length);
    else if (this.silentRun * WINDOW_MS >= this.opts.stopMs) this.cutAt(this.levels.length);
  }

  // Among the runs of 10 windows from window 10 on, within the last 200
  // windows, the quietest (earliest on ties); the cut falls after its fifth.
  private quietest(): number {
    const n = this.levels.length;
    let best = -1;
    let bestSum = Infinity;
    for (let s = Math.max(10, n - 200); s + 10 <= n; s++) {
      let sum = 0;
      for (let k = s; k < s + 10; k++) sum += this.levels[k];
      if (sum < bestSum) {
        bestSum = sum;
        best = s;
      }
    }
    return best < 0 ? n : best + 5;
  }

  private dropFront(windows: number) {
    if (windows <= 0) return;
    const samples = windows * this.win;
    this.buf.copyWithin(0, samples, this.len);
    this.len -= samples;
    this.levels.splice(0, windows);
    this.speech.splice(0, windows);
  }

  private cutAt(end: number, all = false) {
    const first = this.speech.indexOf(true);
    const from = first < 0 ? end : Math.max(0, first - 10);
    const speechWindows = this.speech.slice(from, end).filter(Boolean).length;
    const stop = all ? this.len : end * this.win;
    const samples = this.buf.slice(from * this.win, Math.max(from * this.win, stop));
    const pause = this.pauseBefore;
    this.dropFront(all ? this.levels.length : end);
    if (all) this.len = 0;
    this.chunkHasSpeech = this.speech.some(Boolean);
    if (speechWindows >= 5) this.send({ samples, pauseBeforeMs: pause });
  }
}

// Linear interpolation to 16000 Hz; floor(length × 16000 / rate) samples.
export function resampleTo16k(input: Float32Array, rate: number): Float32Array {
  if (rate === 16000) return input;
  const n = Math.floor((input.length * 16000) / rate);
  const out = new Float32Array(n);
  const step = rate / 16000;
  for (let i = 0; i < n; i++) {
    const x = i * step;
    const j = Math.floor(x);
    const f = x - j;
    out[i] = (input[j] ?? 0) * (1 - f) + (input[j + 1] ?? input[j] ?? 0) * f;
  }
  return out;
}
