// The book's cast document on disk: read once, then every change written 400 ms after the
// last one, with the narrator chosen at that moment. A failed write is not worth a notice:
// the next change writes the whole document again.
import { readAudiobookCast, writeAudiobookCast } from "../../bridge/commands";
import { castText, readCast, type CastDoc } from "./cast";

export const CAST_SAVE_MS = 400;

export class CastFile {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pending: { doc: CastDoc; narrator: string } | null = null;

  constructor(readonly folderName: string) {}

  async load(): Promise<CastDoc> {
    try {
      return readCast(await readAudiobookCast(this.folderName));
    } catch {
      return readCast(null);
    }
  }

  /** Writes `doc` once changes pause. */
  change(doc: CastDoc, narrator: string): void {
    this.pending = { doc, narrator };
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), CAST_SAVE_MS);
  }

  async flush(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const p = this.pending;
    this.pending = null;
    if (!p) return;
    await writeAudiobookCast(this.folderName, castText(p.doc, p.narrator)).catch(() => {});
  }
}
