// The "Read aloud" popover of the editor's Tools tab: the engine and voice, a sample of the voice,
// start, pause or resume and stop, the progress in parts, "Preparing the next part…" while the
// next clip is late, and the run's error until it is dismissed. Closing it keeps reading. As the
// reading-voice menu ("Reading voice" on the Tools tab, "tamsu:open-voice") it holds only the voice.
import { useOutsideClose } from "../../shared/useOutsideClose";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useKeepInWindow } from "../../shared/keepInWindow";
import type { Editor } from "@tiptap/core";
import type { TtsStatus } from "../../bridge/commands";
import { chooseVoice, setEngine, setVoice, VOICES_MISSING } from "../../shared/speech/voiceChoice";
import { InstallHint } from "../../shared/speech/installHints";
import { readAloud } from "./readAloud";
import { manuscriptDictation } from "../dictation/session";
import { STOP_DICTATING_FIRST } from "./tools";

export const BUFFERING_TEXT = "Preparing the next part…";

const useReader = () =>
  useSyncExternalStore(
    (fn) => readAloud.subscribe(fn),
    () => readAloud.state,
  );

export function ReadAloudPopover({ editor, onClose, voiceOnly = false }: { editor: Editor | null; onClose: () => void; voiceOnly?: boolean }) {
  const state = useReader();
  // undefined while the engine list is being fetched, null when it could not be.
  const [status, setStatus] = useState<TtsStatus | null | undefined>(undefined);
  const [, bump] = useState(0);
  const ref = useRef<HTMLDivElement>(null);
  useKeepInWindow(ref);

  useEffect(() => {
    let live = true;
    void readAloud.loadStatus().then((s) => live && setStatus(s));
    return () => {
      live = false;
    };
  }, []);

  // The toolbar button toggles the popover itself.
  useOutsideClose(ref, onClose, voiceOnly ? "[data-testid=tool-voice]" : "[data-testid=toolbar-pin-readAloud]");

  const choice = status ? chooseVoice(status) : null;
  const engines = status ? status.engines.filter((e) => e.voices.length > 0) : [];
  const running = state.phase !== "idle";
  // Dictation may have started while the popover was open.
  const dictating = useSyncExternalStore(
    (fn) => manuscriptDictation.subscribe(fn),
    () => manuscriptDictation.active,
  );
  const missing = status === null || (status !== undefined && !choice);

  return (
    <div className="vn-picker vn-read-aloud" ref={ref} role="dialog" aria-label={voiceOnly ? "Reading voice" : "Read aloud"} data-testid={voiceOnly ? "reading-voice" : "read-aloud"} data-phase={state.phase}>
      <div className="vn-read-aloud-head">{voiceOnly ? "Reading voice" : "Read aloud"}</div>
      {status === undefined && <div className="vn-hint">Looking for the reading voices…</div>}
      {missing && <div className="vn-read-aloud-missing">{VOICES_MISSING}</div>}
      {missing && <InstallHint message={VOICES_MISSING} className="vn-hint" />}
      {choice && (
        <div className="vn-read-aloud-voice">
          <label>
            Engine{" "}
            <select
              data-testid="read-aloud-engine"
              value={choice.engine.id}
              disabled={running}
              onChange={(e) => {
                setEngine(e.target.value);
                bump((n) => n + 1);
              }}
            >
              {engines.map((e) => (
                <option key={e.id} value={e.id}>
                  {e.label}
                </option>
              ))}
            </select>
          </label>
          <label>
            Voice{" "}
            <select
              data-testid="read-aloud-voice"
              value={choice.voice}
              disabled={running}
              onChange={(e) => {
                setVoice(choice.engine.id, e.target.value);
                bump((n) => n + 1);
              }}
            >
              {choice.engine.voices.map((v) => (
                <option key={v.id} value={v.id}>
                  {v.label}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="vn-link" data-testid="read-aloud-preview" disabled={running} onClick={() => void readAloud.preview()}>
            Hear this voice
          </button>
        </div>
      )}
      {!voiceOnly && <div className="vn-read-aloud-controls">
        {!running ? (
          <button
            type="button"
            data-testid="read-aloud-start"
            disabled={!editor || missing || dictating}
            title={dictating ? STOP_DICTATING_FIRST : undefined}
            onClick={() => editor && !manuscriptDictation.active && void readAloud.start(editor)}
          >
            ▶ Read aloud
          </button>
        ) : (
          <>
            <button type="button" data-testid="read-aloud-pause" disabled={state.phase === "starting"} onClick={() => readAloud.togglePause()}>
              {state.phase === "paused" ? "▶ Resume" : "❚❚ Pause"}
            </button>
            <button type="button" data-testid="read-aloud-stop" onClick={() => readAloud.stop()}>
              ■ Stop
            </button>
          </>
        )}
      </div>}
      {!voiceOnly && !running && !state.error && <div className="vn-hint">Reads the selection, or the whole scene when nothing is selected.</div>}
      {!voiceOnly && state.progress && (
        <div className="vn-read-aloud-progress" data-testid="read-aloud-progress" data-done={state.progress.done} data-total={state.progress.total}>
          {state.phase === "starting" ? "Starting…" : `Part ${Math.min(state.progress.done, state.progress.total)} of ${state.progress.total}`}
        </div>
      )}
      {!voiceOnly && state.buffering && <div className="vn-hint" data-testid="read-aloud-buffering">{BUFFERING_TEXT}</div>}
      {state.error && (
        <div className="vn-read-aloud-error" role="alert" data-testid="read-aloud-error">
          <span>{state.error}</span>{" "}
          <button type="button" className="vn-link" onClick={() => readAloud.dismiss()}>
            Dismiss
          </button>
        </div>
      )}
    </div>
  );
}
