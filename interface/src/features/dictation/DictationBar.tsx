// The manuscript's dictation strip: what dictation is doing, Stop, the options, and errors
// with Dismiss. Shown while dictating and while an error waits.
import { useState } from "react";
import { InstallHint } from "../../shared/speech/installHints";
import type { Editor } from "@tiptap/core";
import { buttonLabel, type DictationPrefs } from "./controller";
import { manuscriptDictation, readDictationPrefs, setDictationPref, useDictation } from "./session";
import { editorTarget } from "./targets";
import "./dictation.css";

const OPTIONS: [keyof DictationPrefs, string][] = [
  ["autoDialogue", "Put quotation marks around dialogue"],
  ["autoParagraph", "Start a new paragraph when a different character speaks"],
  ["pauseParagraphs", "Start a new paragraph after a pause of 3 seconds or more"],
];

export function toggleManuscriptDictation(editor: Editor): void {
  if (manuscriptDictation.active) void manuscriptDictation.stop();
  else void manuscriptDictation.start(editorTarget(editor), readDictationPrefs());
}

export function DictationBar({ editor }: { editor: Editor | null }) {
  const s = useDictation(manuscriptDictation);
  const [prefs, setPrefs] = useState(readDictationPrefs);
  if (s.phase === "idle" && !s.error) return null;
  return (
    <div className="vn-dictation" role="status" data-testid="dictation-bar" data-phase={s.phase}>
      {s.phase !== "idle" ? (
        <div className="vn-dictation-row">
          <span className="vn-dictation-dot" aria-hidden />
          <button
            type="button"
            className="btn"
            data-testid="dictation-button"
            disabled={s.phase === "stopping"}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => (editor ? toggleManuscriptDictation(editor) : void manuscriptDictation.stop())}
          >
            {buttonLabel(s)}
          </button>
          {s.phase === "listening" ? <span className="muted">Listening… speak, and say “comma” or “new paragraph” for marks.</span> : null}
        </div>
      ) : null}
      {s.phase !== "idle" ? (
        <div className="vn-dictation-options">
          {OPTIONS.map(([key, label]) => (
            <label key={key}>
              <input type="checkbox" checked={prefs[key]} onChange={(e) => setPrefs(setDictationPref(key, e.target.checked))} />
              {label}
            </label>
          ))}
        </div>
      ) : null}
      {s.error ? (
        <div className="vn-dictation-error" role="alert">
          <span data-testid="dictation-error">{s.error}</span>
          <InstallHint message={s.error} />
          <button type="button" className="btn btn--ghost" data-testid="dictation-dismiss" onClick={() => manuscriptDictation.clearError()}>
            Dismiss
          </button>
        </div>
      ) : null}
    </div>
  );
}
