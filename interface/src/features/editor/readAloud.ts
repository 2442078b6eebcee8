// "Read aloud" in the manuscript editor: the plan's clips requested one at a time in order and
// scheduled back to back, never more than 15 s ahead of what is playing, with playback starting
// once enough is queued. The playing itself is the shared speech player's.
import type { Editor } from "@tiptap/core";
import { ttsStatus, type TtsStatus } from "../../bridge/commands";
import { clipCache } from "../../shared/speech/clipCache";
import { pcmToFloat } from "../../shared/speech/pcm";
import { SpeechPlayer, sleep, type PlayerState } from "../../shared/speech/player";
import { chooseVoice, VOICES_MISSING } from "../../shared/speech/voiceChoice";
import { notify } from "../../stores/notices";
import { readAloudPlan, speechCount, type PlanItem } from "../../document/readAloudPlan";

export const NOTHING_TO_READ = "There's nothing to read here yet.";
export const PREVIEW_TEXT = "This is how I sound when I read your story aloud.";

const AHEAD_S = 15;
const START_S: Record<string, number> = { fast: 1.5, natural: 5 };

export interface ReadAloudState extends PlayerState {
  progress: { done: number; total: number } | null;
}

export class ReadAloudController extends SpeechPlayer<ReadAloudState> {
  private status: TtsStatus | null = null;

  constructor() {
    super({ phase: "idle", progress: null, buffering: false, error: null });
  }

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

  /** Reads the selection, or the whole open document when nothing is selected. */
  start(editor: Editor): Promise<void> {
    const { from, to } = editor.state.selection;
    return this.run(readAloudPlan(editor.state.doc, from, to));
  }

  preview(): Promise<void> {
    return this.run([{ kind: "speech", text: PREVIEW_TEXT }]);
  }

  private async run(plan: PlanItem[]): Promise<void> {
    const current = this.newRun();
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
      const out = this.open(engine.sampleRate);
      await out.suspend();
      let at = 0;
      let done = 0;
      let started = false;
      const begin = async () => {
        if (started || !current()) return;
        started = true;
        await this.play(out, current);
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
        at = this.queue(out, pcmToFloat(pcm), engine.sampleRate, at).end;
        done++;
        this.set({ progress: { done, total }, buffering: false });
        if (at - out.currentTime >= (START_S[engine.id] ?? 5) || done === total) await begin();
      }
      await begin();
      while (current() && out.currentTime < at) await sleep(200);
      if (current()) this.end();
    } catch (e) {
      const error = this.failed(e, current);
      if (error !== null) notify.error("Read aloud", error);
    }
  }
}

/** The editor's one reader; leaving the editor stops it. */
export const readAloud = new ReadAloudController();
