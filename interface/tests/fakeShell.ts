// A stand-in for the window shell in unit tests: it answers ipc://localhost/
// requests the way docs/bridge.md describes and keeps what it received.
import { vi } from "vitest";

export interface Received {
  url: string;
  cmd: string;
  method: string;
  headers: Record<string, string>;
  body: Uint8Array;
  json: unknown;
}

export type Handler = (req: Received) => Response | Promise<Response>;

export const jsonReply = (v: unknown, status = 200) =>
  new Response(v === undefined ? "" : JSON.stringify(v), { status, headers: { "Content-Type": "application/json" } });
export const bytesReply = (b: Uint8Array) =>
  new Response(b.slice().buffer as ArrayBuffer, { status: 200, headers: { "Content-Type": "application/octet-stream" } });
export const failReply = (v: unknown) => jsonReply(v, 400);

export function installFakeShell(handler: Handler) {
  const received: Received[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const headers: Record<string, string> = {};
    new Headers(init?.headers).forEach((v, k) => (headers[k] = v));
    const raw = init?.body;
    let body: Uint8Array;
    if (typeof raw === "string") body = new TextEncoder().encode(raw);
    else if (raw instanceof ArrayBuffer) body = new Uint8Array(raw);
    else if (raw instanceof Uint8Array) body = raw;
    else body = new Uint8Array(0);
    let json: unknown = undefined;
    if (headers["content-type"] === "application/json") json = JSON.parse(new TextDecoder().decode(body));
    const req: Received = { url, cmd: decodeURIComponent(url.replace("ipc://localhost/", "")), method: init?.method ?? "GET", headers, body, json };
    received.push(req);
    return handler(req);
  });
  vi.stubGlobal("fetch", fetchMock);

  const callbacks = new Map<number, (d: unknown) => void>();
  let next = 1;
  window.__VERNACO_IPC__ = {
    registerCallback: (fn) => {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    runCallback: (id, data) => callbacks.get(id)?.(data),
    unregisterCallback: (id) => {
      callbacks.delete(id);
    },
  };
  return { received, callbacks, fetchMock };
}

export function removeFakeShell() {
  delete window.__VERNACO_IPC__;
  vi.unstubAllGlobals();
}
