// When a painted map is written: every change marks it pending; 90 s after the last change each
// changed raster layer is written, then the document. A layer whose write failed stays marked and
// is written again at the next save. 150 s after the last change a new picture is made.
import type { RasterLayer } from "./paintedMap";

export const MAP_SAVE_MS = 90_000;
export const MAP_SNAPSHOT_MS = 150_000;

export type MapSaveState = "saved" | "pending" | "saving" | "error";

export interface MapSaverIo {
  /** The document's text as it is now. */
  text: () => string;
  /** A layer's PNG bytes as it is now (null: the layer is empty). */
  raster: (layer: RasterLayer) => Promise<Uint8Array | null>;
  writeMap: (text: string) => Promise<unknown>;
  writeRaster: (layer: RasterLayer, png: Uint8Array | null) => Promise<unknown>;
  snapshot: () => Promise<unknown>;
  onState: (s: MapSaveState, error?: unknown) => void;
}

export class MapSaver {
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private snapTimer: ReturnType<typeof setTimeout> | null = null;
  private dirty = new Set<RasterLayer>();
  private pendingDoc = false;
  private chain: Promise<boolean> = Promise.resolve(true);

  constructor(private readonly io: MapSaverIo) {}

  /** Something changed (a raster layer too, when named). */
  change(layer?: RasterLayer): void {
    if (layer) this.dirty.add(layer);
    this.pendingDoc = true;
    this.io.onState("pending");
    if (this.saveTimer) clearTimeout(this.saveTimer);
    if (this.snapTimer) clearTimeout(this.snapTimer);
    this.saveTimer = setTimeout(() => void this.save(), MAP_SAVE_MS);
    this.snapTimer = setTimeout(() => {
      this.snapTimer = null;
      void this.io.snapshot().catch(() => undefined);
    }, MAP_SNAPSHOT_MS);
  }

  get pending(): boolean {
    return this.pendingDoc || this.dirty.size > 0;
  }

  get dirtyLayers(): RasterLayer[] {
    return [...this.dirty];
  }

  /** Writes what changed now; true when all of it is stored. */
  save(): Promise<boolean> {
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = null;
    this.chain = this.chain.then(async () => {
      if (!this.pending) return true;
      this.io.onState("saving");
      const layers = [...this.dirty];
      this.dirty.clear();
      this.pendingDoc = false;
      let failure: unknown = null;
      for (const l of layers) {
        try {
          await this.io.writeRaster(l, await this.io.raster(l));
        } catch (e) {
          this.dirty.add(l);
          failure ??= e;
        }
      }
      try {
        await this.io.writeMap(this.io.text());
      } catch (e) {
        this.pendingDoc = true;
        failure ??= e;
      }
      if (failure !== null) {
        this.io.onState("error", failure);
        return false;
      }
      this.io.onState(this.pending ? "pending" : "saved");
      return true;
    });
    return this.chain;
  }

  dispose(): void {
    if (this.saveTimer) clearTimeout(this.saveTimer);
    if (this.snapTimer) clearTimeout(this.snapTimer);
  }
}
