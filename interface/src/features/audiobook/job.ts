// One audiobook job per interface: feeds the back end's audiobook session
// one item at a time, strictly in order, with pause, and cancel that takes
// effect only when its Undo window has passed. A run token makes a stopped
// job change nothing afterwards.
import { audiobookSession, type AudiobookSession, type Call } from '../../bridge/commands';
import { registerRunningExport } from '../../shared/runningExports';

export type AudiobookItem = { type: 'speech'; text: string; voice?: string } | { type: 'silence'; ms: number };

export interface AudiobookUnit {
  label: string;
  no: number;
  items: AudiobookItem[];
  openPath?: string;
}

export interface AudiobookRequest {
  bookTitle: string;
  voice: string;
  mp3: boolean;
  samplePath: string | null;
  singlePath: string | null;
  units: AudiobookUnit[];
  chapterCount: number;
  totalChars: number;
  resultPath: string;
}

export type Phase = 'idle' | 'running' | 'paused' | 'done' | 'failed';

export interface JobState {
  phase: Phase;
  bookTitle: string;
  chapter: string;
  chapterNo: number;
  chapterCount: number;
  doneChars: number;
  totalChars: number;
  files: number;
  hasSample: boolean;
  seconds: number;
  message: string;
  resultPath: string;
  /** Whether the large progress window shows (else the small card). */
  expanded: boolean;
  /** Running time before the last resume, and when that was (null while paused or ended). */
  activeMs: number;
  resumedAt: number | null;
}

export const UNDO_MS = 10_000;

const IDLE: JobState = {
  phase: 'idle', bookTitle: '', chapter: '', chapterNo: 0, chapterCount: 0, doneChars: 0, totalChars: 0, files: 0,
  hasSample: false, seconds: 0, message: '', resultPath: '', expanded: false, activeMs: 0, resumedAt: null,
};

/** Time the job has been running, pauses left out. */
export function elapsedMs(s: JobState, now = Date.now()): number {
  return s.activeMs + (s.resumedAt === null ? 0 : now - s.resumedAt);
}

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

export class AudiobookJob {
  private token = 0;
  private chain: Promise<void> = Promise.resolve();
  private resumeWaiters: (() => void)[] = [];
  private cancelTimer: ReturnType<typeof setTimeout> | null = null;
  private listeners = new Set<(s: JobState) => void>();
  state: JobState = IDLE;

  private readonly session: AudiobookSession;

  /** `call` reaches the back end; tests give their own. */
  constructor(
    call?: Call,
    private readonly now: () => number = Date.now,
  ) {
    this.session = audiobookSession(call);
  }

  subscribe(fn: (s: JobState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<JobState>) {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l(this.state);
  }

  get busy(): boolean {
    return this.state.phase === 'running' || this.state.phase === 'paused';
  }

  // Refused (false) while a job runs or is paused.
  start(req: AudiobookRequest): boolean {
    if (this.busy) return false;
    const token = ++this.token;
    this.set({
      ...IDLE, phase: 'running', bookTitle: req.bookTitle, chapterCount: req.chapterCount, totalChars: req.totalChars,
      resultPath: req.resultPath, hasSample: req.samplePath !== null, files: req.singlePath ? 1 : 0,
      expanded: this.state.expanded, resumedAt: this.now(),
    });
    // Jobs are chained: a new one starts only after the previous has ended.
    const unregister = registerRunningExport(() => this.stopNow(token));
    this.chain = this.chain.then(() => this.run(req, token)).finally(unregister);
    return true;
  }

  /**
   * Stops the job at once, without the Undo window (the window is closing): the back end drops
   * the files the job made, so none is left cut short. Resolves once it has.
   */
  async stopNow(token = this.token): Promise<void> {
    if (token !== this.token || !this.busy) return;
    if (this.cancelTimer) clearTimeout(this.cancelTimer);
    this.cancelTimer = null;
    this.token++;
    this.releaseWaiters();
    this.set({ ...IDLE });
    await this.session.finish(true).catch(() => {});
  }

  done(): Promise<void> {
    return this.chain;
  }

  pause() {
    if (this.state.phase === 'running') this.set({ phase: 'paused', ...this.frozen() });
  }

  resume() {
    if (this.state.phase !== 'paused') return;
    this.set({ phase: 'running', resumedAt: this.now() });
    this.releaseWaiters();
  }

  // Starts the Undo window; the returned function undoes the cancel. A
  // second cancel while the window is open does nothing.
  cancel(): (() => void) | null {
    if (!this.busy || this.cancelTimer) return null;
    this.cancelTimer = setTimeout(() => {
      this.cancelTimer = null;
      this.token++;
      this.releaseWaiters();
      this.set({ ...IDLE });
      void this.session.finish(true).catch(() => {});
    }, UNDO_MS);
    return () => {
      if (this.cancelTimer) clearTimeout(this.cancelTimer);
      this.cancelTimer = null;
    };
  }

  setExpanded(expanded: boolean) {
    if (expanded !== this.state.expanded) this.set({ expanded });
  }

  private frozen(): Pick<JobState, 'activeMs' | 'resumedAt'> {
    return { activeMs: elapsedMs(this.state, this.now()), resumedAt: null };
  }

  dismiss() {
    if (this.state.phase === 'done' || this.state.phase === 'failed') this.set({ ...IDLE, expanded: false });
  }

  private releaseWaiters() {
    const w = this.resumeWaiters;
    this.resumeWaiters = [];
    for (const r of w) r();
  }

  private waitWhilePaused(): Promise<void> {
    if (this.state.phase !== 'paused') return Promise.resolve();
    return new Promise((resolve) => this.resumeWaiters.push(resolve));
  }

  private async run(req: AudiobookRequest, token: number): Promise<void> {
    const live = () => token === this.token;
    try {
      await this.session.begin({ mp3: req.mp3, samplePath: req.samplePath, sampleSeconds: 120 });
      if (!live()) return;
      if (req.singlePath) {
        await this.session.openFile(req.singlePath);
        if (!live()) return;
      }
      for (const unit of req.units) {
        if (unit.openPath) {
          await this.session.openFile(unit.openPath);
          if (!live()) return;
          this.set({ files: this.state.files + 1 });
        }
        for (const item of unit.items) {
          await this.waitWhilePaused();
          if (!live()) return;
          if (item.type === 'silence') {
            await this.session.addSilence(item.ms);
          } else {
            await this.session.addSpeech(item.text, item.voice ?? req.voice);
          }
          if (!live()) return;
          if (item.type === 'speech')
            this.set({ doneChars: this.state.doneChars + item.text.length, chapter: unit.label, chapterNo: unit.no });
        }
      }
      const seconds = Number(await this.session.finish(false));
      if (!live()) return;
      this.set({ phase: 'done', seconds, ...this.frozen() });
    } catch (e) {
      if (!live()) return;
      await this.session.finish(true).catch(() => {});
      this.set({ phase: 'failed', message: errorText(e), ...this.frozen() });
    } finally {
      if (live()) await this.session.unloadVoices().catch(() => {});
    }
  }
}
