import { describe, expect, it } from "vitest";
import { makeUpdateStore, percentOf, type UpdateDeps } from "../src/features/updates/updateCheck";
import type { DownloadEvent, UpdateOffer } from "../src/bridge";

const offer: UpdateOffer = { rid: 7, version: "1.0.5", currentVersion: "1.0.4", date: null, body: "Notes" };

// The shell's updater as the card sees it: a check, a channel of progress, a restart.
function shell(over: Partial<UpdateDeps> = {}) {
  const log: string[] = [];
  const seen: string[] = [];
  const deps: UpdateDeps = {
    check: async () => (log.push("check"), offer),
    install: async (rid, on) => {
      log.push(`install ${rid}`);
      const events: DownloadEvent[] = [{ event: "Started", data: { contentLength: 300 } }, { event: "Progress", data: { chunkLength: 100 } }, { event: "Progress", data: { chunkLength: 100 } }];
      for (const e of events) {
        on(e);
        seen.push(JSON.stringify(store.getState().state));
      }
      on({ event: "Finished" });
      seen.push(store.getState().state.kind);
    },
    restart: async () => void log.push("restart"),
    flush: async () => void log.push("flush"),
    close: async (rid) => void log.push(`close ${rid}`),
    ...over,
  };
  const store = makeUpdateStore(deps);
  return { store, log, seen };
}

describe("update check", () => {
  it("offers the update once per run, then flushes, downloads with progress, installs and restarts", async () => {
    const { store, log, seen } = shell();
    await store.getState().check();
    await store.getState().check();
    expect(log).toEqual(["check"]);
    expect(store.getState().state).toMatchObject({ kind: "offer", offer });
    await store.getState().updateNow();
    expect(log).toEqual(["check", "flush", "install 7", "restart"]);
    expect(seen.map((s) => (s.startsWith("{") ? JSON.parse(s).done : s))).toEqual([0, 100, 200, "installing"]);
  });

  it("puts a version off for this run with Not now", async () => {
    const { store, log } = shell();
    await store.getState().check();
    store.getState().notNow();
    expect(store.getState().state.kind).toBe("idle");
    expect(store.getState().putOff.has("1.0.5")).toBe(true);
    expect(log).toContain("close 7");
  });

  it.each([
    ["the download or install fails", { install: async (): Promise<void> => Promise.reject("The update's signature does not match the downloaded file.") }, "failed"],
    ["the check fails", { check: async (): Promise<UpdateOffer | null> => Promise.reject("offline") }, "idle"],
    ["nothing is offered", { check: async (): Promise<UpdateOffer | null> => null }, "idle"],
  ] as const)("when %s", async (_n, over, end) => {
    const { store } = shell(over as Partial<UpdateDeps>);
    await store.getState().check();
    await store.getState().updateNow();
    expect(store.getState().state.kind).toBe(end);
  });

  it.each([
    [0, 0, 0],
    [50, 200, 25],
    [1, 3, 33],
    [2, 3, 67],
    [500, 400, 100],
  ])("shows %i of %i as %i percent", (done, total, p) => expect(percentOf(done, total)).toBe(p));
});
