import { useRef, useState } from "react";
import { useDialogKeys } from "../shared/modal";
import { markTutorialSeen, readTutorialSeen } from "../stores/prefs";
import { ensureSampleProject } from "../bridge/commands";
import { notify } from "../stores/notices";
import { useNavigation } from "../stores/navigation";

/** Offers the guided tour on first run; once answered either way (or closed) it does not come back. */
export function WelcomeCard() {
  const [open, setOpen] = useState(() => !readTutorialSeen());
  const [busy, setBusy] = useState(false);
  if (!open) return null;
  const decline = () => {
    markTutorialSeen();
    setOpen(false);
  };
  const start = async () => {
    markTutorialSeen();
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
  return <WelcomeDialog busy={busy} onNo={decline} onYes={() => void start()} />;
}

function WelcomeDialog({ busy, onNo, onYes }: { busy: boolean; onNo: () => void; onYes: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useDialogKeys(box, onNo, { trap: true });
  return (
    <div className="overlay overlay--soft">
      <div ref={box} className="dialog welcome" role="dialog" aria-modal="true" aria-label="Welcome to Vernaco" data-testid="welcome-card">
        <h2>Welcome to Vernaco</h2>
        <p>Would you like a short tour? It shows you around a sample book.</p>
        <div className="dialog-actions">
          <button
            type="button"
            className="btn"
            data-testid="welcome-no"
            onClick={onNo}
          >
            No thanks
          </button>
          <button type="button" className="btn btn--primary" disabled={busy} data-testid="welcome-yes" onClick={onYes}>
            Yes, show me around
          </button>
        </div>
      </div>
    </div>
  );
}
