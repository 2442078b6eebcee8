import { useState } from "react";
import { markTutorialSeen, readTutorialSeen } from "../stores/prefs";
import { ensureSampleProject } from "../bridge/commands";
import { notify } from "../stores/notices";
import { useNavigation } from "../stores/navigation";

/** Offers the guided tour on first run. */
export function WelcomeCard() {
  const [open, setOpen] = useState(() => !readTutorialSeen());
  const [busy, setBusy] = useState(false);
  if (!open) return null;
  const start = async () => {
    setBusy(true);
    try {
      const folderName = await ensureSampleProject();
      setOpen(false);
      useNavigation.getState().go({ name: "writing", folderName });
    } catch (e) {
      notify.error("Couldn't open the tutorial book", e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="overlay overlay--soft">
      <div className="dialog welcome" role="dialog" aria-label="Welcome to Vernaco" data-testid="welcome-card">
        <h2>Welcome to Vernaco</h2>
        <p>Would you like a short tour? It shows you around a sample book.</p>
        <div className="dialog-actions">
          <button
            type="button"
            className="btn"
            data-testid="welcome-no"
            onClick={() => {
              markTutorialSeen();
              setOpen(false);
            }}
          >
            No thanks
          </button>
          <button type="button" className="btn btn--primary" disabled={busy} data-testid="welcome-yes" onClick={() => void start()}>
            Yes, show me around
          </button>
        </div>
      </div>
    </div>
  );
}
