import { useEffect } from "react";
import { useTour, type TourId, type TourVariant } from "../../stores/tour";

/** How long each screen settles before it asks for its own tour. */
export const COVER_TOUR_DELAY_MS = 800;
export const PICTURE_BOOK_TOUR_DELAY_MS = 600;

/**
 * Asks for a screen's own tour a while after the screen is ready. `pick` runs when the
 * time is up, so it sees the screen as it is then (which tour, which variant); null asks
 * for none. The store itself declines a tour already seen and not replayed, or one that
 * would start over another.
 */
export function useTourAfter(ready: boolean, delayMs: number, pick: () => { tour: TourId; variant?: TourVariant } | null, key: unknown = null) {
  useEffect(() => {
    if (!ready) return;
    const t = setTimeout(() => {
      const want = pick();
      if (want) useTour.getState().startContext(want.tour, want.variant ?? "");
    }, delayMs);
    return () => clearTimeout(t);
    // `pick` is read when the time is up; only readiness and the key restart the wait.
  }, [ready, delayMs, key]);
}
