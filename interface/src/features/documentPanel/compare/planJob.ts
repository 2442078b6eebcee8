// Hands a comparison to its worker; where there are no workers (the unit tests' page) it runs in place.
import { comparePlan, type Plan, type PlanInput } from "./plan";

let worker: Worker | null = null;
let next = 1;
const waiting = new Map<number, { resolve: (p: Plan) => void; reject: (e: string) => void }>();

function start(): Worker {
  const w = new Worker(new URL("./compareWorker.ts", import.meta.url), { type: "module" });
  w.onmessage = (e: MessageEvent<{ id: number; ok: boolean; plan?: string; error?: string }>) => {
    const job = waiting.get(e.data.id);
    if (!job) return;
    waiting.delete(e.data.id);
    if (e.data.ok && e.data.plan) job.resolve(JSON.parse(e.data.plan) as Plan);
    else job.reject(e.data.error ?? "The comparison failed.");
  };
  w.onerror = (e) => {
    e.preventDefault();
    for (const job of waiting.values()) job.reject("The comparison failed.");
    waiting.clear();
    w.terminate();
    if (worker === w) worker = null;
  };
  return w;
}

/** Starts the worker ahead of its first job, so that its loading overlaps the reading of the file. */
export function readyPlanWorker() {
  if (typeof Worker !== "undefined") worker ??= start();
}

export function planInWorker(input: PlanInput): Promise<Plan> {
  if (typeof Worker === "undefined") {
    return new Promise((resolve, reject) => {
      try {
        resolve(comparePlan(input));
      } catch (e) {
        reject(typeof e === "string" ? e : String(e));
      }
    });
  }
  worker ??= start();
  const id = next++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    // As one string: WebKit copies a text far faster than thousands of small objects.
    worker!.postMessage({ id, input: JSON.stringify(input) });
  });
}
