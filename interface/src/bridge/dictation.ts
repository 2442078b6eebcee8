// The speech recogniser behind dictation: loaded when a run starts, fed one utterance at a time,
// unloaded a while after the last run.
import { invoke, type Call } from "./ipc";

export interface DictationEngine {
  status(): Promise<{ available?: boolean } | null>;
  load(): Promise<unknown>;
  /** The words of one utterance (16 kHz mono samples). */
  transcribe(samples: Float32Array): Promise<string>;
  unload(): Promise<unknown>;
}

/** The recogniser over a call: the bridge's own, or a test's. */
export function dictationEngine(call: Call = invoke): DictationEngine {
  return {
    status: async () => (await call("dictation_status")) as { available?: boolean } | null,
    load: () => call("dictation_load"),
    transcribe: async (samples) => (await call("dictation_transcribe", { samples: Array.from(samples) })) as string,
    unload: () => call("dictation_unload"),
  };
}
