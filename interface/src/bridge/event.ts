import { invoke, shellIpc } from "./ipc";

export interface BackendEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T> = (event: BackendEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

/**
 * Listens to a back-end event. Resolves with a function that stops listening;
 * calling it more than once is harmless.
 */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const ipc = shellIpc();
  const callbackId = ipc.registerCallback((e) => handler(e as BackendEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: callbackId });
  } catch (e) {
    ipc.unregisterCallback(callbackId);
    throw e;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    try {
      await invoke("plugin:event|unlisten", { event, eventId });
    } finally {
      ipc.unregisterCallback(callbackId);
    }
  };
}

/** Listens for the first event only. */
export async function once<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let stop: UnlistenFn | null = null;
  let fired = false;
  stop = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    void stop?.();
    handler(e);
  });
  return stop;
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}
