// The shared waits and roots: a wait ends on its state or its limit, and a case that
// times out leaves nothing running or mounted for the next one.
import { act, useEffect } from "react";
import { describe, expect, it } from "vitest";
import { createTestRoot } from "./roots";
import { settle, until } from "./wait";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("until", () => {
  it("returns the check's value once it holds, however many rounds that takes", async () => {
    let n = 0;
    expect(await until(() => (++n >= 30 ? `after ${n}` : null), "thirty rounds", { every: 1 })).toBe("after 30");
  });

  it("counts a throwing check as not yet, and names the wait and the last error at the limit", async () => {
    await expect(
      until(() => {
        throw new Error("not there");
      }, "the thing", { limit: 50 }),
    ).rejects.toThrow(/timed out after 50 ms waiting for the thing \(last check: Error: not there\)/);
  });
});

describe("a case that times out or fails", () => {
  let rounds = 0;
  let mounted = 0;

  function Binds() {
    useEffect(() => {
      mounted++;
      return () => {
        mounted--;
      };
    }, []);
    return <p>bound</p>;
  }

  // The wait is the case's first step, so the limit always ends the case inside it.
  it.fails(
    "is ended by its limit while it still waits",
    async () => {
      await until(() => {
        rounds++;
        return false;
      }, "a state that never comes", { every: 5 });
    },
    200,
  );

  it("leaves no wait running", async () => {
    const seen = rounds;
    await settle(10, 10);
    expect(rounds).toBe(seen);
  });

  it.fails("fails with its tree still mounted", async () => {
    const root = createTestRoot(document.body.appendChild(document.createElement("div")));
    await act(async () => root.render(<Binds />));
    expect(mounted).toBe(1);
    throw new Error("the case fails before its own unmount");
  });

  it("finds that tree unmounted", () => {
    expect(mounted).toBe(0);
  });
});
