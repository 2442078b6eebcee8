// Work put after the next paint waits for a frame, and still goes on when no frame comes.
import { afterEach, describe, expect, it, vi } from "vitest";
import { afterPaint } from "../src/shared/yieldToPage";

afterEach(() => vi.unstubAllGlobals());

describe("afterPaint", () => {
  it("resolves only in a task after the next frame", async () => {
    let frame: (() => void) | null = null;
    vi.stubGlobal("requestAnimationFrame", (fn: () => void) => {
      frame = fn;
      return 1;
    });
    let done = false;
    const p = afterPaint(60_000).then(() => (done = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(done).toBe(false);
    expect(frame).not.toBeNull();
    frame!();
    // Not inside the frame itself: in the task after it.
    expect(done).toBe(false);
    await p;
    expect(done).toBe(true);
  });

  it("goes on when no frame comes, as in a hidden window", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 1);
    await expect(afterPaint(5)).resolves.toBeUndefined();
  });
});
