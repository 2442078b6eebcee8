// The canvas's minimap. The cards' marks are painted once on a bitmap, for a frame fixed by where
// the cards lie, and painted again only when cards move, come or go; a pan or zoom only redraws
// the mask around the view (one SVG path, outside React), so a move repaints no marks. The mask
// is a path and not a box moved by a CSS transform: such a box is a layer of its own, and with
// compositing each zoom made the engine draw its large layer again (a wheel step cost nearly
// twice as much).
import { useEffect, useRef } from "react";
import { Panel, useOptionsStore, useReactFlowStoreApi, type Node } from "@xyflow/react";
import { XYMinimap, getNodeDimensions, type XYMinimapInstance } from "@xyflow/system";
import { minimapFrame, viewInFrame, type Box, type MinimapFrame } from "./minimapGeometry";
import { onThemeChange } from "../../shared/theme";

const WIDTH = 200;
const HEIGHT = 150;
const r2 = (v: number) => Math.round(v * 100) / 100;

interface Props {
  bgColor?: string;
  "data-testid"?: string;
}

export function FreeformMiniMap({ bgColor, "data-testid": testId }: Props) {
  const { viewportStore, nodesStore } = useReactFlowStoreApi<Node>();
  const panZoom = useOptionsStore((s) => s.panZoom);
  const translateExtent = useOptionsStore((s) => s.translateExtent);
  const box = useRef<HTMLDivElement>(null);
  const marks = useRef<HTMLCanvasElement>(null);
  const view = useRef<SVGSVGElement>(null);
  const mask = useRef<SVGPathElement>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const frame = useRef<MinimapFrame>(minimapFrame(null, WIDTH, HEIGHT));

  // The marks, and the view's outline, kept up with the stores without rendering this component.
  useEffect(() => {
    let draws = 0;
    let pending = 0;
    const placeView = () => {
      const v = viewportStore.getState();
      const r = viewInFrame(frame.current, v.transform, v.width, v.height);
      if (!view.current || !mask.current) return;
      const [x, y, w, h] = [r.x, r.y, Math.max(r.width, 1), Math.max(r.height, 1)].map(r2);
      view.current.dataset.view = `${x} ${y} ${w} ${h}`;
      // The minimap less the view, filled even-odd: only the part around the view is tinted.
      mask.current.setAttribute("d", `M0 0H${WIDTH}V${HEIGHT}H0ZM${x} ${y}h${w}v${h}h${-w}Z`);
    };
    // What the marks were last painted from: cards measured again as a pan brings them into
    // view change the store but not the marks.
    let painted = "";
    // Read once, and again for a new theme (a style read in a pan would make the engine work out
    // the page's styles then).
    const readFill = () => (probe.current ? getComputedStyle(probe.current).color : "#e2e2e2");
    let fill = readFill();
    const paint = () => {
      pending = 0;
      const canvas = marks.current;
      const ctx = canvas?.getContext("2d");
      if (!canvas || !ctx) return;
      const rects: Box[] = [];
      let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
      let sum = 0;
      for (const n of nodesStore.getState().nodeLookup.values()) {
        if (n.hidden) continue;
        const { width, height } = getNodeDimensions(n);
        if (!width || !height) continue;
        const { x, y } = n.internals.positionAbsolute;
        rects.push({ x, y, width, height });
        sum = (sum * 31 + x * 3 + y * 5 + width * 7 + height * 11) % 1e12;
        x0 = Math.min(x0, x);
        y0 = Math.min(y0, y);
        x1 = Math.max(x1, x + width);
        y1 = Math.max(y1, y + height);
      }
      const ratio = Math.min(2, globalThis.devicePixelRatio || 1);
      const key = `${rects.length}|${sum}|${ratio}`;
      if (key === painted) return;
      painted = key;
      const f = (frame.current = minimapFrame(rects.length ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null, WIDTH, HEIGHT));
      if (canvas.width !== WIDTH * ratio) canvas.width = WIDTH * ratio;
      if (canvas.height !== HEIGHT * ratio) canvas.height = HEIGHT * ratio;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.setTransform(ratio / f.scale, 0, 0, ratio / f.scale, (-f.x * ratio) / f.scale, (-f.y * ratio) / f.scale);
      ctx.fillStyle = fill;
      for (const r of rects) ctx.fillRect(r.x, r.y, r.width, r.height);
      draws += 1;
      canvas.dataset.draws = String(draws);
      placeView();
    };
    const schedule = () => {
      if (!pending) pending = requestAnimationFrame(paint);
    };
    paint();
    const offNodes = nodesStore.subscribe(schedule);
    const offView = viewportStore.subscribe(placeView);
    const offTheme = onThemeChange(() => {
      fill = readFill();
      painted = "";
      paint();
    });
    return () => {
      offNodes();
      offView();
      offTheme();
      if (pending) cancelAnimationFrame(pending);
    };
    // The board's theme comes with its own ground and marks: painted again when it changes.
  }, [nodesStore, viewportStore, bgColor]);

  // Dragging and wheeling on the minimap pans and zooms the canvas, as the library's minimap does.
  const minimap = useRef<XYMinimapInstance | null>(null);
  useEffect(() => {
    if (!box.current || !panZoom) return;
    const m = XYMinimap({ domNode: box.current, panZoom, getTransform: () => viewportStore.getState().transform, getViewScale: () => frame.current.scale });
    minimap.current = m;
    return () => {
      m.destroy();
      minimap.current = null;
    };
  }, [panZoom, viewportStore]);
  useEffect(() => {
    const update = () => {
      const v = viewportStore.getState();
      minimap.current?.update({ translateExtent, width: v.width, height: v.height, pannable: true, zoomable: true });
    };
    update();
    // The pane's size is what a pan through the minimap is held to.
    let size = `${viewportStore.getState().width}x${viewportStore.getState().height}`;
    return viewportStore.subscribe((v) => {
      const now = `${v.width}x${v.height}`;
      if (now !== size) {
        size = now;
        update();
      }
    });
  }, [translateExtent, panZoom, viewportStore]);

  return (
    <Panel position="bottom-right" className="react-flow__minimap freeform-minimap" data-testid={testId} style={bgColor ? { background: bgColor } : undefined}>
      <div ref={box} className="freeform-minimap-box" style={{ width: WIDTH, height: HEIGHT }} role="img" aria-label="Minimap">
        <canvas ref={marks} className="freeform-minimap-marks" style={{ width: WIDTH, height: HEIGHT }} />
        <svg ref={view} className="freeform-minimap-view" data-testid="freeform-minimap-view" width={WIDTH} height={HEIGHT} aria-hidden="true">
          <path ref={mask} className="freeform-minimap-mask" fillRule="evenodd" />
        </svg>
        <span ref={probe} className="freeform-minimap-probe" aria-hidden="true" />
      </div>
    </Panel>
  );
}
