// The painted map editor of a lore entry: terrain painted cell by cell, a freehand "marks" layer
// and a "features" layer of sprites, labels, layers with visibility and opacity, undo, and saving
// 90 s after the last change (or at once with Ctrl+S and every other flush).
import { tourSeen, useTour } from "../../stores/tour";
import { TourOffer } from "../tours/TourOffer";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { writeExportFile } from "../../bridge/commands";
import { notify } from "../../stores/notices";
import {
  CELL_PX,
  LAYER_NAMES,
  PATH_KINDS,
  PATH_STYLES,
  TERRAIN_COLOURS,
  TERRAIN_NAMES,
  THEMES,
  extendPath,
  nationCentres,
  nationsOf,
  newNation,
  paintGrid,
  paintTerrain,
  pathNear,
  removeNation,
  resizeMap,
  type Frame,
  type LayerName,
  type MapPath,
  type PaintedMap,
  type PathKind,
  type Placed,
  type RasterLayer,
  type Theme,
} from "./paintedMap";
import { MapSaver, type MapSaveState } from "./mapSaver";
import { UndoHistory } from "./undo";
import { TerrainJobs } from "./terrainClient";
import type { TerrainOut } from "./terrain";
import { SPRITE_KINDS, drawSprite, type SpriteKind } from "./sprites";
import { CITY_STYLES, type CityStyle } from "../paintmap/citySprites";
import { cityCount, cityKinds, drawCitySprite } from "../paintmap/cityDraw";
import { MapSizeChooser } from "./MapSizeChooser";
import { MapSection } from "./MapSection";
import { COMPASS_STYLES, FRAME_FONTS, TITLE_FRAMES, drawFrame } from "./mapFrame";
import { MAP_HAND, loadMapFaces } from "./mapFaces";
import { snapshotPng } from "./mapPictures";
import { useMapLoading } from "./paintedMapLoading";
import { useMapSaving } from "./paintedMapSaving";
import "./maps.css";

type Tool = "terrain" | "nations" | "path" | "pen" | "eraser" | "sprite" | "label";
const TOOL_LABELS: Record<Tool, string> = { terrain: "Terrain", nations: "Nations", path: "Paths", pen: "Pen", eraser: "Eraser", sprite: "Symbol", label: "Label" };
const PATH_LABELS: Record<PathKind | "erase", string> = { road: "Road", river: "River", border: "Border", trail: "Trail", erase: "Remove a path" };

interface Props {
  folderName: string;
  entryId: string;
  title: string;
  /** Keeps a preview of the map with its entry. */
  onPreview: (png: Uint8Array) => Promise<void>;
}

const TUTORIAL_MAP_ID = "tutorial-map";
const MAP_TOUR_DELAY_MS = 900;

export default function PaintedMapEditor({ folderName, entryId, title, onPreview }: Props) {
  const keepPreview = useRef(onPreview);
  keepPreview.current = onPreview;
  const [map, setMap] = useState<PaintedMap | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [state, setState] = useState<MapSaveState>("saved");
  const [offering, setOffering] = useState(false);
  // A while after the map is ready: the sample map starts its tour, any other map may offer it.
  const ready = map !== null;
  useEffect(() => {
    if (!ready) return;
    const t = setTimeout(() => {
      const tours = useTour.getState();
      if (tours.active) return;
      if (entryId === TUTORIAL_MAP_ID) tours.startContext("painted-map");
      else if (!tourSeen("painted-map")) setOffering(true);
    }, MAP_TOUR_DELAY_MS);
    return () => clearTimeout(t);
  }, [ready, entryId]);
  const [tool, setTool] = useState<Tool>("terrain");
  const [biome, setBiome] = useState(1);
  const [radius, setRadius] = useState(4);
  const [sprite, setSprite] = useState<SpriteKind>("city");
  // Which symbols the symbol tool places: the map symbols, or one of the city styles.
  const [symbolSet, setSymbolSet] = useState<"map" | CityStyle>("map");
  const [cityKind, setCityKind] = useState("house");
  const [nation, setNation] = useState(0);
  const [pathKind, setPathKind] = useState<PathKind | "erase">("road");
  const [resizing, setResizing] = useState(false);
  const [, redraw] = useState(0);
  const ground = useRef<HTMLCanvasElement>(null);
  const nationsCanvas = useRef<HTMLCanvasElement>(null);
  const marks = useRef<HTMLCanvasElement>(null);
  const features = useRef<HTMLCanvasElement>(null);
  const frameCanvas = useRef<HTMLCanvasElement>(null);
  const saver = useRef<MapSaver | null>(null);
  const history = useRef(new UndoHistory());
  const jobs = useRef(new TerrainJobs());
  const terrainOut = useRef<TerrainOut | null>(null);
  const marksUsed = useRef(false);
  const featuresUsed = useRef(false);
  const mapRef = useRef<PaintedMap | null>(null);
  mapRef.current = map;
  // The marks picture to draw back after the map's size changed (resizing clears the canvases).
  const marksAfterResize = useRef<{ image: HTMLCanvasElement; x: number; y: number } | null>(null);

  // The title names only a new map's frame: renaming the entry must not reload the map.
  const titleRef = useRef(title);
  titleRef.current = title;

  useMapLoading({ folderName, entryId, title: titleRef, marks, features, marksUsed, featuresUsed, setMap, setError });
  useMapSaving({ map, folderName, entryId, mapRef, layers: { ground, marks, features }, marksUsed, featuresUsed, saver, keepPreview, setState });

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
  const stroke = useRef<{ terrain: [number, number][]; before: ImageData | null; layer: HTMLCanvasElement | null; last: [number, number] | null; grid?: "nations"; path?: MapPath } | null>(null);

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
    if (tool === "path") {
      if (m.layers.features.locked) return;
      if (pathKind === "erase") {
        const k = pathNear(m.paths, px, py, 12);
        if (k < 0) return;
        const gone = m.paths[k];
        m.paths.splice(k, 1);
        history.current.push({ undo: () => { m.paths.splice(k, 0, gone); paintFeatures(); changed("features"); }, redo: () => { m.paths.splice(m.paths.indexOf(gone), 1); paintFeatures(); changed("features"); } });
        paintFeatures();
        changed("features");
        redraw((n) => n + 1);
        return;
      }
      stroke.current = { terrain: [], before: null, layer: null, last: [px, py], path: { kind: pathKind, points: [[px, py]] } };
      return;
    }
    if (tool === "nations") {
      if (m.layers.nations.locked) return;
      stroke.current = { terrain: [], before: null, layer: null, last: null, grid: "nations" };
      move(e);
      return;
    }
    if (tool === "sprite" || tool === "label") {
      if (m.layers.features.locked) return;
      const text = tool === "label" ? (prompt("Label", "") ?? "") : "";
      if (tool === "label" && !text) return;
      const item: Placed | null = tool === "label" ? { x: px, y: py, text } : symbolSet === "map" ? { x: px, y: py, kind: sprite } : cityStamp(symbolSet, cityKind, px, py);
      if (!item) return;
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
    const [px, py] = cellAt(e);
    if (s.path) {
      const [lx, ly] = s.path.points[s.path.points.length - 1];
      if (extendPath(s.path.points, px, py)) {
        const ctx = features.current!.getContext("2d")!;
        strokePath(ctx, { kind: s.path.kind, points: [[lx, ly], [px, py]] });
      }
    } else if (s.grid === "nations") {
      // Nations hold land: painting one over the sea changes nothing (clearing works everywhere).
      const ch = paintGrid(m.nationGrid, m.gw, m.gh, px / CELL_PX, py / CELL_PX, radius, nation, nation ? (i) => m.terrain[i] !== 0 : undefined);
      s.terrain.push(...ch);
      if (ch.length) {
        const ctx = nationsCanvas.current!.getContext("2d")!;
        const colour = nationsOf(m).find((n) => n.id === nation)?.color;
        for (const [i] of ch) {
          const x = (i % m.gw) * CELL_PX;
          const y = Math.floor(i / m.gw) * CELL_PX;
          ctx.clearRect(x, y, CELL_PX, CELL_PX);
          if (colour && m.terrain[i] !== 0) {
            ctx.fillStyle = colour + NATION_ALPHA;
            ctx.fillRect(x, y, CELL_PX, CELL_PX);
          }
        }
      }
    } else if (!s.layer) {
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
  };

  const up = () => {
    const s = stroke.current;
    const m = mapRef.current;
    stroke.current = null;
    if (!s || !m) return;
    if (s.path) {
      const path = s.path;
      if (path.points.length < 2) return;
      m.paths.push(path);
      history.current.push({ undo: () => { m.paths.splice(m.paths.indexOf(path), 1); paintFeatures(); changed("features"); }, redo: () => { m.paths.push(path); paintFeatures(); changed("features"); } });
      featuresUsed.current = true;
      paintFeatures();
      changed("features");
      redraw((n) => n + 1);
      return;
    }
    if (s.grid === "nations") {
      if (!s.terrain.length) return;
      const cells = s.terrain;
      const value = nation;
      history.current.push({
        undo: () => { for (let k = cells.length - 1; k >= 0; k--) m.nationGrid[cells[k][0]] = cells[k][1]; paintNations(); changed(); },
        redo: () => { for (const [i] of cells) m.nationGrid[i] = value; paintNations(); changed(); },
      });
      paintNations();
      changed();
      redraw((n) => n + 1);
      return;
    }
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
    for (const p of m.paths) strokePath(ctx, p);
    for (const s of m.stamps) {
      if (s.set === "city" && typeof s.style === "string" && s.style in CITY_STYLES) drawCitySprite(ctx, s.style as CityStyle, String(s.kind), Number(s.n), s.x, s.y, CITY_SYMBOL_PX);
      else drawSprite(ctx, String(s.kind ?? "city") as SpriteKind, s.x, s.y, 24, m.seed);
    }
    ctx.fillStyle = "#2b2b2b";
    ctx.font = `28px ${MAP_HAND}`;
    ctx.textAlign = "center";
    for (const l of m.labels) ctx.fillText(String(l.text ?? ""), l.x, l.y);
  };
  useEffect(() => {
    if (map) paintFeatures();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map]);

  // A city map places city symbols unless another set was chosen.
  useEffect(() => {
    if (map?.kind === "city") setSymbolSet((v) => (v === "map" ? "walled" : v));
  }, [map?.kind]);

  // The nations overlay: each nation's land cells in its colour, and its name over the middle.
  const paintNations = () => {
    const m = mapRef.current;
    const c = nationsCanvas.current;
    if (!m || !c) return;
    const ctx = c.getContext("2d")!;
    ctx.clearRect(0, 0, c.width, c.height);
    const list = nationsOf(m);
    if (!list.length) return;
    const colours = new Map(list.map((n) => [n.id, hexRgb(n.color)]));
    const img = new ImageData(m.gw, m.gh);
    for (let i = 0; i < m.nationGrid.length; i++) {
      const rgb = colours.get(m.nationGrid[i]);
      if (!rgb || m.terrain[i] === 0) continue;
      img.data[i * 4] = rgb[0];
      img.data[i * 4 + 1] = rgb[1];
      img.data[i * 4 + 2] = rgb[2];
      img.data[i * 4 + 3] = NATION_ALPHA_BYTE;
    }
    const small = new OffscreenCanvas(m.gw, m.gh);
    small.getContext("2d")!.putImageData(img, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(small, 0, 0, m.gw * CELL_PX, m.gh * CELL_PX);
    const centres = nationCentres(m);
    ctx.textAlign = "center";
    ctx.font = `italic 34px ${MAP_HAND}`;
    ctx.lineWidth = 4;
    ctx.strokeStyle = "rgba(255,255,255,0.7)";
    for (const n of list) {
      const at = centres.get(n.id);
      if (!at || !n.name) continue;
      ctx.fillStyle = n.color;
      ctx.strokeText(n.name.toUpperCase(), at.x, at.y);
      ctx.fillText(n.name.toUpperCase(), at.x, at.y);
    }
  };
  useEffect(() => {
    if (map) paintNations();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map]);

  // The frame over everything: title, border, compass and scale bar.
  const paintFrame = () => {
    const m = mapRef.current;
    const c = frameCanvas.current;
    if (!m || !c) return;
    const ctx = c.getContext("2d")!;
    ctx.clearRect(0, 0, c.width, c.height);
    drawFrame(ctx, m.frame, c.width, c.height);
  };
  useEffect(() => {
    if (map) paintFrame();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map]);
  // The words again once the hand-lettered faces have loaded: drawn before, they fell back to a system face.
  useEffect(() => {
    if (!map) return;
    let live = true;
    void loadMapFaces().then(() => {
      if (!live) return;
      paintFeatures();
      paintNations();
      paintFrame();
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [map]);
  const setFrame = (patch: Partial<Frame>) => {
    const m = mapRef.current;
    if (!m) return;
    m.frame = { ...m.frame, ...patch };
    paintFrame();
    changed();
    redraw((x) => x + 1);
  };

  // After a resize the marks picture goes back onto the new, cleared canvas at its offset.
  useLayoutEffect(() => {
    const r = marksAfterResize.current;
    const c = marks.current;
    if (!map || !r || !c) return;
    marksAfterResize.current = null;
    c.getContext("2d")!.drawImage(r.image, r.x, r.y);
  }, [map]);

  /** Shows a map of another size (its marks picture drawn at the offset given). */
  const showResized = (next: PaintedMap, marksImage: HTMLCanvasElement | null, x: number, y: number) => {
    marksAfterResize.current = marksImage ? { image: marksImage, x, y } : null;
    terrainOut.current = null;
    jobs.current.bump();
    mapRef.current = next;
    setMap(next);
    if (marksUsed.current) saver.current?.change("marks");
    if (featuresUsed.current) saver.current?.change("features");
    saver.current?.change();
  };

  const resize = (gw: number, gh: number) => {
    const old = mapRef.current;
    if (!old || (gw === old.gw && gh === old.gh)) return;
    let next: PaintedMap;
    try {
      next = resizeMap(old, gw, gh);
    } catch (e) {
      notify.error("Couldn't resize the map", e);
      return;
    }
    const oldMarks = copyCanvas(marks.current);
    const x = Math.trunc((gw - old.gw) / 2) * CELL_PX;
    const y = Math.trunc((gh - old.gh) / 2) * CELL_PX;
    history.current.push({ undo: () => showResized(old, oldMarks, 0, 0), redo: () => showResized(next, oldMarks, x, y) });
    showResized(next, oldMarks, x, y);
  };

  const addNation = () => {
    const m = mapRef.current;
    if (!m) return;
    const n = newNation(m);
    if (!n) {
      notify.error("There are already 255 nations on this map.");
      return;
    }
    m.nations = [...m.nations, n];
    setNation(n.id);
    changed();
    redraw((x) => x + 1);
  };
  const editNation = (id: number, patch: { name?: string; color?: string }) => {
    const m = mapRef.current;
    if (!m) return;
    m.nations = m.nations.map((n) => (n && typeof n === "object" && (n as { id?: unknown }).id === id ? { ...n, ...patch } : n));
    paintNations();
    changed();
    redraw((x) => x + 1);
  };
  const dropNation = (id: number) => {
    const m = mapRef.current;
    if (!m) return;
    const before = m.nations;
    const cleared = removeNation(m, id);
    history.current.push({
      undo: () => { m.nations = before; for (const [i, v] of cleared) m.nationGrid[i] = v; paintNations(); changed(); },
      redo: () => { removeNation(m, id); paintNations(); changed(); },
    });
    setNation(0);
    paintNations();
    changed();
    redraw((x) => x + 1);
  };

  // The map as one picture at its full size, where the author chooses.
  const exportPicture = async () => {
    try {
      const { save } = await import("../../bridge/dialog");
      const name = (title || "Map").replace(/[\\/:*?"<>|]/g, " ").trim() || "Map";
      const path = await save({ title: "Export the map", defaultPath: `${name}.png`, filters: [{ name: "PNG picture", extensions: ["png"] }] });
      if (!path || !map) return;
      const png = await snapshotPng(ground.current, marks.current, features.current, map.gw * CELL_PX);
      if (!png) return;
      await writeExportFile(path, png);
      notify.info("Map exported");
    } catch (e) {
      notify.error("Couldn't export the map", e);
    }
  };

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
      <div className="map-tools" data-tour-id="pm-rail">
        {(Object.keys(TOOL_LABELS) as Tool[]).map((t) => (
          <button key={t} type="button" className={"btn" + (tool === t ? " btn--primary" : "")} data-testid={`map-tool-${t}`} onClick={() => setTool(t)}>
            {TOOL_LABELS[t]}
          </button>
        ))}
        <span className="map-tool-options" data-tour-id="pm-left">
        {tool === "terrain" ? (
          <select value={biome} onChange={(e) => setBiome(Number(e.target.value))} data-testid="map-biome">
            {TERRAIN_NAMES.map((n, i) => <option key={n} value={i}>{n}</option>)}
          </select>
        ) : null}
        {tool === "nations" ? (
          <span className="map-nations" data-testid="map-nations">
            <select value={nation} onChange={(e) => setNation(Number(e.target.value))} data-testid="map-nation">
              <option value={0}>No nation (clear)</option>
              {nationsOf(map).map((n) => <option key={n.id} value={n.id}>{n.name || `Nation ${n.id}`}</option>)}
            </select>
            <button type="button" className="btn btn--ghost" onClick={addNation} data-testid="map-nation-add">+ Nation</button>
            {nation ? (() => {
              const n = nationsOf(map).find((x) => x.id === nation);
              return n ? (
                <>
                  <input aria-label="Nation name" size={12} value={n.name} onChange={(e) => editNation(n.id, { name: e.target.value })} data-testid="map-nation-name" />
                  <input type="color" aria-label="Nation colour" value={n.color} onChange={(e) => editNation(n.id, { color: e.target.value })} />
                  <button type="button" className="btn btn--ghost" onClick={() => dropNation(n.id)} data-testid="map-nation-remove">Remove nation</button>
                </>
              ) : null;
            })() : null}
          </span>
        ) : null}
        {tool === "path" ? (
          <select value={pathKind} onChange={(e) => setPathKind(e.target.value as PathKind | "erase")} data-testid="map-path-kind">
            {([...PATH_KINDS, "erase"] as const).map((k) => <option key={k} value={k}>{PATH_LABELS[k]}</option>)}
          </select>
        ) : null}
        {tool === "sprite" ? (
          <>
            <select value={symbolSet} onChange={(e) => {
              const v = e.target.value as "map" | CityStyle;
              setSymbolSet(v);
              if (v !== "map" && !cityCount(v, cityKind)) setCityKind(cityKinds(v)[0]);
            }} data-testid="map-symbol-set" title="Which symbols to place">
              <option value="map">Map symbols</option>
              {(Object.keys(CITY_STYLES) as CityStyle[]).map((st) => <option key={st} value={st}>{CITY_STYLES[st].label}</option>)}
            </select>
            {symbolSet === "map" ? (
              <select value={sprite} onChange={(e) => setSprite(e.target.value as SpriteKind)} data-testid="map-sprite">
                {SPRITE_KINDS.map((k) => <option key={k} value={k}>{k}</option>)}
              </select>
            ) : (
              <select value={cityKind} onChange={(e) => setCityKind(e.target.value)} data-testid="map-city-kind">
                {cityKinds(symbolSet).map((k) => <option key={k} value={k}>{k} ({cityCount(symbolSet, k)})</option>)}
              </select>
            )}
          </>
        ) : null}
        {tool === "label" ? <span className="muted">Click the map where a name goes.</span> : null}
        </span>
        <label>Size <input type="range" min={1} max={24} value={radius} onChange={(e) => setRadius(Number(e.target.value))} /></label>
        <select value={map.theme} onChange={(e) => { map.theme = e.target.value as Theme; changed(); paintGround(); void rebuild(); redraw((x) => x + 1); }} data-testid="map-theme" data-tour-id="pm-theme">
          {THEMES.map((t) => <option key={t} value={t}>{t}</option>)}
        </select>
        <button type="button" className="btn btn--ghost" disabled={!history.current.canUndo} onClick={() => { history.current.undo(); redraw((n) => n + 1); }} data-testid="map-undo">Undo</button>
        <button type="button" className="btn btn--ghost" disabled={!history.current.canRedo} onClick={() => { history.current.redo(); redraw((n) => n + 1); }}>Redo</button>
        <button type="button" className="btn btn--ghost" onClick={() => setResizing((v) => !v)} data-testid="map-resize">Size…</button>
        <button type="button" className="btn btn--ghost" onClick={() => void exportPicture()} data-testid="map-export" data-tour-id="pm-export">Export picture…</button>
        <span className="muted" data-testid="painted-map-state">{state}</span>
      </div>
      {resizing ? (
        <MapSizeChooser
          mode="resize"
          current={{ gw: map.gw, gh: map.gh }}
          onCancel={() => setResizing(false)}
          onChoose={(c) => {
            setResizing(false);
            resize(c.gw, c.gh);
          }}
        />
      ) : null}
      {offering ? (
        <TourOffer tour="painted-map" folderName={folderName} onDone={() => setOffering(false)} onAccept={() => window.dispatchEvent(new Event("vernaco:open-map-tutorial"))} />
      ) : null}
      <div className="map-body">
        <div className="map-stage" style={{ aspectRatio: `${map.gw} / ${map.gh}` }} onPointerDown={down} onPointerMove={move} onPointerUp={up} onPointerCancel={up} data-testid="map-stage" data-tour-id="pm-canvas">
          <canvas ref={ground} width={map.gw * CELL_PX} height={map.gh * CELL_PX} data-testid="map-ground" />
          <canvas ref={nationsCanvas} width={map.gw * CELL_PX} height={map.gh * CELL_PX} style={layerStyle("nations")} data-testid="map-nations-layer" />
          <canvas ref={marks} width={map.gw * CELL_PX} height={map.gh * CELL_PX} style={layerStyle("marks")} />
          <canvas ref={features} width={map.gw * CELL_PX} height={map.gh * CELL_PX} style={layerStyle("features")} data-testid="map-features-layer" />
          <canvas ref={frameCanvas} width={map.gw * CELL_PX} height={map.gh * CELL_PX} className="map-frame-layer" data-testid="map-frame-layer" />
        </div>
        <aside className="map-panel" data-testid="map-panel">
          <MapSection id="layers" title="Layers" tourId="pm-section-layers">
            <div className="map-layers">
              {LAYER_NAMES.map((n) => (
                <label key={n}>
                  <input type="checkbox" checked={map.layers[n].visible} onChange={(e) => setLayer(n, { visible: e.target.checked })} /> {n}
                  <input type="checkbox" title="Locked" checked={map.layers[n].locked} onChange={(e) => setLayer(n, { locked: e.target.checked })} />
                </label>
              ))}
            </div>
          </MapSection>
          <MapSection id="frame" title="Title, compass and scale" tourId="pm-section-frame">
            <label className="check">
              <input type="checkbox" checked={map.frame.showTitle} onChange={(e) => setFrame({ showTitle: e.target.checked })} data-testid="map-frame-show-title" /> Title
            </label>
            <input aria-label="Map title" size={18} value={map.frame.title} onChange={(e) => setFrame({ title: e.target.value })} data-testid="map-frame-title" />
            <select aria-label="Title style" value={map.frame.titleFrame} onChange={(e) => setFrame({ titleFrame: Number(e.target.value) })} data-testid="map-frame-title-style">
              {TITLE_FRAMES.map((t, i) => <option key={t} value={i}>{t}</option>)}
            </select>
            <select aria-label="Title font" value={map.frame.font} onChange={(e) => setFrame({ font: e.target.value })} data-testid="map-frame-font">
              {FRAME_FONTS.map((f) => <option key={f.id} value={f.id}>{f.label}</option>)}
            </select>
            <label>Title size <input type="range" min={40} max={400} value={map.frame.titleSize} onChange={(e) => setFrame({ titleSize: Number(e.target.value) })} data-testid="map-frame-title-size" /></label>
            <label className="check">
              <input type="checkbox" checked={map.frame.border} onChange={(e) => setFrame({ border: e.target.checked })} data-testid="map-frame-border" /> Border
            </label>
            <label className="check">
              <input type="checkbox" checked={map.frame.compass} onChange={(e) => setFrame({ compass: e.target.checked })} data-testid="map-frame-compass" /> Compass
            </label>
            <select aria-label="Compass style" value={map.frame.compassStyle} onChange={(e) => setFrame({ compassStyle: Number(e.target.value) })} data-testid="map-frame-compass-style">
              {COMPASS_STYLES.map((t, i) => <option key={t} value={i}>{t}</option>)}
            </select>
            <label>Compass size <input type="range" min={80} max={800} value={map.frame.compassSize} onChange={(e) => setFrame({ compassSize: Number(e.target.value) })} data-testid="map-frame-compass-size" /></label>
            <label className="check">
              <input type="checkbox" checked={map.frame.scale} onChange={(e) => setFrame({ scale: e.target.checked })} data-testid="map-frame-scale" /> Scale bar
            </label>
            <label>
              Map width{" "}
              <input type="number" min={1} max={100000} value={map.frame.mapMiles} onChange={(e) => { const v = Math.round(Number(e.target.value)); if (v >= 1 && v <= 100000) setFrame({ mapMiles: v }); }} data-testid="map-frame-miles" style={{ width: "6em" }} /> miles
            </label>
          </MapSection>
        </aside>
      </div>
    </div>
  );
}

const CITY_SYMBOL_PX = 36;

/** A city symbol to place: one of the style's pictures of the kind, chosen at random. */
function cityStamp(style: CityStyle, kind: string, x: number, y: number): { x: number; y: number; set: "city"; style: CityStyle; kind: string; n: number } | null {
  const count = cityCount(style, kind);
  if (!count) return null;
  return { x, y, set: "city", style, kind, n: 1 + Math.floor(Math.random() * count) };
}

// Nations are washed over the land, not painted solid.
const NATION_ALPHA = "59";
const NATION_ALPHA_BYTE = 0x59;

function strokePath(ctx: CanvasRenderingContext2D, p: MapPath) {
  if (p.points.length < 2) return;
  const st = PATH_STYLES[(PATH_KINDS as readonly string[]).includes(String(p.kind)) ? (p.kind as PathKind) : "road"];
  ctx.save();
  ctx.strokeStyle = st.color;
  ctx.lineWidth = st.width;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.setLineDash(st.dash);
  ctx.beginPath();
  ctx.moveTo(p.points[0][0], p.points[0][1]);
  for (let i = 1; i < p.points.length; i++) ctx.lineTo(p.points[i][0], p.points[i][1]);
  ctx.stroke();
  ctx.restore();
}

function copyCanvas(c: HTMLCanvasElement | null): HTMLCanvasElement | null {
  if (!c) return null;
  const out = document.createElement("canvas");
  out.width = c.width;
  out.height = c.height;
  out.getContext("2d")!.drawImage(c, 0, 0);
  return out;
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
