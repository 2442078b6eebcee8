// The book's cast document on disk: read once, then every change written 400 ms after the
// last one, with the narrator chosen at that moment. While a change waits, saving by key and
// closing the window write it first; a failed write is handed to `failed` to be shown.
import { readAudiobookCast, writeAudiobookCast } from "../../bridge/commands";
import { DelayedWrite } from "../delayedWrite";
import { castText, readCast, type CastDoc } from "./cast";

export const CAST_SAVE_MS = 400;
/** The title of the notice a failed write shows. */
export const CAST_NOT_SAVED = "Couldn't save the cast of voices";

export class CastFile {
  private readonly writer: DelayedWrite<{ doc: CastDoc; narrator: string }>;
  private unregister: (() => void) | null = null;

  constructor(
    readonly folderName: string,
    failed: (error: unknown) => void = () => {},
  ) {
    this.writer = new DelayedWrite(
      CAST_SAVE_MS,
      (p) => writeAudiobookCast(this.folderName, castText(p.doc, p.narrator)),
      (state, error) => state === "error" && failed(error),
    );
  }

  async load(): Promise<CastDoc> {
    try {
      return readCast(await readAudiobookCast(this.folderName));
    } catch {
      return readCast(null);
    }
  }

  /** Writes `doc` once changes pause. */
  change(doc: CastDoc, narrator: string): void {
    this.unregister ??= this.writer.registerFlush();
    this.writer.change({ doc, narrator });
  }

  /** Writes a waiting change now; resolves false when a write failed. */
  flush(): Promise<boolean> {
    return this.writer.flush();
  }

  /** Writes a waiting change and stops taking part in saving by key and closing. */
  async close(): Promise<boolean> {
    const ok = await this.flush();
    this.unregister?.();
    this.unregister = null;
    return ok;
  }
}
