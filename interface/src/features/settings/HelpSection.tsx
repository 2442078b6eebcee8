import { useEffect, useRef, useState } from "react";
import { CREDITS_PATH, type Credit, type CreditsData } from "../../data/staticData";
import { isBuilt, type FeatureId } from "../../shared/features";
import { useModal } from "../../shared/modal";
import { ensureChildrenSampleProject, ensureMapSampleProject, ensureSampleProject } from "../../bridge/commands";
import { useNavigation } from "../../stores/navigation";
import { notify } from "../../stores/notices";
import { useTour, type TourId } from "../../stores/tour";
import { CONTEXT_TOURS } from "../tours/steps";

// A tour of a feature this version does not ship is not offered.
const TOUR_FEATURES: Partial<Record<TourId, FeatureId>> = {
  "export-audiobook": "audiobook",
  "covers-ebook": "covers",
  "covers-paperback": "covers",
  children: "picture-book",
  "painted-map": "maps",
};

export function HelpSection() {
  const go = useNavigation((s) => s.go);
  const [busy, setBusy] = useState(false);
  const [credits, setCredits] = useState(false);

  const replay = async (tour: TourId) => {
    if (busy) return;
    setBusy(true);
    const tours = useTour.getState();
    try {
      if (tour === "main") {
        go({ name: "home" });
        await tours.start();
        return;
      }
      tours.requestReplay(tour);
      if (tour === "covers-ebook" || tour === "covers-paperback") {
        go({ name: "covers", kind: tour === "covers-ebook" ? "ebook" : "paperback" });
        return;
      }
      // The tour's screen asks for it once it is ready there.
      const folderName =
        tour === "painted-map" ? await ensureMapSampleProject() : tour === "children" ? await ensureChildrenSampleProject() : await ensureSampleProject();
      go({ name: "writing", folderName });
    } catch (e) {
      notify.error("Couldn't start the tutorial", e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <div className="setting">
        <div className="setting-title">Tutorial</div>
        <div className="setting-hint">A walk through Vernaco on a sample book.</div>
        <button type="button" className="btn" disabled={busy} onClick={() => void replay("main")} data-testid="replay-main" data-tour-id="settings-replay-button">
          Replay Tutorial
        </button>
      </div>
      {CONTEXT_TOURS.filter((t) => !TOUR_FEATURES[t.id] || isBuilt(TOUR_FEATURES[t.id]!)).map((t) => (
        <div className="setting list-row" key={t.id}>
          <div className="grow">
            <div className="setting-title">{t.label}</div>
            <div className="setting-hint">{t.hint}</div>
          </div>
          <button type="button" className="btn" disabled={busy} onClick={() => void replay(t.id)} data-testid={`replay-${t.id}`}>
            Replay Tutorial
          </button>
        </div>
      ))}
      <div className="setting">
        <div className="setting-title">Credits</div>
        <button type="button" className="btn" onClick={() => setCredits(true)} data-testid="view-credits">
          View Credits
        </button>
      </div>
      {credits ? <CreditsDialog onClose={() => setCredits(false)} /> : null}
    </>
  );
}

function CreditList({ title, items }: { title: string; items: Credit[] }) {
  return (
    <>
      <h3>{title}</h3>
      <ul>
        {items.map((c) => (
          <li key={c.name}>
            <strong>{c.name}</strong>
            {c.version ? <span className="muted"> {c.version}</span> : null}
            {c.what ? ` — ${c.what}` : ""} <span className="muted">({c.licence})</span>
          </li>
        ))}
      </ul>
    </>
  );
}

function CreditsDialog({ onClose }: { onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useModal(box, onClose);
  // Made at build time from the lockfile and the program's own list.
  const [data, setData] = useState<CreditsData | "failed" | null>(null);
  useEffect(() => {
    let live = true;
    fetch(CREDITS_PATH)
      .then((r) => (r.ok ? (r.json() as Promise<CreditsData>) : Promise.reject(new Error(`HTTP ${r.status}`))))
      .then(
        (d) => live && setData(d),
        () => live && setData("failed"),
      );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className="dialog" role="dialog" aria-modal="true" aria-label="Credits" data-testid="credits">
        <div className="dialog-head">
          <h2>Credits</h2>
          <button type="button" className="btn btn--ghost" aria-label="Close" title="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="credits" data-testid="credits-list">
          {data === null ? (
            <p className="muted">Loading…</p>
          ) : data === "failed" ? (
            <p className="muted">Couldn't load the credits.</p>
          ) : (
            <>
              <CreditList title="The program" items={data.program} />
              <CreditList title="The interface" items={data.npm} />
            </>
          )}
        </div>
      </div>
    </div>
  );
}
