// One action at a time for a cloud panel: its error shows in the panel, never as a notice.
import { useState } from "react";
import { toCloudError } from "../../bridge/cloud";

export function usePanelAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const act = async (fn: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await fn();
    } catch (e) {
      setError(toCloudError(e).message);
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, act };
}
