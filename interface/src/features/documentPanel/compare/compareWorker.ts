// The paragraph alignment and word differences run here, away from the page.
import { comparePlan, type PlanInput } from "./plan";

self.onmessage = (e: MessageEvent<{ id: number; input: string }>) => {
  const id = e.data.id;
  try {
    postMessage({ id, ok: true, plan: comparePlan(JSON.parse(e.data.input) as PlanInput) });
  } catch (err) {
    postMessage({ id, ok: false, error: typeof err === "string" ? err : err instanceof Error ? err.message : String(err) });
  }
};
