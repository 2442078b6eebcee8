// Asks for a map's terrain layers: in the terrain worker, or in the page when no worker can run.
// Each map keeps an epoch: a result that comes back after the map changed again is dropped.
import { buildTerrain, type TerrainOut, type TerrainRequest } from "./terrain";

let worker: Worker | null = null;
let broken = false;
let nextId = 1;
const waiting = new Map<number, (r: { out?: TerrainOut; error?: string }) => void>();

function startWorker(): Worker | null {
  if (broken || typeof Worker !== "function") return null;
  if (worker) return worker;
  try {
    worker = new Worker(new URL("./terrainWorker.ts", import.meta.url), { type: "module" });
  } catch {
    broken = true;
    return null;
  }
  worker.onmessage = (ev: MessageEvent<{ id: number; out?: TerrainOut; error?: string }>) => {
    waiting.get(ev.data.id)?.(ev.data);
    waiting.delete(ev.data.id);
  };
  worker.onerror = () => {
    broken = true;
    worker?.terminate();
    worker = null;
    for (const done of waiting.values()) done({ error: "worker" });
    waiting.clear();
  };
  return worker;
}

export class TerrainJobs {
  private epoch = 0;
  /** The map changed: a result still on its way is stale. */
  bump(): void {
    this.epoch++;
  }
  /** The terrain of the map as it is now; null when the map changed meanwhile. Rejects on a worker error. */
  async build(req: Omit<TerrainRequest, "id">): Promise<TerrainOut | null> {
    const epoch = ++this.epoch;
    const id = nextId++;
    const w = startWorker();
    let out: TerrainOut;
    if (!w) out = buildTerrain({ ...req, id });
    else {
      const terrain = Uint8Array.from(req.terrain);
      const styleGrid = Uint8Array.from(req.styleGrid);
      const r = await new Promise<{ out?: TerrainOut; error?: string }>((resolve) => {
        waiting.set(id, resolve);
        w.postMessage({ ...req, id, terrain, styleGrid }, [terrain.buffer, styleGrid.buffer]);
      });
      if (!r.out) throw new Error(r.error ?? "worker");
      out = r.out;
    }
    return epoch === this.epoch ? out : null;
  }
}
