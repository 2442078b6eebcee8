// The painted map editor's saving: one saver per loaded map, flushed with every pending save, and
// its last save waited for by the next editor of the same map.
import { useEffect, type RefObject } from "react";
import { writePaintedMap, writePaintedRaster } from "../../bridge/commands";
import { registerPendingSave } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { MapSaver, type MapSaveState } from "./mapSaver";
import { canvasPng, snapshotPng } from "./mapPictures";
import { writePaintedMapText, type PaintedMap, type RasterLayer } from "./paintedMap";

/** The last save of each map whose editor closed, until it is stored. */
const savesUnderWay = new Map<string, Promise<unknown>>();
const mapKey = (folderName: string, entryId: string) => `${folderName}\n${entryId}`;

/** The save still under way for this map (its editor just closed), if any. */
export const saveUnderWay = (folderName: string, entryId: string) => savesUnderWay.get(mapKey(folderName, entryId));

export interface MapSavingOptions {
  map: PaintedMap | null;
  folderName: string;
  entryId: string;
  /** The map as painted now. */
  mapRef: RefObject<PaintedMap | null>;
  layers: { ground: RefObject<HTMLCanvasElement | null>; marks: RefObject<HTMLCanvasElement | null>; features: RefObject<HTMLCanvasElement | null> };
  marksUsed: RefObject<boolean>;
  featuresUsed: RefObject<boolean>;
  /** Set to the saver of the loaded map. */
  saver: RefObject<MapSaver | null>;
  keepPreview: RefObject<(png: Uint8Array) => Promise<void>>;
  setState: (state: MapSaveState) => void;
}

export function useMapSaving({ map, folderName, entryId, mapRef, layers, marksUsed, featuresUsed, saver, keepPreview, setState }: MapSavingOptions): void {
  // The saver, once the map is there.
  useEffect(() => {
    if (!map) return;
    const s = new MapSaver({
      text: () => {
        const m = mapRef.current!;
        m.rasters = { marks: marksUsed.current, features: featuresUsed.current, mask: false };
        return writePaintedMapText(m);
      },
      raster: async (layer: RasterLayer) => {
        const used = layer === "marks" ? marksUsed.current : featuresUsed.current;
        const c = layer === "marks" ? layers.marks.current : layers.features.current;
        return used && c ? canvasPng(c) : null;
      },
      writeMap: (text) => writePaintedMap(folderName, entryId, text),
      writeRaster: (layer, png) => writePaintedRaster(folderName, entryId, layer, png),
      snapshot: async () => {
        const png = await snapshotPng(layers.ground.current, layers.marks.current, layers.features.current, 640);
        if (!png) return;
        await keepPreview.current(png);
      },
      onState: (st, err) => {
        setState(st);
        if (st === "error") notify.error("Couldn't save the map", err);
      },
    });
    saver.current = s;
    const off = registerPendingSave(async () => {
      if (!(await s.save())) throw new Error("The map could not be saved.");
    });
    return () => {
      off();
      const key = mapKey(folderName, entryId);
      const done = s.save().finally(() => {
        s.dispose();
        if (savesUnderWay.get(key) === done) savesUnderWay.delete(key);
      });
      savesUnderWay.set(key, done);
      saver.current = null;
    };
    // One saver per loaded map.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map === null, folderName, entryId]);
}
