// Builds a whole-file export write's JSON argument beside the interface thread.
import { writeArgumentBytes, type WriteArgumentReply, type WriteArgumentRequest } from "./writeArgument";

const scope = self as unknown as { onmessage: ((e: MessageEvent<WriteArgumentRequest>) => void) | null; postMessage(m: WriteArgumentReply, transfer?: Transferable[]): void };

scope.onmessage = (e) => {
  const { id, path, bytes } = e.data;
  try {
    const out = writeArgumentBytes(path, bytes);
    scope.postMessage({ id, buffer: out.buffer as ArrayBuffer }, [out.buffer as ArrayBuffer]);
  } catch (err) {
    scope.postMessage({ id, error: String(err) });
  }
};
