import { useEffect } from "react";
import { notify } from "../../stores/notices";
import { percentOf, useUpdates } from "./updateCheck";
import "./updates.css";

/** The offer, its progress and its failure notice. */
export default function UpdateOfferCard() {
  const state = useUpdates((s) => s.state);
  const { notNow, updateNow, dismissFailure } = useUpdates.getState();

  useEffect(() => {
    if (state.kind !== "failed") return;
    notify.error("The update didn't install", "Nothing was changed. Check your connection and try again later.");
    dismissFailure();
  }, [state.kind, dismissFailure]);

  if (state.kind === "idle" || state.kind === "failed") return null;
  const { offer } = state;
  const percent = state.kind === "downloading" ? percentOf(state.done, state.total) : 100;
  return (
    <div className="update-card" role="dialog" aria-label="Update available" data-testid="update-card" data-state={state.kind}>
      <div className="update-card-title">
        Vernaco <span data-testid="update-version">{offer.version}</span> is available
      </div>
      {offer.body ? <div className="update-card-notes">{offer.body}</div> : null}
      <p className="update-card-hint">Your books and settings aren't touched. Vernaco restarts when it's done.</p>
      {state.kind === "offer" ? (
        <div className="dialog-actions">
          <button type="button" className="btn" title="Vernaco will ask again the next time it starts" onClick={notNow} data-testid="update-not-now">
            Not now
          </button>
          <button type="button" className="btn btn--primary" onClick={() => void updateNow()} data-testid="update-now">
            Update now
          </button>
        </div>
      ) : (
        <div className="update-progress" data-testid="update-progress" data-percent={percent}>
          <div className="update-progress-label">
            {state.kind === "downloading" ? "Downloading the update…" : "Installing…"} {state.kind === "downloading" ? `${percent}%` : null}
          </div>
          <div className="update-progress-bar">
            <div className="update-progress-fill" style={{ width: `${percent}%` }} />
          </div>
        </div>
      )}
    </div>
  );
}
