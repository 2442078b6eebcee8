// The cover designer's saving: a design is written a pause after its last change, at once when
// asked, and before the window closes.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { registerPendingSave } from "../../shared/pendingSaves";
import type { Designer } from "./designer";
import { serializeCoverDoc, type CoverKind } from "./project";
import type { CoverStore } from "./stores";

const SAVE_DELAY_MS = 1500;

export type CoverSaveState = "saved" | "unsaved" | "saving";

export interface CoverSavingOptions {
  store: CoverStore | null;
  designer: RefObject<Designer | null>;
  /** The kind of the design on the surface. */
  kind: RefObject<CoverKind | null>;
  refresh: () => void;
  setStatus: (status: string) => void;
}

export function useCoverSaving({ store, designer, kind, refresh, setStatus }: CoverSavingOptions) {
  const [saveState, setSaveState] = useState<CoverSaveState>("saved");
  const saveTimer = useRef<number | null>(null);

  const saveNow = useCallback(async () => {
    if (saveTimer.current !== null) {
      window.clearTimeout(saveTimer.current);
      saveTimer.current = null;
    }
    const d = designer.current;
    const k = kind.current;
    if (!d || !k || !store || !store.autosave) return;
    setSaveState("saving");
    try {
      await store.save(k, serializeCoverDoc(d.toDoc()));
      setSaveState("saved");
      setStatus("All changes saved");
    } catch (e) {
      setSaveState("unsaved");
      setStatus(`Couldn't save the cover design: ${String(e instanceof Error ? e.message : e)}`);
    }
  }, [store, designer, kind, setStatus]);

  const onChange = useCallback(() => {
    setSaveState("unsaved");
    refresh();
    if (!store?.autosave) return;
    if (saveTimer.current !== null) window.clearTimeout(saveTimer.current);
    saveTimer.current = window.setTimeout(() => void saveNow(), SAVE_DELAY_MS);
  }, [saveNow, store, refresh]);

  useEffect(() => registerPendingSave(() => saveNow()), [saveNow]);

  return { saveState, setSaveState, saveNow, onChange };
}
