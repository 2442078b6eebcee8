// A dictation run: the recogniser loaded, the microphone captured and cut into utterances, each
// transcribed in turn (a promise chain keeps the speaking order) and typed at the cursor
// through the text processor. One controller serves the manuscript, another every other field.
import { dictationEngine, type Call, type DictationEngine } from "../../bridge/commands";
import type { DictationItem, DictationProcessor } from "./textProcessor";
import type { Chunk, Chunker } from "./chunker";
import type { TaggerModel } from "./tagger";
import type { Capture, StartCapture } from "./capture";

// The text rules, the chunker, the tagger and the microphone load with the first dictation:
// every window has a controller, few ever dictate.
type RunParts = typeof import("./runParts");
let partsOnce: Promise<RunParts> | null = null;
function runParts(): Promise<RunParts> {
  partsOnce ??= import("./runParts");
  return partsOnce;
}

export { SPEECH_MODEL_MISSING as MODEL_MISSING } from "../../shared/speech/missing";
import { SPEECH_MODEL_MISSING as MODEL_MISSING } from "../../shared/speech/missing";
export const MIC_BLOCKED = "Microphone access is blocked. Allow it for Vernaco in Windows Settings → Privacy & security → Microphone.";
export const NO_MIC = "No microphone was found.";
export const UNLOAD_AFTER_MS = 600_000;
const LONG_PAUSE_MS = 3000;

export type DictationPhase = "idle" | "starting" | "listening" | "stopping";

export interface DictationState {
  phase: DictationPhase;
  /** Chunks sent and not yet typed. */
  pending: number;
  /** What starting is doing now. */
  message: string;
  error: string | null;
}

export interface DictationPrefs {
  autoDialogue: boolean;
  autoParagraph: boolean;
  pauseParagraphs: boolean;
}

/** Where the words go. */
export interface DictationTarget {
  /** The text before the cursor in the current block. */
  before(): string;
  multiLine: boolean;
  type(items: DictationItem[]): void;
}

/** An error as the dictation screens show it. */
export function dictationErrorText(e: unknown): string {
  const text =
    typeof e === "string"
      ? e
      : e instanceof Error || (typeof DOMException !== "undefined" && e instanceof DOMException)
        ? `${(e as Error).name}: ${(e as Error).message}`
        : typeof e === "object" && e !== null && "message" in e
          ? String((e as { message: unknown }).message)
          : String(e);
  if (/NotAllowed|Permission|denied/.test(text)) return MIC_BLOCKED;
  if (/NotFound|DevicesNotFound/.test(text)) return NO_MIC;
  return text.replace(/^Error: /, "");
}

const SENTENCE_END = /[.!?…][”’"')\]]*\s*$/u;

/** The context of the next chunk from the text before the cursor. */
export function contextOf(before: string): { startsSentence: boolean; atBlockStart: boolean } {
  const blank = before.trim() === "";
  return { startsSentence: blank || SENTENCE_END.test(before), atBlockStart: blank };
}

// The tagger is fetched once per interface; a failure means the pattern rules from then on.
let taggerOnce: Promise<TaggerModel | null> | null = null;
export function sharedTagger(load: () => Promise<TaggerModel> = () => runParts().then((p) => p.loadTagger())): Promise<TaggerModel | null> {
  taggerOnce ??= load().catch(() => {
    console.warn("Dialogue tagger unavailable; using pattern rules instead.");
    return null;
  });
  return taggerOnce;
}

export interface ControllerOptions {
  /** Reaches the recogniser; tests give their own. */
  invoke?: Call;
  /** The manuscript uses the tagger and shows its start-up steps. */
  manuscript: boolean;
  capture?: StartCapture;
  tagger?: () => Promise<TaggerModel | null>;
}

export class DictationController {
  state: DictationState = { phase: "idle", pending: 0, message: "", error: null };
  private listeners = new Set<() => void>();
  private capture: Capture | null = null;
  private chunker: Chunker | null = null;
  private queue: Promise<void> = Promise.resolve();
  private processor: DictationProcessor | null = null;
  private tagger: TaggerModel | null = null;
  private target: DictationTarget | null = null;
  private unloadTimer: ReturnType<typeof setTimeout> | null = null;
  private run = 0;
  private parts: RunParts | null = null;

  private readonly engine: DictationEngine;

  constructor(private readonly opts: ControllerOptions) {
    this.engine = dictationEngine(opts.invoke);
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<DictationState>) {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn();
  }

  get active(): boolean {
    return this.state.phase !== "idle";
  }

  /** The element or editor dictated into, while running. */
  get current(): DictationTarget | null {
    return this.target;
  }

  clearError(): void {
    this.set({ error: null });
  }

  async start(target: DictationTarget, prefs: DictationPrefs): Promise<void> {
    if (this.state.phase !== "idle") return;
    const run = ++this.run;
    if (this.unloadTimer) clearTimeout(this.unloadTimer);
    this.unloadTimer = null;
    this.target = target;
    this.set({ phase: "starting", error: null, pending: 0, message: this.opts.manuscript ? "Loading speech model…" : "" });
    const live = () => run === this.run;
    try {
      const status = await this.engine.status();
      if (!status?.available) throw MODEL_MISSING;
      await this.engine.load();
      if (!live()) return;
      const parts = (this.parts ??= await runParts());
      if (!live()) return;
      this.tagger = null;
      if (this.opts.manuscript) {
        this.tagger = await (this.opts.tagger ?? (() => sharedTagger()))();
        if (!live()) return;
      }
      this.processor = new parts.DictationProcessor(prefs);
      if (this.opts.manuscript) this.set({ message: "Starting microphone…" });
      let rate = 16000;
      this.chunker = null;
      const capture = await (this.opts.capture ?? parts.startMicrophone)((block) => this.chunker?.push(block));
      if (!live()) {
        capture.stop();
        return;
      }
      rate = capture.rate;
      this.capture = capture;
      this.chunker = new parts.Chunker(rate, (c) => this.enqueue(c, rate, run));
      this.set({ phase: "listening", message: "" });
    } catch (e) {
      if (!live()) return;
      this.capture?.stop();
      this.capture = null;
      this.chunker = null;
      this.target = null;
      this.set({ phase: "idle", message: "", error: dictationErrorText(e) });
    }
  }

  private enqueue(chunk: Chunk, rate: number, run: number) {
    // Chunks exist only once a run has started, so the parts are loaded.
    const samples = this.parts!.resampleTo16k(chunk.samples, rate);
    this.set({ pending: this.state.pending + 1 });
    this.queue = this.queue.then(async () => {
      try {
        const text = await this.engine.transcribe(samples);
        if (run !== this.run || !this.target || !this.processor) return;
        const ctx = contextOf(this.target.before());
        const items = this.processor.process(
          text ?? "",
          { ...ctx, atBlockStart: ctx.atBlockStart, afterLongPause: this.target.multiLine && chunk.pauseBeforeMs >= LONG_PAUSE_MS },
          this.tagger,
        );
        if (items.length) this.target.type(items);
      } catch (e) {
        // A failed utterance is shown; dictation goes on.
        if (run === this.run) this.set({ error: dictationErrorText(e) });
      } finally {
        if (run === this.run) this.set({ pending: Math.max(0, this.state.pending - 1) });
      }
    });
  }

  /** Types what is still coming, releases the microphone and ends the run. */
  async stop(): Promise<void> {
    if (this.state.phase !== "starting" && this.state.phase !== "listening") return;
    if (this.state.phase === "starting") {
      // Nothing was captured yet: the start is abandoned.
      this.run++;
      this.target = null;
      this.set({ phase: "idle", message: "" });
      this.scheduleUnload();
      return;
    }
    this.set({ phase: "stopping", message: "Finishing…" });
    this.chunker?.flush();
    this.chunker = null;
    this.capture?.stop();
    this.capture = null;
    await this.queue;
    const end = this.processor?.finish() ?? [];
    if (end.length) this.target?.type(end);
    this.processor = null;
    this.target = null;
    this.set({ phase: "idle", message: "", pending: 0 });
    this.scheduleUnload();
  }

  private scheduleUnload() {
    if (this.unloadTimer) clearTimeout(this.unloadTimer);
    this.unloadTimer = setTimeout(() => {
      this.unloadTimer = null;
      if (this.state.phase === "idle") void this.engine.unload().catch(() => {});
    }, UNLOAD_AFTER_MS);
  }
}

/** The button's words for a state. */
export function buttonLabel(s: DictationState): string {
  if (s.phase === "idle") return "Dictate";
  if (s.phase === "starting") return s.message || "Starting…";
  if (s.pending > 0) return `Stop · typing (${s.pending})`;
  return s.phase === "stopping" ? "Finishing…" : "Stop";
}
