import { describe, expect, it } from 'vitest';

import { type Chunk, Chunker, resampleTo16k } from '../src/features/dictation/chunker';

const RATE = 16000;

// Speech-like sound: a tone whose loudness follows `level(t)`.
function sound(seconds: number, level: (t: number) => number): Float32Array {
  const out = new Float32Array(Math.round(seconds * RATE));
  for (let i = 0; i < out.length; i++) out[i] = level(i / RATE) * Math.sin((2 * Math.PI * 220 * i) / RATE);
  return out;
}

function feed(chunker: Chunker, samples: Float32Array, block = 128) {
  for (let i = 0; i < samples.length; i += block) chunker.push(samples.subarray(i, i + block));
}

describe('dictation chunker', () => {
  it('sends nothing for silence', () => {
    const sent: Chunk[] = [];
    const c = new Chunker(RATE, (x) => sent.push(x));
    feed(c, new Float32Array(5 * RATE));
    c.flush();
    expect(sent).toHaveLength(0);
  });

  it('cuts 30 s of continuous speech by 20 s, at the quietest point', () => {
    const sent: Chunk[] = [];
    const c = new Chunker(RATE, (x) => sent.push(x));
    // Loud all through, with one softer dip around 17 s (within the last 4 s
    // before the 20 s mark, where the cut is looked for).
    feed(c, sound(30, (t) => (Math.abs(t - 17) < 0.15 ? 0.1 : 0.5)));
    expect(sent.length).toBeGreaterThanOrEqual(1);
    const first = sent[0].samples.length / RATE;
    expect(first).toBeLessThanOrEqual(20);
    expect(first).toBeGreaterThan(16.5);
    expect(first).toBeLessThan(17.5);
    c.flush();
    const total = sent.reduce((s, x) => s + x.samples.length, 0) / RATE;
    expect(total).toBeCloseTo(30, 0);
  });

  it('cuts at a pause once the chunk is long enough, and reports the pause before', () => {
    const sent: Chunk[] = [];
    const c = new Chunker(RATE, (x) => sent.push(x));
    feed(c, sound(11, () => 0.4));
    feed(c, new Float32Array(3.2 * RATE));
    feed(c, sound(2, () => 0.4));
    c.flush();
    expect(sent).toHaveLength(2);
    expect(sent[0].pauseBeforeMs).toBe(0);
    expect(sent[1].pauseBeforeMs).toBeGreaterThanOrEqual(2700);
  });

  it('resamples by linear interpolation', () => {
    const x = Float32Array.from([0, 1, 2, 3, 4, 5]);
    expect(Array.from(resampleTo16k(x, 24000))).toEqual([0, 1.5, 3, 4.5]);
    expect(resampleTo16k(x, 16000)).toBe(x);
  });
});
