// Dictation into any text field outside the manuscript: Alt + Shift + M, a small microphone
// button at the right edge of the focused field, or "Dictate here" in the field's menu.
import { lazy, Suspense, useEffect, useState } from "react";
import { Icon } from "../../shared/icons";
import { buttonLabel } from "./controller";
import { FIELD_PREFS, fieldDictation, useDictation } from "./session";
import { dictatable, fieldTarget } from "./targets";
import "./dictation.css";

// Where the speech model's files go: loaded only when an error is shown.
const InstallHint = lazy(() => import("../../shared/speech/installHints"));

const MIN_W = 150;
const MIN_H = 18;

function fieldOf(el: Element | null): HTMLElement | null {
  if (!dictatable(el)) return null;
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return el;
  const root = el.closest("[contenteditable='true'], [contenteditable='']");
  return root instanceof HTMLElement ? root : null;
}

export function toggleFieldDictation(field: HTMLElement): void {
  if (fieldDictation.active) void fieldDictation.stop();
  else void fieldDictation.start(fieldTarget(field), FIELD_PREFS);
}

/** The field's menu items: "Dictate here", or "Stop dictating" while a run goes on. */
export function fieldMenuItems(target: Element): { label: string; shortcut: string; run: () => void }[] {
  const f = fieldOf(target);
  if (!f) return [];
  return [{ label: fieldDictation.active ? "Stop dictating" : "Dictate here", shortcut: "Alt + Shift + M", run: () => toggleFieldDictation(f) }];
}

export function FieldDictation() {
  const s = useDictation(fieldDictation);
  const [field, setField] = useState<HTMLElement | null>(null);
  const [, redraw] = useState(0);

  useEffect(() => {
    const onFocus = () => setField(fieldOf(document.activeElement));
    const onKey = (e: KeyboardEvent) => {
      if (!e.altKey || !e.shiftKey || e.ctrlKey || e.key.toLowerCase() !== "m") return;
      const f = fieldOf(document.activeElement);
      if (fieldDictation.active) void fieldDictation.stop();
      else if (f) toggleFieldDictation(f);
    };
    const onMove = () => redraw((n) => n + 1);
    document.addEventListener("focusin", onFocus);
    document.addEventListener("focusout", onFocus);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", onMove);
    window.addEventListener("scroll", onMove, true);
    return () => {
      document.removeEventListener("focusin", onFocus);
      document.removeEventListener("focusout", onFocus);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", onMove);
      window.removeEventListener("scroll", onMove, true);
    };
  }, []);

  const rect = field?.isConnected ? field.getBoundingClientRect() : null;
  const showButton = !!rect && rect.width >= MIN_W && rect.height >= MIN_H;
  return (
    <>
      {showButton && rect ? (
        <button
          type="button"
          className={"vn-field-mic" + (s.phase !== "idle" ? " vn-field-mic--on" : "")}
          data-testid="field-dictate"
          data-over-modals
          data-no-dictate
          title={s.phase === "idle" ? "Dictate (Alt + Shift + M)" : buttonLabel(s)}
          aria-label={s.phase === "idle" ? "Dictate" : buttonLabel(s)}
          style={{ top: rect.top + Math.max(0, (Math.min(rect.height, 40) - 22) / 2), left: rect.right - 26 }}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => field && toggleFieldDictation(field)}
        >
          {s.phase === "idle" ? <Icon name="microphone" size={14} /> : "■"}
        </button>
      ) : null}
      {s.phase !== "idle" || s.error ? (
        <div className="vn-field-dictation" role="status" data-over-modals data-testid="field-dictation" data-phase={s.phase} data-no-dictate>
          {s.phase !== "idle" ? <span>{buttonLabel(s)}</span> : null}
          {s.error ? (
            <>
              <span className="vn-dictation-error" data-testid="field-dictation-error">
                {s.error}
              </span>
              <Suspense fallback={null}>
                <InstallHint message={s.error} />
              </Suspense>
              <button type="button" className="btn btn--ghost" onClick={() => fieldDictation.clearError()}>
                Dismiss
              </button>
            </>
          ) : null}
        </div>
      ) : null}
    </>
  );
}
