// PCM as the speech commands return it: signed 16-bit little-endian mono samples.

/** Samples as floats for an audio buffer (each divided by 32768), at least one sample long. */
export function pcmToFloat(pcm: Uint8Array): Float32Array<ArrayBuffer> {
  const n = Math.floor(pcm.byteLength / 2);
  const out = new Float32Array(Math.max(1, n));
  const view = new DataView(pcm.buffer, pcm.byteOffset, pcm.byteLength);
  for (let i = 0; i < n; i++) out[i] = view.getInt16(2 * i, true) / 32768;
  return out;
}

/** A silence of `ms` milliseconds at `rate`. */
export const silenceSamples = (ms: number, rate: number): number => Math.round((ms / 1000) * rate);
