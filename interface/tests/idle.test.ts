// Work put off until the page is idle: it waits for the launch splash to go and for a quiet spell,
// never longer than its limit, and can be cancelled or stopped. Work put off past the first frame
// runs once that frame is drawn, or after its limit when the page draws none.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Idle = typeof import("../src/shared/idle");

async function freshIdle(): Promise<Idle> {
  vi.resetModules();
  return import("../src/shared/idle");
}

function showSplash(): HTMLElement {
  const s = document.createElement("div");
  s.id = "splash";
  document.body.appendChild(s);
  return s;
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  document.getElementById("splash")?.remove();
  vi.useRealTimers();
});

describe("whenIdle", () => {
  it("waits while the splash shows, then runs once the page is quiet", async () => {
    const { whenIdle, pageSettled } = await freshIdle();
    const splash = showSplash();
    const job = vi.fn();
    whenIdle(job);
    vi.advanceTimersByTime(2000);
    expect(job).not.toHaveBeenCalled();
    expect(pageSettled()).toBe(false);
    splash.remove();
    vi.advanceTimersByTime(500);
    expect(job).toHaveBeenCalledTimes(1);
    expect(pageSettled()).toBe(true);
  });

  it("counts a late timer as a busy page and starts the quiet spell again", async () => {
    const { whenIdle } = await freshIdle();
    const job = vi.fn();
    whenIdle(job);
    // Each round the clock jumps ahead as a long task would hold the page: never quiet.
    for (let i = 0; i < 20; i++) {
      vi.setSystemTime(Date.now() + 100);
      vi.advanceTimersByTime(50);
    }
    expect(job).not.toHaveBeenCalled();
    vi.advanceTimersByTime(500);
    expect(job).toHaveBeenCalledTimes(1);
  });

  it("runs at the latest after its limit, however busy the page stays", async () => {
    const { whenIdle, IDLE_AT_MOST_MS } = await freshIdle();
    showSplash();
    const job = vi.fn();
    whenIdle(job);
    vi.advanceTimersByTime(IDLE_AT_MOST_MS - 100);
    expect(job).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200);
    expect(job).toHaveBeenCalledTimes(1);
  });

  it("runs jobs given after the page settled on the next turn, in order", async () => {
    const { whenIdle } = await freshIdle();
    const order: string[] = [];
    whenIdle(() => void order.push("first"));
    vi.advanceTimersByTime(500);
    whenIdle(() => void order.push("second"));
    whenIdle(() => void order.push("third"));
    expect(order).toEqual(["first"]);
    vi.advanceTimersByTime(0);
    expect(order).toEqual(["first", "second", "third"]);
  });

  it("cancels a job not yet run, and stops one that ran and returned a stop", async () => {
    const { whenIdle } = await freshIdle();
    const never = vi.fn();
    const cancel = whenIdle(never);
    const stop = vi.fn();
    const stopIt = whenIdle(() => stop);
    cancel();
    vi.advanceTimersByTime(500);
    expect(never).not.toHaveBeenCalled();
    expect(stop).not.toHaveBeenCalled();
    stopIt();
    expect(stop).toHaveBeenCalledTimes(1);
    stopIt();
    expect(stop).toHaveBeenCalledTimes(1);
  });
});

describe("afterFirstPaint", () => {
  it("runs after the next frame, once, even when its limit passes later", async () => {
    const { afterFirstPaint } = await freshIdle();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    const job = vi.fn();
    afterFirstPaint(job);
    vi.advanceTimersByTime(10);
    expect(job).not.toHaveBeenCalled();
    frames.shift()!(0);
    expect(job).not.toHaveBeenCalled(); // not inside the frame: after it is painted
    vi.advanceTimersByTime(0);
    expect(job).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(job).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });

  it("runs after its limit on a page that draws no frame", async () => {
    const { afterFirstPaint, FIRST_PAINT_AT_MOST_MS } = await freshIdle();
    vi.stubGlobal("requestAnimationFrame", () => 0);
    const job = vi.fn();
    afterFirstPaint(job);
    vi.advanceTimersByTime(FIRST_PAINT_AT_MOST_MS - 1);
    expect(job).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(job).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });
});
