// The two dictation controllers (the manuscript's and the one for every other field), the
// manuscript's options, and a hook that follows a controller.
import { useSyncExternalStore } from "react";
import { readJson, writeJson, isRecord } from "../../shared/storage";
import { DictationController, type DictationPrefs, type DictationState } from "./controller";

export const manuscriptDictation = new DictationController({ manuscript: true });
export const fieldDictation = new DictationController({ manuscript: false });

const PREFS_KEY = "vernaco.dictation.prefs";
export const DEFAULT_PREFS: DictationPrefs = { autoDialogue: true, autoParagraph: true, pauseParagraphs: true };
/** Other fields never add quotation marks or speaker paragraphs. */
export const FIELD_PREFS: DictationPrefs = { autoDialogue: false, autoParagraph: false, pauseParagraphs: true };

export function readDictationPrefs(): DictationPrefs {
  return readJson(PREFS_KEY, DEFAULT_PREFS, (v) => {
    if (!isRecord(v)) return undefined;
    const out = { ...DEFAULT_PREFS };
    for (const k of Object.keys(DEFAULT_PREFS) as (keyof DictationPrefs)[]) if (typeof v[k] === "boolean") out[k] = v[k] as boolean;
    return out;
  });
}

export function setDictationPref(key: keyof DictationPrefs, value: boolean): DictationPrefs {
  const next = { ...readDictationPrefs(), [key]: value };
  writeJson(PREFS_KEY, next);
  return next;
}

export function useDictation(c: DictationController): DictationState {
  return useSyncExternalStore(
    (fn) => c.subscribe(fn),
    () => c.state,
  );
}
