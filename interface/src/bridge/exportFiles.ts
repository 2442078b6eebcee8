// Finished export files handed to the back end, which writes them where the writer chose.
import { invoke } from "./ipc";

export const EXPORT_CHUNK_BYTES = 8 * 1024 * 1024;

/**
 * Writes a whole export file of at most 8 MiB in one call, its {path, bytes} argument already
 * written as JSON (text, or UTF-8 bytes built beside the interface thread).
 */
export const writeExportFileJson = (args: { jsonText: string } | { jsonBytes: Uint8Array }) =>
  invoke<null>("write_export_file", {}, args);

export function writeExportChunk(path: string, chunk: Uint8Array, first: boolean, last: boolean): Promise<null> {
  if (chunk.byteLength > EXPORT_CHUNK_BYTES) return Promise.reject("Export piece is larger than 8 MiB");
  return invoke<null>("write_export_chunk", chunk, {
    headers: { "x-path": encodeURIComponent(path), "x-first": first ? "1" : "0", "x-last": last ? "1" : "0" },
  });
}

/** Writes a whole export file in pieces of at most 8 MiB. */
export async function writeExportFile(path: string, bytes: Uint8Array): Promise<void> {
  if (bytes.byteLength === 0) {
    await writeExportChunk(path, bytes, true, true);
    return;
  }
  for (let at = 0; at < bytes.byteLength; at += EXPORT_CHUNK_BYTES) {
    const end = Math.min(at + EXPORT_CHUNK_BYTES, bytes.byteLength);
    await writeExportChunk(path, bytes.subarray(at, end), at === 0, end === bytes.byteLength);
  }
}
