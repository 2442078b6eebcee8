// The voice reading aloud uses, in the manuscript and the picture book alike: the engine and voice
// last chosen, kept on this computer, or else the first installed.
import type { EngineInfo, TtsStatus } from "../../bridge/commands";
import { readKey, writeKey } from "../storage";

export { VOICES_MISSING } from "./missing";

const ENGINE_KEY = "vernaco.readaloud.engine";
const voiceKey = (engine: string) => `vernaco.readaloud.voice.${engine}`;

/** The chosen engine and voice among those listed, falling back to the first of each. */
export function chooseVoice(status: TtsStatus): { engine: EngineInfo; voice: string } | null {
  const engines = status.engines.filter((e) => e.voices.length > 0);
  if (!status.available || engines.length === 0) return null;
  const stored = readKey(ENGINE_KEY);
  const engine = engines.find((e) => e.id === stored && (stored === "fast" || stored === "natural")) ?? engines[0];
  const voice = readKey(voiceKey(engine.id));
  return { engine, voice: engine.voices.some((v) => v.id === voice) ? voice! : engine.voices[0].id };
}

export const setEngine = (id: string) => writeKey(ENGINE_KEY, id);
export const setVoice = (engine: string, id: string) => writeKey(voiceKey(engine), id);
