// Hands a comparison to its worker; where there are no workers (the unit tests' page) it runs in place.
import { WorkerCalls } from "../../../shared/workerCalls";
import { comparePlan, type Plan, type PlanInput } from "./plan";

// Both ways as one string: WebKit copies a text far faster than thousands of small objects, and
// the page parses one faster than it takes them in.
const calls = new WorkerCalls<string, string>(() => new Worker(new URL("./compareWorker.ts", import.meta.url), { type: "module" }), "The comparison failed.");

/** Starts the worker ahead of its first job, so that its loading overlaps the reading of the file. */
export function readyPlanWorker() {
  if (typeof Worker !== "undefined") calls.ready();
}

export async function planInWorker(input: PlanInput): Promise<Plan> {
  if (typeof Worker === "undefined") {
    try {
      return comparePlan(input);
    } catch (e) {
      throw typeof e === "string" ? e : String(e);
    }
  }
  return JSON.parse(await calls.call(JSON.stringify(input))) as Plan;
}
