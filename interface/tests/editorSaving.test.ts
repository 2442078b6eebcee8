// The save cadence: 1500 ms after the last change, restarted by each change, flushed at once,
// writes in order, a failed write retried by the next change.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Saver, SAVE_DELAY_MS } from "../src/shared/saver";
import type { SaveState } from "../src/features/editor/types";

function rig(opts: { fail?: () => boolean; slow?: boolean } = {}) {
  let doc = 0;
  const written: number[] = [];
  const states: SaveState[] = [];
  const releases: (() => void)[] = [];
  const saver = new Saver<number>({
    build: () => doc,
    write: (v) =>
      new Promise<void>((resolve, reject) => {
        const finish = () => (opts.fail?.() ? reject(new Error("disk full")) : (written.push(v), resolve()));
        if (opts.slow) releases.push(finish);
        else finish();
      }),
    onState: (s) => states.push(s),
  });
  const edit = (v: number) => {
    doc = v;
    saver.changed();
  };
  return { saver, edit, written, states, releases };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("Saver", () => {
  it("writes 1500 ms after the last change, each change restarting the wait", async () => {
    const r = rig();
    r.edit(1);
    await vi.advanceTimersByTimeAsync(1000);
    r.edit(2);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(r.written).toEqual([]);
    expect(r.states.at(-1)).toBe("unsaved");
    await vi.advanceTimersByTimeAsync(1);
    expect(r.written).toEqual([2]);
    expect(r.states.slice(-2)).toEqual(["saving", "saved"]);
  });

  it("flush writes at once and only once", async () => {
    const r = rig();
    r.edit(5);
    expect(await r.saver.flush()).toBe(true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(await r.saver.flush()).toBe(true);
    expect(r.written).toEqual([5]);
  });

  it("takes the document when flushed, even if the writes queue behind a slow one", async () => {
    const r = rig({ slow: true });
    r.edit(1);
    const first = r.saver.flush();
    r.edit(2);
    const second = r.saver.flush();
    r.edit(3); // after the flush: not part of it
    await vi.advanceTimersByTimeAsync(0);
    r.releases.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    r.releases.shift()!();
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(r.written).toEqual([1, 2]);
    expect(r.saver.pending).toBe(true);
    expect(r.states.at(-1)).toBe("unsaved");
  });

  it("a failed write keeps the change pending; the next change writes everything", async () => {
    let failing = true;
    const r = rig({ fail: () => failing });
    r.edit(1);
    expect(await r.saver.flush()).toBe(false);
    expect(r.states.at(-1)).toBe("error");
    expect(r.saver.pending).toBe(true);
    failing = false;
    r.edit(2);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(r.written).toEqual([2]);
    expect(r.states.at(-1)).toBe("saved");
  });

  it("cancel drops the pending change", async () => {
    const r = rig();
    r.edit(1);
    r.saver.cancel();
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(await r.saver.flush()).toBe(true);
    expect(r.written).toEqual([]);
  });
});
