// Reading a picture book aloud page by page from the open page: each page's clip is requested as
// soon as the page before it starts, scheduled right after it, and every 80 ms the page and the
// sentence being heard are published so the editor can turn pages and highlight. The playing
// itself is the shared speech player's.
import { ttsStatus, type TtsStatus } from "../../../bridge/commands";
import { ClipCache, clipCache } from "../../../shared/speech/clipCache";
import { SpeechPlayer, sleep, webAudio, type AudioOut, type PlayerState } from "../../../shared/speech/player";
import { chooseVoice, VOICES_MISSING } from "../../../shared/speech/voiceChoice";
import type { Page } from "../document/types";
import { pageClip, pageKeys, sentenceAt, type PageClip, type Voice } from "./pageClip";

export const TICK_MS = 80;
export { VOICES_MISSING, type AudioOut };

export interface ReaderState extends PlayerState {
  /** Index of the page being read, and the sentence heard on it. */
  page: number | null;
  sentence: number | null;
}

export interface ReaderDeps {
  status: () => Promise<TtsStatus>;
  audio: (sampleRate: number) => AudioOut;
  cache: ClipCache;
}

const defaults = (): ReaderDeps => ({ status: ttsStatus, audio: webAudio, cache: clipCache });

export class PageReader extends SpeechPlayer<ReaderState> {
  private deps: ReaderDeps;

  constructor(deps: Partial<ReaderDeps> = {}) {
    const all = { ...defaults(), ...deps };
    super({ phase: "idle", page: null, sentence: null, buffering: false, error: null }, all.audio);
    this.deps = all;
  }

  /** Reads `pages` from `from` to the end, with `voice` or else the read-aloud choice. */
  async start(pages: readonly Page[], from: number, voice?: Voice): Promise<void> {
    const current = this.newRun();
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
      const out = this.open(voiceNow.sampleRate);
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
          const { when, end } = this.queue(out, clip.samples, voiceNow.sampleRate, at);
          at = end;
          played.push({ index: next, when, clip });
          next++;
          if (!started) {
            started = true;
            if (!(await this.play(out, current))) return;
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
      this.failed(e, current);
    } finally {
      release();
    }
  }
}
