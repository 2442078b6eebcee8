// The painted map editor of a lore entry: terrain painted cell by cell, a freehand "marks" layer
// and a "features" layer of sprites, labels, layers with visibility and opacity, undo, and saving
// 90 s after the last change (or at once with Ctrl+S and every other flush).
import { useEffect, useRef, useState } from "react";
import { readPaintedMap, readPaintedRaster, writeLoreEntry, writeLoreSnapshot, writePaintedMap, writePaintedRaster } from "../../bridge/commands";
import { registerPendingSave } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { newPaintedMapOptions } from "./newMapOptions";
import {
  CELL_PX,
  LAYER_NAMES,
  TERRAIN_COLOURS,
  TERRAIN_NAMES,
  THEMES,
  newPaintedMap,
  paintTerrain,
  readPaintedMap as parseMap,
  writePaintedMapText,
  type LayerName,
  type PaintedMap,
  type RasterLayer,
  type Theme,
} from "./paintedMap";
import { MapSaver, type MapSaveState } from "./mapSaver";
import { UndoHistory } from "./undo";
import { TerrainJobs } from "./terrainClient";
import type { TerrainOut } from "./terrain";
import { SPRITE_KINDS, drawSprite, type SpriteKind } from "./sprites";
import { useLore } from "../lore/loreStore";
import "./maps.css";

type Tool = "terrain" | "pen" | "eraser" | "sprite" | "label";

interface Props {
  folderName: string;
  entryId: string;
  title: string;
}

/** Brush timings of this run, for the speed check. */
export const brushTimes: number[] = [];

export default function PaintedMapEditor({ folderName, entryId, title }: Props) {
  const [map, setMap] = useState<PaintedMap | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [state, setState] = useState<MapSaveState>("saved");
  const [tool, setTool] = useState<Tool>("terrain");
  const [biome, setBiome] = useState(1);
  const [radius, setRadius] = useState(4);
  const [sprite, setSprite] = useState<SpriteKind>("city");
  const [, redraw] = useState(0);
  const ground = useRef<HTMLCanvasElement>(null);
  const marks = useRef<HTMLCanvasElement>(null);
  const features = useRef<HTMLCanvasElement>(null);
  const saver = useRef<MapSaver | null>(null);
  const history = useRef(new UndoHistory());
  const jobs = useRef(new TerrainJobs());
  const terrainOut = useRef<TerrainOut | null>(null);
  const marksUsed = useRef(false);
  const featuresUsed = useRef(false);
  const mapRef = useRef<PaintedMap | null>(null);
  mapRef.current = map;

  // Load: the stored map (and its rasters), or a new one from the options handed over.
  useEffect(() => {
    let live = true;
    (async () => {
      let text: string | null;
      try {
        text = await readPaintedMap(folderName, entryId);
      } catch (e) {
        if (live) setError(String(e));
        return;
      }
      let m: PaintedMap;
      if (text === null) {
        const o = newPaintedMapOptions.take(entryId) ?? {};
        m = newPaintedMap({ title, kind: o.kind, gw: o.gw, gh: o.gh, theme: o.theme });
      } else {
        const r = parseMap(text, title);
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
  }, [folderName, entryId, title]);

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
        const c = layer === "marks" ? marks.current : features.current;
        return used && c ? canvasPng(c) : null;
      },
      writeMap: (text) => writePaintedMap(folderName, entryId, text),
      writeRaster: (layer, png) => writePaintedRaster(folderName, entryId, layer, png),
      snapshot: async () => {
        const png = await snapshotPng(ground.current, marks.current, features.current, 640);
        if (!png) return;
        const path = await writeLoreSnapshot(folderName, entryId, png);
        const e = useLore.getState().entries.find((x) => x.id === entryId);
        if (e && e.images[0] !== path) {
          const next = { ...e, images: [path, ...e.images.filter((p) => p !== path)] };
          await writeLoreEntry(folderName, next);
          useLore.setState((st) => ({ entries: st.entries.map((x) => (x.id === entryId ? next : x)) }));
        }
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
      void s.save().finally(() => s.dispose());
      saver.current = null;
    };
    // One saver per loaded map.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map === null, folderName, entryId]);

  // Terrain layers: rebuilt after each change (the worker's answers to older maps are dropped).
  const rebuild = async () => {
    const m = mapRef.current;
    if (!m) return;
    try {
      const out = await jobs.current.build({ gw: m.gw, gh: m.gh, theme: m.theme, terrain: m.terrain, styleGrid: m.styleGrid, avail: [], marks: true, marksOnly: false });
      if (out) {
        terrainOut.current = out;
        paintGround();
      }
    } catch {
      terrainOut.current = null;
      paintGround();
    }
  };

  const paintGround = () => {
    const m = mapRef.current;
    const c = ground.current;
    if (!m || !c) return;
    const ctx = c.getContext("2d");
    if (!ctx) return;
    const colours = TERRAIN_COLOURS[m.theme].map(hexRgb);
    const img = new ImageData(m.gw, m.gh);
    const g = terrainOut.current?.ground.length === m.terrain.length ? terrainOut.current.ground : m.terrain;
    for (let i = 0; i < m.terrain.length; i++) {
      const [r, gg, b] = colours[m.layers.terrain.visible ? g[i] : 0];
      img.data[i * 4] = r;
      img.data[i * 4 + 1] = gg;
      img.data[i * 4 + 2] = b;
      img.data[i * 4 + 3] = 255;
    }
    const small = new OffscreenCanvas(m.gw, m.gh);
    small.getContext("2d")!.putImageData(img, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(small, 0, 0, m.gw * CELL_PX, m.gh * CELL_PX);
    const out = terrainOut.current;
    if (out && m.layers.geography.visible) {
      ctx.strokeStyle = "rgba(60,60,60,0.8)";
      ctx.lineWidth = 2;
      for (const loop of out.landLoops) strokeLoop(ctx, loop);
      ctx.fillStyle = "rgba(80,70,60,0.7)";
      for (const gl of out.glyphs) {
        ctx.beginPath();
        ctx.moveTo(gl.x - gl.size / 2, gl.y + gl.size / 2);
        ctx.lineTo(gl.x, gl.y - gl.size / 2);
        ctx.lineTo(gl.x + gl.size / 2, gl.y + gl.size / 2);
        ctx.fill();
      }
    }
  };

  useEffect(() => {
    if (!map) return;
    paintGround();
    void rebuild();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map]);

  // Keys: undo and redo while the editor has the focus.
  const onKey = (e: React.KeyboardEvent) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    if (e.key === "z" && !e.shiftKey) { history.current.undo(); e.preventDefault(); redraw((n) => n + 1); }
    if ((e.key === "z" && e.shiftKey) || e.key === "y") { history.current.redo(); e.preventDefault(); redraw((n) => n + 1); }
  };

  const changed = (layer?: RasterLayer) => {
    jobs.current.bump();
    saver.current?.change(layer);
  };

  // One stroke of the pointer.
  const stroke = useRef<{ terrain: [number, number][]; before: ImageData | null; layer: HTMLCanvasElement | null; last: [number, number] | null } | null>(null);

  const cellAt = (e: React.PointerEvent): [number, number] => {
    const c = ground.current!;
    const r = c.getBoundingClientRect();
    return [((e.clientX - r.left) / r.width) * c.width, ((e.clientY - r.top) / r.height) * c.height];
  };

  const down = (e: React.PointerEvent) => {
    const m = mapRef.current;
    if (!m) return;
    try {
      (e.target as Element).setPointerCapture?.(e.pointerId);
    } catch {
      // A pointer that is not active (one made by a script) cannot be captured; the stroke still works.
    }
    const [px, py] = cellAt(e);
    if (tool === "sprite" || tool === "label") {
      if (m.layers.features.locked) return;
      const item = tool === "sprite" ? { x: px, y: py, kind: sprite } : { x: px, y: py, text: prompt("Label", "") ?? "" };
      if (tool === "label" && !item.text) return;
      const list = tool === "sprite" ? m.stamps : m.labels;
      list.push(item);
      history.current.push({ undo: () => { list.splice(list.indexOf(item), 1); paintFeatures(); changed("features"); }, redo: () => { list.push(item); paintFeatures(); changed("features"); } });
      featuresUsed.current = true;
      paintFeatures();
      changed("features");
      return;
    }
    const layer = tool === "terrain" ? null : marks.current;
    if (layer && m.layers.marks.locked) return;
    if (!layer && m.layers.terrain.locked) return;
    stroke.current = { terrain: [], before: layer ? layer.getContext("2d")!.getImageData(0, 0, layer.width, layer.height) : null, layer, last: null };
    move(e);
  };

  const move = (e: React.PointerEvent) => {
    const s = stroke.current;
    const m = mapRef.current;
    if (!s || !m) return;
    const t0 = performance.now();
    const [px, py] = cellAt(e);
    if (!s.layer) {
      const ch = paintTerrain(m, px / CELL_PX, py / CELL_PX, radius, biome);
      s.terrain.push(...ch);
      if (ch.length) {
        const ctx = ground.current!.getContext("2d")!;
        ctx.fillStyle = TERRAIN_COLOURS[m.theme][biome];
        for (const [i] of ch) ctx.fillRect((i % m.gw) * CELL_PX, Math.floor(i / m.gw) * CELL_PX, CELL_PX, CELL_PX);
      }
    } else {
      const ctx = s.layer.getContext("2d")!;
      ctx.globalCompositeOperation = tool === "eraser" ? "destination-out" : "source-over";
      ctx.strokeStyle = "#5a3e2b";
      ctx.lineWidth = radius * 2;
      ctx.lineCap = "round";
      ctx.beginPath();
      const [lx, ly] = s.last ?? [px, py];
      ctx.moveTo(lx, ly);
      ctx.lineTo(px, py);
      ctx.stroke();
      ctx.globalCompositeOperation = "source-over";
    }
    s.last = [px, py];
    brushTimes.push(performance.now() - t0);
    if (brushTimes.length > 2000) brushTimes.splice(0, 1000);
  };

  const up = () => {
    const s = stroke.current;
    const m = mapRef.current;
    stroke.current = null;
    if (!s || !m) return;
    if (!s.layer) {
      if (!s.terrain.length) return;
      const cells = s.terrain;
      const after = cells.map(([i]) => m.terrain[i]);
      history.current.push({
        undo: () => { for (let k = cells.length - 1; k >= 0; k--) m.terrain[cells[k][0]] = cells[k][1]; paintGround(); changed(); void rebuild(); },
        redo: () => { cells.forEach(([i], k) => (m.terrain[i] = after[k])); paintGround(); changed(); void rebuild(); },
      });
      changed();
      void rebuild();
    } else {
      const ctx = s.layer.getContext("2d")!;
      const before = s.before!;
      const after = ctx.getImageData(0, 0, s.layer.width, s.layer.height);
      history.current.push({ undo: () => { ctx.putImageData(before, 0, 0); changed("marks"); }, redo: () => { ctx.putImageData(after, 0, 0); changed("marks"); } });
      marksUsed.current = true;
      changed("marks");
    }
    redraw((n) => n + 1);
  };

  const paintFeatures = () => {
    const m = mapRef.current;
    const c = features.current;
    if (!m || !c) return;
    const ctx = c.getContext("2d")!;
    ctx.clearRect(0, 0, c.width, c.height);
    for (const s of m.stamps) drawSprite(ctx, String(s.kind ?? "city") as SpriteKind, s.x, s.y, 24, m.seed);
    ctx.fillStyle = "#2b2b2b";
    ctx.font = "bold 28px Georgia, serif";
    ctx.textAlign = "center";
    for (const l of m.labels) ctx.fillText(String(l.text ?? ""), l.x, l.y);
  };
  useEffect(() => {
    if (map) paintFeatures();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map]);

  if (error) return <p className="map-error" data-testid="painted-map-error">{error}</p>;
  if (!map) return <p className="muted">Loading the map…</p>;

  const layerStyle = (n: LayerName) => ({ opacity: map.layers[n].visible ? map.layers[n].opacity : 0 });
  const setLayer = (n: LayerName, patch: Partial<PaintedMap["layers"][LayerName]>) => {
    map.layers[n] = { ...map.layers[n], ...patch };
    paintGround();
    changed();
    redraw((x) => x + 1);
  };

  return (
    <div className="painted-map" data-testid="painted-map" data-state={state} data-gw={map.gw} data-gh={map.gh} tabIndex={0} onKeyDown={onKey}>
      <div className="map-tools">
        {(["terrain", "pen", "eraser", "sprite", "label"] as const).map((t) => (
          <button key={t} type="button" className={"btn" + (tool === t ? " btn--primary" : "")} data-testid={`map-tool-${t}`} onClick={() => setTool(t)}>
            {{ terrain: "Terrain", pen: "Pen", eraser: "Eraser", sprite: "Symbol", label: "Label" }[t]}
          </button>
        ))}
        {tool === "terrain" ? (
          <select value={biome} onChange={(e) => setBiome(Number(e.target.value))} data-testid="map-biome">
            {TERRAIN_NAMES.map((n, i) => <option key={n} value={i}>{n}</option>)}
          </select>
        ) : null}
        {tool === "sprite" ? (
          <select value={sprite} onChange={(e) => setSprite(e.target.value as SpriteKind)} data-testid="map-sprite">
            {SPRITE_KINDS.map((k) => <option key={k} value={k}>{k}</option>)}
          </select>
        ) : null}
        <label>Size <input type="range" min={1} max={24} value={radius} onChange={(e) => setRadius(Number(e.target.value))} /></label>
        <select value={map.theme} onChange={(e) => { map.theme = e.target.value as Theme; changed(); paintGround(); void rebuild(); redraw((x) => x + 1); }} data-testid="map-theme">
          {THEMES.map((t) => <option key={t} value={t}>{t}</option>)}
        </select>
        <button type="button" className="btn btn--ghost" disabled={!history.current.canUndo} onClick={() => { history.current.undo(); redraw((n) => n + 1); }} data-testid="map-undo">Undo</button>
        <button type="button" className="btn btn--ghost" disabled={!history.current.canRedo} onClick={() => { history.current.redo(); redraw((n) => n + 1); }}>Redo</button>
        <span className="muted" data-testid="painted-map-state">{state}</span>
      </div>
      <div className="map-layers">
        {LAYER_NAMES.map((n) => (
          <label key={n}>
            <input type="checkbox" checked={map.layers[n].visible} onChange={(e) => setLayer(n, { visible: e.target.checked })} /> {n}
            <input type="checkbox" title="Locked" checked={map.layers[n].locked} onChange={(e) => setLayer(n, { locked: e.target.checked })} />
          </label>
        ))}
      </div>
      <div className="map-stage" style={{ aspectRatio: `${map.gw} / ${map.gh}` }} onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up} data-testid="map-stage">
        <canvas ref={ground} width={map.gw * CELL_PX} height={map.gh * CELL_PX} data-testid="map-ground" />
        <canvas ref={marks} width={map.gw * CELL_PX} height={map.gh * CELL_PX} style={layerStyle("marks")} />
        <canvas ref={features} width={map.gw * CELL_PX} height={map.gh * CELL_PX} style={layerStyle("features")} />
      </div>
    </div>
  );
}

function hexRgb(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function strokeLoop(ctx: CanvasRenderingContext2D, loop: [number, number][]) {
  ctx.beginPath();
  ctx.moveTo(loop[0][0], loop[0][1]);
  for (let i = 1; i < loop.length; i++) ctx.lineTo(loop[i][0], loop[i][1]);
  ctx.closePath();
  ctx.stroke();
}

async function canvasPng(c: HTMLCanvasElement): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((resolve) => c.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("Couldn't make the layer's picture.");
  return new Uint8Array(await blob.arrayBuffer());
}

async function drawPng(c: HTMLCanvasElement | null, png: Uint8Array) {
  if (!c) return;
  const bmp = await createImageBitmap(new Blob([png as BlobPart], { type: "image/png" }));
  c.getContext("2d")!.drawImage(bmp, 0, 0);
}

/** The map's layers flattened into a picture of the given width. */
async function snapshotPng(...args: [HTMLCanvasElement | null, HTMLCanvasElement | null, HTMLCanvasElement | null, number]): Promise<Uint8Array | null> {
  const [g, m, f, width] = args;
  if (!g) return null;
  const out = document.createElement("canvas");
  out.width = width;
  out.height = Math.round((g.height / g.width) * width);
  const ctx = out.getContext("2d")!;
  for (const c of [g, m, f]) if (c) ctx.drawImage(c, 0, 0, out.width, out.height);
  return canvasPng(out);
}
