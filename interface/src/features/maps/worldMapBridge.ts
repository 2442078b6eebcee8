// The interface's side of the world-map frame's messages. The frame's messages are taken only
// when they come from that frame and from the program's own origin; the interface posts to the
// frame with its own origin as the target.

export type WorldMapStatus = "idle" | "saving" | "saved" | "load-failed";
export const LOAD_FAILED_TEXT = "Saved map failed to load — close and reopen this entry (your map is safe on disk)";
/**
 * How long a flush waits at most for the frame's answer. The frame usually answers within a few
 * hundred milliseconds, but on a busy machine a fixed short wait would cut the last save off when
 * the window closes, so the flush waits for the answer itself (the close sequence bounds it too).
 */
export const FLUSH_ANSWER_MS = 2500;

export interface WorldMapIo {
  /** The stored map text (null when none); a failed read counts as none. */
  read: Promise<string | null>;
  write: (mapData: string) => Promise<unknown>;
  /** Stores a preview picture's bytes. */
  snapshot: (png: Uint8Array) => Promise<unknown>;
  /** A full-size picture came back (or its failure). */
  image: (r: { png: Uint8Array } | { error: string }) => void;
  openUrl: (url: string) => void;
  post: (msg: { type: string; [k: string]: unknown }) => void;
  status: (s: WorldMapStatus, text: string) => void;
  saved: () => void;
}

/** The bytes of a PNG data address, or null. */
export function dataUrlBytes(url: unknown): Uint8Array | null {
  if (typeof url !== "string") return null;
  const m = /^data:image\/png;base64,([A-Za-z0-9+/=]+)$/.exec(url);
  if (!m) return null;
  try {
    const bin = atob(m[1]);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

export class WorldMapBridge {
  private hadMap: boolean | null = null;
  private loaded = false;
  private failed = false;
  private read: Promise<string | null>;
  private writing = new Set<Promise<unknown>>();
  private saveWaiters: (() => void)[] = [];

  constructor(private readonly io: WorldMapIo) {
    this.read = io.read.then(
      (t) => {
        this.hadMap = typeof t === "string" && t.length > 0;
        return this.hadMap ? t : null;
      },
      () => {
        this.hadMap = false;
        return null;
      },
    );
  }

  get loadFailed(): boolean {
    return this.failed;
  }

  /** One message from the window; `fromFrame` and `sameOrigin` are checked by the caller's event. */
  async receive(data: unknown, fromFrame: boolean, sameOrigin: boolean): Promise<void> {
    if (!fromFrame || !sameOrigin) return;
    if (!data || typeof data !== "object") return;
    const msg = data as { type?: unknown; mapData?: unknown; dataUrl?: unknown; error?: unknown; url?: unknown };
    switch (msg.type) {
      case "tamsu:ready": {
        if (this.loaded) return;
        this.loaded = true;
        const text = await this.read;
        this.io.post({ type: "tamsu:load", mapData: text });
        return;
      }
      case "tamsu:generated": {
        await this.read;
        if (this.hadMap) {
          this.failed = true;
          this.io.status("load-failed", LOAD_FAILED_TEXT);
        } else this.io.post({ type: "tamsu:flush-request" });
        return;
      }
      case "tamsu:save": {
        if (this.failed || typeof msg.mapData !== "string" || !msg.mapData) return;
        this.io.status("saving", "Saving…");
        const w = this.io.write(msg.mapData);
        this.writing.add(w);
        for (const wake of this.saveWaiters.splice(0)) wake();
        try {
          await w;
          this.io.status("saved", "Saved");
          this.io.saved();
        } catch (e) {
          this.io.status("idle", `Couldn't save the map: ${String(e)}`);
        } finally {
          this.writing.delete(w);
        }
        return;
      }
      case "tamsu:snapshot": {
        if (this.failed) return;
        const png = dataUrlBytes(msg.dataUrl);
        if (png) await this.io.snapshot(png).catch(() => undefined);
        return;
      }
      case "tamsu:image": {
        const png = dataUrlBytes(msg.dataUrl);
        this.io.image(png ? { png } : { error: typeof msg.error === "string" ? msg.error : "No picture" });
        return;
      }
      case "tamsu:open-url":
        if (typeof msg.url === "string") this.io.openUrl(msg.url);
        return;
    }
  }

  /** Asks the generator to save now and waits for its answer (a few seconds at most). */
  async flush(): Promise<void> {
    if (this.failed) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const answered = new Promise<void>((resolve) => {
      this.saveWaiters.push(resolve);
      timer = setTimeout(resolve, FLUSH_ANSWER_MS);
    });
    this.io.post({ type: "tamsu:flush-request" });
    await answered;
    clearTimeout(timer);
    // A save that began meanwhile is waited for, so closing never cuts it off.
    await Promise.allSettled([...this.writing]);
  }

  requestImage(): void {
    this.io.post({ type: "tamsu:image-request" });
  }
}
