import { lazy, Suspense, useEffect } from "react";
import { useNavigation } from "../../stores/navigation";
import { inShell } from "../../bridge";
import { UPDATE_CHECK_DELAY_MS, useUpdates } from "./updateCheck";

// The card loads only when there is something to show.
const UpdateOfferCard = lazy(() => import("./UpdateOfferCard"));

/** Starts the one check of this run once the home screen has first shown. */
function useUpdateCheckOnce() {
  const onHome = useNavigation((s) => s.screen.name === "home");
  useEffect(() => {
    if (!onHome || !inShell() || useUpdates.getState().checked) return;
    const t = setTimeout(() => void useUpdates.getState().check(), UPDATE_CHECK_DELAY_MS);
    return () => clearTimeout(t);
  }, [onHome]);
}

export function UpdateCard() {
  useUpdateCheckOnce();
  const shown = useUpdates((s) => s.state.kind !== "idle");
  return shown ? (
    <Suspense fallback={null}>
      <UpdateOfferCard />
    </Suspense>
  ) : null;
}
