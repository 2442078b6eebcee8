// Waiting in tests: for the state a step needs, never for a number of rounds.
// A loaded machine may run many times slower than an idle one, so the only
// bound is a limit that no working run reaches.
//
// A test that times out goes on running in the background; a wait under way
// when the test ends stops at its next round, so the test binds, mounts or
// sends nothing more into the cases that follow (tests/roots.ts unmounts what
// it left mounted).
import { act } from "react";
import { afterEach } from "vitest";

/** How long a wait may last (wall time) before the test fails. */
export const WAIT_LIMIT_MS = 90_000;

// Taken before any test installs fake timers.
const now = Date.now.bind(Date);
const realSetTimeout = globalThis.setTimeout.bind(globalThis);

let generation = 0;
afterEach(() => {
  generation++;
});

// Files that render through React set IS_REACT_ACT_ENVIRONMENT: their rounds
// run inside act(), so effects and state updates land between the checks.
const inAct = () => !!(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;

/** One round: lets timers, promises and (under React) effects run. */
export async function tick(ms = 0): Promise<void> {
  const mine = generation;
  const sleep = () => new Promise<void>((r) => realSetTimeout(r, ms));
  if (inAct()) await act(sleep);
  else await sleep();
  if (mine !== generation) throw new Error("the test ended while this step still waited");
}

/** Lets work that needs no outside event settle: `rounds` rounds of `tick`. */
export async function settle(rounds = 8, ms = 0): Promise<void> {
  for (let i = 0; i < rounds; i++) await tick(ms);
}

/**
 * Waits until `check` gives a truthy value (and returns it), checking every
 * `every` ms; a check that throws counts as not yet. Fails with `what` when the
 * limit passes.
 */
export async function until<T>(
  check: () => T,
  what: string | (() => string),
  { every = 20, limit = WAIT_LIMIT_MS }: { every?: number; limit?: number } = {},
): Promise<NonNullable<T>> {
  const end = now() + limit;
  let last: unknown = undefined;
  for (;;) {
    try {
      const v = check();
      if (v) return v as NonNullable<T>;
      last = undefined;
    } catch (e) {
      last = e;
    }
    if (now() > end) {
      const why = typeof what === "function" ? what() : what;
      throw new Error(`timed out after ${limit} ms waiting for ${why}${last ? ` (last check: ${String(last)})` : ""}`);
    }
    await tick(every);
  }
}
