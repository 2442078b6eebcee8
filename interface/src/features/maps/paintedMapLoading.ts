// The painted map editor's loading: the stored map and its rasters, or a new map.
import { useEffect, type RefObject } from "react";
import { readPaintedMap, readPaintedRaster } from "../../bridge/commands";
import { drawPng } from "./mapPictures";
import { newPaintedMapOptions } from "./newMapOptions";
import { newPaintedMap, readPaintedMap as parseMap, type PaintedMap } from "./paintedMap";
import { saveUnderWay } from "./paintedMapSaving";

export interface MapLoadingOptions {
  folderName: string;
  entryId: string;
  /** The entry's title, which names a new map's frame. */
  title: RefObject<string>;
  marks: RefObject<HTMLCanvasElement | null>;
  features: RefObject<HTMLCanvasElement | null>;
  /** Whether the stored marks and features pictures hold anything. */
  marksUsed: RefObject<boolean>;
  featuresUsed: RefObject<boolean>;
  setMap: (map: PaintedMap) => void;
  setError: (error: string) => void;
}

export function useMapLoading({ folderName, entryId, title, marks, features, marksUsed, featuresUsed, setMap, setError }: MapLoadingOptions): void {
  // Load: the stored map (and its rasters), or a new one from the options handed over. A save
  // still under way for this map (an editor that just closed) is waited for, so the stored copy
  // read is never older than what was painted.
  useEffect(() => {
    let live = true;
    (async () => {
      let text: string | null;
      try {
        await saveUnderWay(folderName, entryId);
        if (!live) return;
        text = await readPaintedMap(folderName, entryId);
      } catch (e) {
        if (live) setError(String(e));
        return;
      }
      let m: PaintedMap;
      if (text === null) {
        const o = newPaintedMapOptions.take(entryId) ?? {};
        m = newPaintedMap({ title: title.current, kind: o.kind, gw: o.gw, gh: o.gh, theme: o.theme });
      } else {
        const r = parseMap(text, title.current);
        if ("error" in r) {
          if (live) setError(r.error);
          return;
        }
        m = r.map;
      }
      if (!live) return;
      setMap(m);
      for (const layer of ["marks", "features"] as const) {
        if (!m.rasters[layer]) continue;
        const png = await readPaintedRaster(folderName, entryId, layer).catch(() => null);
        if (png && live) await drawPng(layer === "marks" ? marks.current : features.current, png);
        if (layer === "marks") marksUsed.current = !!png;
        else featuresUsed.current = !!png;
      }
    })();
    return () => {
      live = false;
    };
  }, [folderName, entryId]);

}
