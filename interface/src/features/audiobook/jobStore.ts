// The interface's one audiobook job, and a hook that follows its state.
import { useSyncExternalStore } from "react";
import { AudiobookJob, type JobState } from "./job";

export const audiobookJob = new AudiobookJob();

export function useAudiobookJob(): JobState {
  return useSyncExternalStore(
    (fn) => audiobookJob.subscribe(fn),
    () => audiobookJob.state,
  );
}
