// The {path, bytes} argument of a whole-file export write, as UTF-8 JSON bytes with the
// file's bytes as a list of numbers. Written straight into a byte buffer (no strings), so it
// is quick; the page hands the work to a worker so that typing is never held up by it.

const DIGITS: Uint8Array[] = Array.from({ length: 256 }, (_, n) => new TextEncoder().encode(String(n)));

export function writeArgumentBytes(path: string, bytes: Uint8Array): Uint8Array {
  const head = new TextEncoder().encode(`{"path":${JSON.stringify(path)},"bytes":[`);
  const tail = new TextEncoder().encode("]}");
  let size = head.length + tail.length + Math.max(0, bytes.length - 1);
  for (let i = 0; i < bytes.length; i++) size += DIGITS[bytes[i]].length;
  const out = new Uint8Array(size);
  out.set(head, 0);
  let at = head.length;
  for (let i = 0; i < bytes.length; i++) {
    if (i) out[at++] = 44; // ","
    const d = DIGITS[bytes[i]];
    out[at++] = d[0];
    if (d.length > 1) out[at++] = d[1];
    if (d.length > 2) out[at++] = d[2];
  }
  out.set(tail, at);
  return out;
}

export interface WriteArgumentRequest {
  id: number;
  path: string;
  bytes: Uint8Array;
}
export type WriteArgumentReply = { id: number; buffer: ArrayBuffer } | { id: number; error: string };
