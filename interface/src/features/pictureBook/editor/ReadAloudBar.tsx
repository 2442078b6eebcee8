// Reading the book aloud from the open page: start, pause, stop, the narrator, and what went wrong.
import { useEffect, useState, useSyncExternalStore } from "react";
import { InstallHint } from "../../../shared/speech/installHints";
import { ttsStatus, type TtsStatus } from "../../../bridge/commands";
import { narratorChoice, setNarrator, NARRATOR_KEY } from "../narration/narrator";
import type { PageReader } from "../narration/pageReader";
import type { Voice } from "../narration/pageClip";
import { readKey } from "../../../shared/storage";

export function ReadAloudBar({ reader, start }: { reader: PageReader; start(voice?: Voice): void }) {
  const st = useSyncExternalStore(
    (fn) => reader.subscribe(fn),
    () => reader.state,
  );
  const [status, setStatus] = useState<TtsStatus | null>(null);
  const [useNarrator, setUseNarrator] = useState(() => readKey(NARRATOR_KEY) !== null);
  useEffect(() => {
    let live = true;
    ttsStatus().then(
      (s) => live && setStatus(s),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const natural = status?.engines.find((e) => e.id === "natural");
  const choice = narratorChoice(status);
  const busy = st.phase !== "idle";
  return (
    <div className="pb-read" data-testid="pb-reading" data-phase={st.phase} data-page={st.page ?? ""} data-sentence={st.sentence ?? ""}>
      {busy ? (
        <>
          <button type="button" className="btn btn--small" data-testid="pb-read-pause" onClick={() => reader.togglePause()}>
            {st.phase === "paused" ? "Resume" : "Pause"}
          </button>
          <button type="button" className="btn btn--small" data-testid="pb-read-stop" onClick={() => reader.stop()}>
            Stop
          </button>
          {st.buffering ? <span className="muted">Preparing the next page…</span> : null}
        </>
      ) : (
        <button type="button" className="btn btn--small" data-testid="pb-read-start" onClick={() => start(useNarrator && !("error" in choice) ? choice : undefined)}>
          Read aloud
        </button>
      )}
      {natural && natural.voices.length ? (
        <label className="pb-field" title="The natural voice that reads this picture book">
          <input type="checkbox" checked={useNarrator} onChange={(e) => setUseNarrator(e.target.checked)} />
          Narrator
          <select
            data-testid="pb-narrator"
            value={"error" in choice ? "" : choice.voice}
            disabled={!useNarrator}
            onChange={(e) => {
              setNarrator(e.target.value);
              setStatus({ ...status! });
            }}
          >
            {natural.voices.map((v) => (
              <option key={v.id} value={v.id}>
                {v.label}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {st.error ? (
        <span className="pb-read-error" role="alert" data-testid="pb-read-error">
          {st.error}{" "}
          <button type="button" className="btn btn--ghost btn--small" onClick={() => reader.dismiss()}>
            Dismiss
          </button>
          <InstallHint message={st.error} className="pb-install-hint muted" />
        </span>
      ) : null}
    </div>
  );
}
