import { lazy, Suspense, useEffect, useMemo } from "react";
import { useNavigation } from "../../stores/navigation";
import { useTour } from "../../stores/tour";
import type { TourRootActions } from "./TourOverlay";

// The overlay and the step tables load with the first tour.
const TourOverlay = lazy(() => import("./TourOverlay").then((m) => ({ default: m.TourOverlay })));

/**
 * The tour as the application root hosts it: the moves between screens that
 * main-tour steps ask for, and the way back to the author's own book after a
 * picture-book or painted-map tour.
 */
export function TourHost() {
  const root: TourRootActions = useMemo(() => {
    const nav = () => useNavigation.getState();
    return {
      goHome: () => nav().goHome(),
      goToCreate: () => nav().go({ name: "create" }),
      openSampleBook: () => {
        const folderName = useTour.getState().sampleFolderName;
        if (folderName) nav().go({ name: "writing", folderName });
      },
      goToSettings: () => nav().go({ name: "settings" }),
    };
  }, []);

  const pendingReturn = useTour((s) => s.pendingReturn);
  useEffect(() => {
    if (!pendingReturn) return;
    useTour.getState().clearPendingReturn();
    useNavigation.getState().go({ name: "writing", folderName: pendingReturn });
  }, [pendingReturn]);

  const active = useTour((s) => s.active);
  return active ? (
    <Suspense fallback={null}>
      <TourOverlay root={root} />
    </Suspense>
  ) : null;
}
