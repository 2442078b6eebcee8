// The one place that talks to the shell's transport. Every command, back-end or
// plugin, is a POST to ipc://localhost/<command>; see docs/bridge.md.

export type JsonArgs = Record<string, unknown>;
/** A raw byte body (only a handful of commands take one). */
export type RawBody = Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  /** Request headers; raw-body commands carry their parameters here. */
  headers?: Record<string, string>;
  /** The JSON arguments already written as text (large bodies built without blocking). */
  jsonText?: string;
  /** The JSON arguments already written as UTF-8 bytes (built beside the interface thread). */
  jsonBytes?: Uint8Array;
}

/** UTF-8 bytes of a text as lower-case two-digit hexadecimal (raw-body commands' headers). */
export function hexUtf8(text: string): string {
  let out = "";
  for (const b of new TextEncoder().encode(text)) out += b.toString(16).padStart(2, "0");
  return out;
}

/**
 * A command call as the long-running jobs take it (the audiobook, dictation): the bridge's own
 * by default, a stand-in for the back end in their tests.
 */
export type Call = (cmd: string, args?: JsonArgs) => Promise<unknown>;

type Callback = (payload: unknown) => void;

interface ShellIpc {
  registerCallback(fn: Callback): number;
  runCallback(id: number, payload: unknown): void;
  unregisterCallback(id: number): void;
  /** Keys the page has received since it started. */
  keysSeen?(): number;
}

declare global {
  interface Window {
    __VERNACO_IPC__?: ShellIpc;
  }
}

const IPC_BASE = "ipc://localhost/";

/** True when the page runs inside the program's window (the shell injected its bridge). */
export function inShell(): boolean {
  return typeof window !== "undefined" && typeof window.__VERNACO_IPC__ === "object" && window.__VERNACO_IPC__ !== null;
}

export function shellIpc(): ShellIpc {
  const ipc = typeof window !== "undefined" ? window.__VERNACO_IPC__ : undefined;
  if (!ipc) throw "Vernaco's window bridge is not available.";
  return ipc;
}

function isRawBody(args: unknown): args is RawBody {
  return args instanceof Uint8Array || args instanceof ArrayBuffer;
}

function contentType(res: Response): string {
  return (res.headers.get("Content-Type") ?? "").split(";")[0].trim().toLowerCase();
}

async function parseJsonText(text: string): Promise<unknown> {
  if (text.length === 0) return null;
  return JSON.parse(text);
}

/**
 * Calls a command. Resolves with the parsed JSON reply, or with a Uint8Array for
 * a raw reply. Rejects with what the back end sent: a message string or an
 * error object such as a CloudError.
 */
export async function invoke<T = unknown>(cmd: string, args: JsonArgs | RawBody = {}, options?: InvokeOptions): Promise<T> {
  const raw = isRawBody(args);
  const headers: Record<string, string> = {
    ...(options?.headers ?? {}),
    "Content-Type": raw ? "application/octet-stream" : "application/json",
  };
  let body: BodyInit;
  if (raw) {
    // Copy into a plain ArrayBuffer so a view over a larger buffer sends only its own bytes.
    const view = args instanceof Uint8Array ? args : new Uint8Array(args);
    const copy = new Uint8Array(view.byteLength);
    copy.set(view);
    body = copy.buffer;
  } else {
    body = (options?.jsonBytes as Uint8Array<ArrayBuffer> | undefined) ?? options?.jsonText ?? JSON.stringify(args ?? {});
  }

  let res: Response;
  try {
    res = await fetch(IPC_BASE + encodeURIComponent(cmd), { method: "POST", headers, body });
  } catch (e) {
    // The request never reached the program (no shell, or the window is going away).
    throw e instanceof Error && e.message ? e.message : String(e);
  }

  if (res.ok) {
    if (contentType(res) === "application/octet-stream") {
      return new Uint8Array(await res.arrayBuffer()) as T;
    }
    const text = await res.text();
    try {
      return (await parseJsonText(text)) as T;
    } catch {
      throw `Unreadable reply from ${cmd}`;
    }
  }

  // Failure: the body is the failure as JSON; anything else is passed on as text.
  const text = await res.text();
  let failure: unknown;
  try {
    failure = text.length ? JSON.parse(text) : `Command ${cmd} failed`;
  } catch {
    failure = text;
  }
  throw failure;
}
