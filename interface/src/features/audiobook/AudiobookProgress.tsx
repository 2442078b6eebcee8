// The running audiobook on every screen: a small card at the top right, and the large progress
// window it opens. Cancel waits out its Undo notice before anything is deleted.
import { useEffect, useRef, useState } from "react";
import { notify } from "../../stores/notices";
import { useModal } from "../../shared/modal";
import { elapsedMs, type JobState } from "./job";
import { audiobookJob, useAudiobookJob } from "./jobStore";
import { formatDuration } from "./naming";
import "./audiobook.css";

const ESTIMATE_AFTER_MS = 8000;

/** Seconds left at the pace so far, or null while there is too little to go on. */
export function secondsLeft(s: JobState, now: number): number | null {
  const elapsed = elapsedMs(s, now);
  if (elapsed <= ESTIMATE_AFTER_MS || s.doneChars <= 0) return null;
  return ((elapsed / s.doneChars) * Math.max(0, s.totalChars - s.doneChars)) / 1000;
}

export const percentOf = (s: JobState) => (s.phase === "done" ? 100 : s.totalChars > 0 ? Math.min(100, Math.round((100 * s.doneChars) / s.totalChars)) : 0);

let cancelling = false;

/** Cancel: a warning with Undo for 10 s; only then is the job stopped and its files deleted. */
export function cancelAudiobook(): void {
  if (cancelling) return;
  const undo = audiobookJob.cancel();
  if (!undo) return;
  cancelling = true;
  const settle = audiobookJob.subscribe((s) => {
    if (s.phase === "idle") {
      cancelling = false;
      settle();
    }
  });
  notify.undo("Stopping the audiobook", "It stops when this message goes, and what has been made so far is deleted.", () => {
    cancelling = false;
    settle();
    undo();
  });
}

function useTick(on: boolean): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!on) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [on]);
  return on ? now : Date.now();
}

const titleOf = (s: JobState) => s.bookTitle || "Audiobook";

export function AudiobookProgress() {
  const s = useAudiobookJob();
  const now = useTick(s.phase === "running");
  if (s.phase === "idle") return null;
  return s.expanded ? <ProgressWindow s={s} now={now} /> : <ProgressCard s={s} now={now} />;
}

function PauseCancel({ s }: { s: JobState }) {
  if (s.phase !== "running" && s.phase !== "paused") return null;
  return (
    <>
      <button
        type="button"
        className="btn"
        data-testid="audiobook-pause"
        onClick={(e) => {
          e.stopPropagation();
          if (s.phase === "paused") audiobookJob.resume();
          else audiobookJob.pause();
        }}
      >
        {s.phase === "paused" ? "Resume" : "Pause"}
      </button>
      <button
        type="button"
        className="btn"
        data-testid="audiobook-cancel"
        onClick={(e) => {
          e.stopPropagation();
          cancelAudiobook();
        }}
      >
        Cancel
      </button>
    </>
  );
}

function Bar({ percent }: { percent: number }) {
  return (
    <div className="audiobook-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
      <div style={{ width: `${percent}%` }} />
    </div>
  );
}

function ProgressWindow({ s, now }: { s: JobState; now: number }) {
  const box = useRef<HTMLDivElement>(null);
  const shrink = () => audiobookJob.setExpanded(false);
  useModal(box, shrink);
  const percent = percentOf(s);
  const left = secondsLeft(s, now);
  const active = s.phase === "running" || s.phase === "paused";
  const dismiss = () => audiobookJob.dismiss();
  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && shrink()}>
      <div ref={box} className="dialog audiobook-progress" role="dialog" aria-modal="true" aria-label="Audiobook progress" data-testid="audiobook-progress" data-phase={s.phase}>
        <div className="dialog-head">
          <h2>{`Audiobook: ${titleOf(s)}`}</h2>
          <button type="button" className="btn btn--ghost" aria-label="Close" title="Close" onClick={shrink}>
            ×
          </button>
        </div>
        {active ? (
          <>
            <p data-testid="audiobook-status">{s.phase === "paused" ? "Paused" : "Making your audiobook…"}</p>
            <Bar percent={percent} />
            <p data-testid="audiobook-percent">
              {`${percent}%`}
              {s.chapterNo > 0 ? ` · Chapter ${s.chapterNo} of ${s.chapterCount}` : ""}
            </p>
            {s.chapter ? <p data-testid="audiobook-reading">{`Reading: ${s.chapter}`}</p> : null}
            <p>{`Time so far: ${formatDuration(elapsedMs(s, now) / 1000)}`}</p>
            <p data-testid="audiobook-left">
              {s.phase === "paused" ? "paused" : left === null ? "Estimating the time left…" : `About ${formatDuration(left)} left`}
            </p>
            <p className="muted audiobook-note">
              Close this window and keep using Vernaco: a small progress card stays at the top right, and clicking it brings this back.
              Keep Vernaco open until it finishes. The computer will be busy while it works.
            </p>
            <div className="dialog-actions">
              <PauseCancel s={s} />
            </div>
          </>
        ) : s.phase === "done" ? (
          <>
            <p className="audiobook-done" data-testid="audiobook-ready">
              Your audiobook is ready ✓
            </p>
            <p data-testid="audiobook-summary">
              {`${formatDuration(s.seconds)} of audio${s.files > 1 ? ` in ${s.files} files` : ""}${s.hasSample ? ", plus a short sample" : ""}`}
            </p>
            <p className="audiobook-path" data-testid="audiobook-result">
              {s.resultPath}
            </p>
            <div className="dialog-actions">
              <button type="button" className="btn btn--primary" data-testid="audiobook-done" onClick={dismiss}>
                Done
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="audiobook-error">The audiobook couldn't be finished</p>
            <p data-testid="audiobook-message">{s.message}</p>
            <div className="dialog-actions">
              <button type="button" className="btn" data-testid="audiobook-dismiss" onClick={dismiss}>
                Dismiss
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function ProgressCard({ s, now }: { s: JobState; now: number }) {
  const percent = percentOf(s);
  const left = secondsLeft(s, now);
  const open = () => audiobookJob.setExpanded(true);
  const active = s.phase === "running" || s.phase === "paused";
  return (
    <div
      className="audiobook-card"
      role="button"
      tabIndex={0}
      data-testid="audiobook-card"
      data-phase={s.phase}
      onClick={open}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          open();
        }
      }}
    >
      {active ? (
        <>
          <div className="audiobook-card-head">
            <strong>{`Audiobook: ${titleOf(s)}`}</strong>
            <span>{`${percent}%`}</span>
          </div>
          <Bar percent={percent} />
          <div className="muted">{s.phase === "paused" ? "Paused" : s.chapterNo > 0 ? `Chapter ${s.chapterNo} of ${s.chapterCount}` : s.chapter}</div>
          <div className="muted">
            {s.phase === "paused"
              ? `${formatDuration(elapsedMs(s, now) / 1000)} so far`
              : left === null
                ? "estimating time left…"
                : `about ${formatDuration(left)} left`}
          </div>
          <div className="audiobook-card-actions">
            <PauseCancel s={s} />
          </div>
        </>
      ) : (
        <>
          <strong>{s.phase === "done" ? `Audiobook ready: ${titleOf(s)}` : `Audiobook stopped: ${titleOf(s)}`}</strong>
          <div className="muted">{s.phase === "done" ? "Click to see where it is." : "Click for details."}</div>
          <div className="audiobook-card-actions">
            <button
              type="button"
              className="btn"
              onClick={(e) => {
                e.stopPropagation();
                audiobookJob.dismiss();
              }}
            >
              Dismiss
            </button>
          </div>
        </>
      )}
    </div>
  );
}
