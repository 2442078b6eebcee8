// The update check: once per run, a while after the home screen first shows.
// "Not now" puts a version off for this run only (memory, not storage).
import { create } from "zustand";
import { checkForUpdate, closeUpdate, downloadAndInstall, relaunch, type DownloadEvent, type UpdateOffer } from "../../bridge";
import { flushPendingSaves } from "../../shared/pendingSaves";

export const UPDATE_CHECK_DELAY_MS = 4000;

export type UpdateState =
  | { kind: "idle" }
  | { kind: "offer"; offer: UpdateOffer }
  | { kind: "downloading"; offer: UpdateOffer; done: number; total: number }
  | { kind: "installing"; offer: UpdateOffer }
  | { kind: "failed" };

interface UpdateStore {
  state: UpdateState;
  checked: boolean;
  putOff: Set<string>;
  check: () => Promise<void>;
  notNow: () => void;
  updateNow: () => Promise<void>;
  dismissFailure: () => void;
}

export interface UpdateDeps {
  check: () => Promise<UpdateOffer | null>;
  install: (rid: number, onEvent: (e: DownloadEvent) => void) => Promise<void>;
  restart: () => Promise<void>;
  flush: () => Promise<unknown>;
  close: (rid: number) => Promise<void>;
}

const shellDeps: UpdateDeps = {
  check: checkForUpdate,
  install: downloadAndInstall,
  restart: relaunch,
  flush: flushPendingSaves,
  close: closeUpdate,
};

/** Done ÷ total as a whole percent, at most 100 (0 while the total is unknown). */
export function percentOf(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.round((done / total) * 100));
}

export function makeUpdateStore(deps: UpdateDeps) {
  return create<UpdateStore>((set, get) => ({
    state: { kind: "idle" },
    checked: false,
    putOff: new Set(),
    check: async () => {
      if (get().checked) return;
      set({ checked: true });
      let offer: UpdateOffer | null = null;
      try {
        offer = await deps.check();
      } catch {
        return; // a failed check is not worth a word
      }
      if (!offer || get().putOff.has(offer.version)) return;
      set({ state: { kind: "offer", offer } });
    },
    notNow: () => {
      const s = get().state;
      if (s.kind !== "offer") return;
      const putOff = new Set(get().putOff);
      putOff.add(s.offer.version);
      set({ putOff, state: { kind: "idle" } });
      void deps.close(s.offer.rid).catch(() => undefined);
    },
    updateNow: async () => {
      const s = get().state;
      if (s.kind !== "offer") return;
      const offer = s.offer;
      try {
        await deps.flush();
        set({ state: { kind: "downloading", offer, done: 0, total: 0 } });
        await deps.install(offer.rid, (e) => {
          const cur = get().state;
          if (e.event === "Started" && cur.kind === "downloading")
            set({ state: { ...cur, total: e.data.contentLength ?? 0 } });
          else if (e.event === "Progress" && cur.kind === "downloading")
            set({ state: { ...cur, done: cur.done + e.data.chunkLength } });
          else if (e.event === "Finished") set({ state: { kind: "installing", offer } });
        });
        set({ state: { kind: "installing", offer } });
        await deps.restart();
      } catch {
        set({ state: { kind: "failed" } });
      }
    },
    dismissFailure: () => set({ state: { kind: "idle" } }),
  }));
}

export const useUpdates = makeUpdateStore(shellDeps);
