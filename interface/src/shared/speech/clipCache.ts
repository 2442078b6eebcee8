// Clips that tts_synthesize returned, by engine, voice and text, so that a text read again (a
// picture-book page, a voice sample) is not synthesised twice. The cache is bounded in bytes:
// the oldest settled clips go first, and a clip still being made is never dropped, so a plan
// in flight keeps its clips while a long chapter never piles up hundreds of megabytes.
import { ttsSynthesize } from "../../bridge/commands";

export const CLIP_CACHE_BYTES = 32 * 1024 * 1024;

export type Synthesize = (args: { text: string; voice: string; engine: string }) => Promise<Uint8Array>;

interface Entry {
  clip: Promise<Uint8Array>;
  bytes: number; // 0 until it has arrived
  settled: boolean;
}

export class ClipCache {
  private entries = new Map<string, Entry>(); // oldest use first
  private used = 0;
  private held = new Map<string, number>(); // keys of plans being read, with how many hold each

  constructor(
    private readonly limit = CLIP_CACHE_BYTES,
    private readonly synthesize: Synthesize = (a) => ttsSynthesize(a),
  ) {}

  static key(engine: string, voice: string, text: string): string {
    return `${engine}\u0000${voice}\u0000${text}`;
  }

  /** The clip, made once; a failed request leaves no entry, so the next asks again. */
  get(engine: string, voice: string, text: string): Promise<Uint8Array> {
    const key = ClipCache.key(engine, voice, text);
    const hit = this.entries.get(key);
    if (hit) {
      this.entries.delete(key);
      this.entries.set(key, hit);
      return hit.clip;
    }
    const entry: Entry = { clip: Promise.resolve(new Uint8Array()), bytes: 0, settled: false };
    entry.clip = this.synthesize({ text, voice, engine }).then(
      (pcm) => {
        entry.settled = true;
        if (this.entries.get(key) === entry) {
          entry.bytes = pcm.byteLength;
          this.used += entry.bytes;
          this.trim();
        }
        return pcm;
      },
      (err: unknown) => {
        if (this.entries.get(key) === entry) this.entries.delete(key);
        throw err;
      },
    );
    this.entries.set(key, entry);
    return entry.clip;
  }

  /** Bytes held by settled clips. */
  get size(): number {
    return this.used;
  }

  has(engine: string, voice: string, text: string): boolean {
    return this.entries.has(ClipCache.key(engine, voice, text));
  }

  /**
   * Keeps the clips of `keys` (the texts a plan being read will play) however full the cache
   * gets, until the returned release is called.
   */
  hold(keys: Iterable<string>): () => void {
    const list = [...new Set(keys)];
    for (const k of list) this.held.set(k, (this.held.get(k) ?? 0) + 1);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      for (const k of list) {
        const n = (this.held.get(k) ?? 1) - 1;
        if (n <= 0) this.held.delete(k);
        else this.held.set(k, n);
      }
      this.trim();
    };
  }

  clear(): void {
    for (const [key, e] of this.entries) if (e.settled) this.drop(key, e);
  }

  private drop(key: string, e: Entry): void {
    this.entries.delete(key);
    this.used -= e.bytes;
  }

  private trim(): void {
    for (const [key, e] of this.entries) {
      if (this.used <= this.limit) return;
      if (e.settled && !this.held.has(key)) this.drop(key, e);
    }
  }
}

/** The one cache that read-aloud and the picture-book readers share. */
export const clipCache = new ClipCache();
