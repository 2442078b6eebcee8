// The paragraph alignment and word differences run here, away from the page.
import { comparePlan, type PlanInput } from "./plan";

self.onmessage = (e: MessageEvent<{ id: number; input: PlanInput }>) => {
  const { id, input } = e.data;
  try {
    postMessage({ id, ok: true, plan: comparePlan(input) });
  } catch (err) {
    postMessage({ id, ok: false, error: typeof err === "string" ? err : err instanceof Error ? err.message : String(err) });
  }
};
