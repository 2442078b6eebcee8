import { useRef, useState } from "react";
import { useModal } from "../shared/modal";
import { markTourSeen, tourSeen, useTour } from "../stores/tour";

/** Offers the guided tour on first run; once answered either way (or closed) it does not come back. */
export function WelcomeCard() {
  const [open, setOpen] = useState(() => !tourSeen("main"));
  const [busy, setBusy] = useState(false);
  if (!open) return null;
  const decline = () => {
    markTourSeen("main");
    setOpen(false);
  };
  const start = async () => {
    // Taken is answered: a restart in the middle of the tour does not ask again.
    markTourSeen("main");
    setBusy(true);
    await useTour.getState().start();
    setBusy(false);
    setOpen(false);
  };
  return <WelcomeDialog busy={busy} onNo={decline} onYes={() => void start()} />;
}

function WelcomeDialog({ busy, onNo, onYes }: { busy: boolean; onNo: () => void; onYes: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useModal(box, onNo);
  return (
    <div className="overlay overlay--soft">
      <div ref={box} className="dialog welcome" role="dialog" aria-modal="true" aria-label="Welcome to Vernaco" data-testid="welcome-card">
        <h2>Welcome to Vernaco</h2>
        <p>
          Would you like a quick tour? It walks through creating a book, chapters &amp; scenes, characters, lore, dictation, read aloud, Analyze Document,
          exporting and covers — using a short example book, not any of your own.
        </p>
        <div className="dialog-actions">
          <button type="button" className="btn" data-testid="welcome-no" onClick={onNo}>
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
