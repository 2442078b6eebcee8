// The audiobook's progress card and window, loaded only while there is a job to show.
import { lazy, Suspense } from "react";
import { useAudiobookJob } from "./jobStore";

const AudiobookProgress = lazy(() => import("./AudiobookProgress").then((m) => ({ default: m.AudiobookProgress })));

export function AudiobookProgressWhenBusy() {
  const idle = useAudiobookJob().phase === "idle";
  return idle ? null : (
    <Suspense fallback={null}>
      <AudiobookProgress />
    </Suspense>
  );
}
