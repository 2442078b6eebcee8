// Finished files handed to the back end, which writes them where the writer chose: exports,
// and every other file a screen saves through a save dialog.
import { invoke } from "./ipc";
import type { WriteArgumentReply, WriteArgumentRequest } from "./writeArgument";

export const EXPORT_CHUNK_BYTES = 8 * 1024 * 1024;

/**
 * Writes a whole export file of at most 8 MiB in one call, its {path, bytes} argument already
 * written as JSON (text, or UTF-8 bytes built beside the interface thread).
 */
const writeExportFileJson = (args: { jsonText: string } | { jsonBytes: Uint8Array }) =>
  invoke<null>("write_export_file", {}, args);

export function writeExportChunk(path: string, chunk: Uint8Array, first: boolean, last: boolean): Promise<null> {
  if (chunk.byteLength > EXPORT_CHUNK_BYTES) return Promise.reject("Export piece is larger than 8 MiB");
  return invoke<null>("write_export_chunk", chunk, {
    headers: { "x-path": encodeURIComponent(path), "x-first": first ? "1" : "0", "x-last": last ? "1" : "0" },
  });
}

// The bridge stands below shared/'s page pacing, so the text route gives the page its turns with
// a zero timer; it runs only where no worker can build the argument.
const pageTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * {path, bytes} as JSON text, the bytes a list of numbers, written a slice at a time with
 * pauses between so a large file does not hold up typing.
 */
export async function bytesArgumentText(path: string, bytes: Uint8Array): Promise<string> {
  const SLICE = 256 * 1024;
  const parts: string[] = [];
  for (let at = 0; at < bytes.byteLength; at += SLICE) {
    parts.push(bytes.subarray(at, Math.min(at + SLICE, bytes.byteLength)).join(","));
    if (at + SLICE < bytes.byteLength) await pageTurn();
  }
  return `{"path":${JSON.stringify(path)},"bytes":[${parts.join(",")}]}`;
}

let argumentWorker: Worker | null | undefined;
let argumentIds = 0;
let argumentCalls = 0;
let argumentIdle: ReturnType<typeof setTimeout> | undefined;
/** How long the argument worker is kept after its last call: exports made one after another share it. */
const ARGUMENT_WORKER_IDLE_MS = 5000;

/** Ends the argument worker a while after its last call, as the PDF worker ends: its heap goes with it. */
function endArgumentWorkerWhenIdle(worker: Worker) {
  clearTimeout(argumentIdle);
  argumentIdle = setTimeout(() => {
    if (argumentCalls || argumentWorker !== worker) return;
    worker.terminate();
    argumentWorker = undefined;
  }, ARGUMENT_WORKER_IDLE_MS);
}

/**
 * The whole-file write argument built in a worker (the bytes are copied to it, not moved, so
 * the caller's stay whole); null when no worker can run here, or it failed.
 */
function argumentInWorker(path: string, bytes: Uint8Array): Promise<Uint8Array | null> {
  if (argumentWorker === undefined) {
    try {
      argumentWorker = typeof Worker === "function" ? new Worker(new URL("./writeArgumentWorker.ts", import.meta.url), { type: "module" }) : null;
    } catch {
      argumentWorker = null;
    }
  }
  const worker = argumentWorker;
  if (!worker) return Promise.resolve(null);
  const id = ++argumentIds;
  argumentCalls += 1;
  clearTimeout(argumentIdle);
  return new Promise((resolve) => {
    const done = (out: Uint8Array | null) => {
      worker.removeEventListener("message", onMessage);
      worker.removeEventListener("error", onError);
      argumentCalls -= 1;
      if (argumentWorker === worker) endArgumentWorkerWhenIdle(worker);
      resolve(out);
    };
    const onMessage = (e: MessageEvent<WriteArgumentReply>) => {
      if (e.data.id === id) done("buffer" in e.data ? new Uint8Array(e.data.buffer) : null);
    };
    const onError = () => {
      // Not tried again in this run; the page builds the text itself.
      argumentWorker = null;
      worker.terminate();
      done(null);
    };
    worker.addEventListener("message", onMessage);
    worker.addEventListener("error", onError);
    worker.postMessage({ id, path, bytes } satisfies WriteArgumentRequest);
  });
}

/**
 * Hands a finished export to the back end: in one call up to 8 MiB, else in pieces of
 * 8 MiB, each awaited; the back end gathers them beside the target and renames the whole
 * file over it with the last, so a failed write leaves the old file as it was.
 */
export async function writeExportFile(path: string, bytes: Uint8Array): Promise<void> {
  if (bytes.byteLength <= EXPORT_CHUNK_BYTES) {
    const built = await argumentInWorker(path, bytes);
    await writeExportFileJson(built ? { jsonBytes: built } : { jsonText: await bytesArgumentText(path, bytes) });
    return;
  }
  for (let at = 0; at < bytes.byteLength; at += EXPORT_CHUNK_BYTES) {
    const end = Math.min(at + EXPORT_CHUNK_BYTES, bytes.byteLength);
    await writeExportChunk(path, bytes.subarray(at, end), at === 0, end === bytes.byteLength);
  }
}
