// The terrain worker: builds a painted map's terrain layers beside the interface thread.
import { buildTerrain, type TerrainRequest } from "./terrain";

self.onmessage = (ev: MessageEvent<TerrainRequest>) => {
  const req = ev.data;
  try {
    const out = buildTerrain(req);
    (self as unknown as Worker).postMessage({ id: req.id, out }, [out.ground.buffer]);
  } catch (e) {
    (self as unknown as Worker).postMessage({ id: req.id, error: String(e) });
  }
};
