// The session's spelling checker: the dictionary of one locale (built in a worker), the user's own
// words, and a cache of answers so that each distinct word is asked about once.
import { readUserDictionary, writeUserDictionary } from "../../bridge/commands";
import { dictionaryFiles, type SpellLocale } from "../../data/staticData";
import { straighten, SUGGESTION_LIMIT, type SpellReply as Reply } from "./spellCore";

/** What the checker needs of its worker. */
export type SpellWorker = Pick<Worker, "postMessage" | "onmessage" | "onerror">;

const startSpellWorker = (): SpellWorker => new Worker(new URL("./spellWorker.ts", import.meta.url), { type: "module" });

async function fetchDictionary(locale: SpellLocale): Promise<{ aff: string; dic: string }> {
  const files = dictionaryFiles(locale);
  const [aff, dic] = await Promise.all([fetch(files.aff).then((r) => r.text()), fetch(files.dic).then((r) => r.text())]);
  return { aff, dic };
}

export class SpellChecker {
  private worker: SpellWorker | null = null;
  private nextId = 1;
  private waiting = new Map<number, (r: Reply) => void>();
  private locale: SpellLocale | null = null;
  private loadToken = 0;
  private ready = false;
  private cache = new Map<string, boolean>();
  private queued = new Set<string>();
  private queueTimer: ReturnType<typeof setTimeout> | null = null;
  private userWords = new Set<string>();
  private userLoaded: Promise<void> | null = null;
  private listeners = new Set<(answered: string[] | null) => void>();

  constructor(
    private readonly makeWorker: () => SpellWorker = startSpellWorker,
    private readonly dictionary: (locale: SpellLocale) => Promise<{ aff: string; dic: string }> = fetchDictionary,
  ) {}

  /** Called with the words just answered, or null when any answer may have changed (a new
   *  dictionary, a word of the user's own). */
  subscribe(fn: (answered: string[] | null) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private notify(answered: string[] | null = null) {
    for (const fn of this.listeners) fn(answered);
  }

  private call(msg: Record<string, unknown>): Promise<Reply> {
    const w = this.worker;
    if (!w) return Promise.resolve({ id: 0, ok: false, error: "no worker" });
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      w.postMessage({ ...msg, id });
    });
  }

  /** Loads a locale's dictionary (a load overtaken by another locale is dropped). */
  async load(locale: SpellLocale): Promise<void> {
    if (this.locale === locale) return;
    this.locale = locale;
    const token = ++this.loadToken;
    this.userLoaded ??= readUserDictionary().then(
      (words) => {
        for (const w of Array.isArray(words) ? words : []) if (typeof w === "string") this.userWords.add(straighten(w).toLowerCase());
      },
      () => undefined,
    );
    if (this.makeWorker === startSpellWorker && typeof Worker === "undefined") return;
    try {
      this.worker ??= this.startWorker();
      const { aff, dic } = await this.dictionary(locale);
      if (token !== this.loadToken) return;
      this.ready = false;
      const r = await this.call({ op: "load", locale, aff, dic });
      if (token !== this.loadToken || !r.ok) return;
      await this.userLoaded;
      this.cache.clear();
      this.ready = true;
      this.notify();
    } catch {
      // No dictionary: nothing is underlined.
    }
  }

  private startWorker(): SpellWorker {
    const w = this.makeWorker();
    w.onmessage = (e: MessageEvent<Reply>) => {
      const done = this.waiting.get(e.data.id);
      this.waiting.delete(e.data.id);
      done?.(e.data);
    };
    // A worker that cannot start answers nothing: settle every question so no menu waits forever.
    w.onerror = () => {
      for (const [id, done] of this.waiting) done({ id, ok: false, error: "spelling worker failed" });
      this.waiting.clear();
      this.worker = null;
    };
    return w;
  }

  /** True for a word to underline; false when correct or not known yet (it is then asked about). */
  misspelt(word: string): boolean {
    if (!this.ready) return false;
    const w = straighten(word);
    if (this.userWords.has(w.toLowerCase())) return false;
    const hit = this.cache.get(w);
    if (hit !== undefined) return !hit;
    this.queued.add(w);
    this.queueTimer ??= setTimeout(() => this.askQueued(), 0);
    return false;
  }

  /** Whether an answer for the word is still to come. */
  unknown(word: string): boolean {
    const w = straighten(word);
    return this.ready && !this.userWords.has(w.toLowerCase()) && !this.cache.has(w);
  }

  private async askQueued() {
    this.queueTimer = null;
    const words = [...this.queued];
    this.queued.clear();
    if (!words.length) return;
    const r = await this.call({ op: "check", words });
    if (!r.ok || !Array.isArray(r.result)) return;
    words.forEach((w, i) => this.cache.set(w, (r.result as boolean[])[i] !== false));
    this.notify(words);
  }

  async suggest(word: string, limit = SUGGESTION_LIMIT): Promise<string[]> {
    if (!this.ready) return [];
    const r = await this.call({ op: "suggest", word, limit });
    return r.ok && Array.isArray(r.result) ? (r.result as string[]) : [];
  }

  /** Adds a word to the user's dictionary and stores the whole list (a failed write is ignored). */
  addWord(word: string): void {
    const w = straighten(word).toLowerCase();
    if (this.userWords.has(w)) return;
    this.userWords.add(w);
    this.notify();
    void writeUserDictionary([...this.userWords]).catch(() => undefined);
  }
}

let session: SpellChecker | null = null;

/** The one checker of this interface session. */
export function spellChecker(): SpellChecker {
  session ??= new SpellChecker();
  return session;
}
