// The picture book's narrator: a natural voice chosen once and kept, with its sample line.
import type { TtsStatus } from "../../../bridge/commands";
import { readKey, writeKey } from "../../../shared/storage";
import type { Voice } from "./pageClip";

export const NARRATOR_KEY = "vernaco.picturebook.narrator";
export const NARRATOR_SAMPLE = "Once upon a time, in a forest far, far away, a little fox found a very big moon.";
export { NATURAL_VOICES_MISSING as NATURAL_MISSING } from "../../../shared/speech/missing";
import { NATURAL_VOICES_MISSING as NATURAL_MISSING } from "../../../shared/speech/missing";

/** The narrator among the natural voices listed (the stored one, else the first), or the reason there is none. */
export function narratorChoice(status: TtsStatus | null): Voice | { error: string } {
  const natural = status?.engines.find((e) => e.id === "natural");
  if (!status?.available || !natural || natural.voices.length === 0) return { error: NATURAL_MISSING };
  const stored = readKey(NARRATOR_KEY);
  const voice = natural.voices.some((v) => v.id === stored) ? stored! : natural.voices[0].id;
  return { engine: "natural", voice, sampleRate: natural.sampleRate };
}

export const setNarrator = (voice: string) => writeKey(NARRATOR_KEY, voice);
