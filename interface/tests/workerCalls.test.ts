// Calls to our own workers: answered by id, and a worker asked to end when idle ends once no call
// waits on it (the Word export's worker, whose memory should go back after each export).
import { describe, expect, it } from "vitest";
import { WorkerCalls } from "../src/shared/workerCalls";

/** A worker stand-in that answers each message with its request doubled, when `release` is called. */
class EchoWorker {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  terminated = false;
  private held: { id: number; request: number }[] = [];
  postMessage(m: { id: number; request: number }) {
    this.held.push(m);
  }
  terminate() {
    this.terminated = true;
  }
  release() {
    for (const { id, request } of this.held.splice(0)) this.onmessage?.({ data: { id, ok: true, value: request * 2 } } as MessageEvent);
  }
}

function calls(endWhenIdle: boolean) {
  const made: EchoWorker[] = [];
  const c = new WorkerCalls<number, number>(() => {
    const w = new EchoWorker();
    made.push(w);
    return w as unknown as Worker;
  }, "failed", endWhenIdle);
  return { c, made };
}

describe("worker calls", () => {
  it.each([
    [true, [true, true], 2],
    [false, [false], 1],
  ])("ending when idle %s: each worker ended %j, %i workers started for two exports", async (endWhenIdle, ended, started) => {
    const { c, made } = calls(endWhenIdle);
    const first = c.call(1);
    made[0].release();
    expect(await first).toBe(2);
    const second = c.call(5);
    made.at(-1)!.release();
    expect(await second).toBe(10);
    expect(made.length).toBe(started);
    expect(made.map((w) => w.terminated)).toEqual(ended);
  });

  it("keeps a worker that ends when idle while another call still waits on it", async () => {
    const { c, made } = calls(true);
    const a = c.call(1);
    const b = c.call(2);
    const w = made[0];
    // Answer the first alone: the second still waits, so the worker lives on.
    const held = (w as unknown as { held: { id: number; request: number }[] }).held;
    const second = held.splice(1);
    w.release();
    expect(await a).toBe(2);
    expect(w.terminated).toBe(false);
    held.push(...second);
    w.release();
    expect(await b).toBe(4);
    expect(w.terminated).toBe(true);
    expect(made.length).toBe(1);
  });
});
