// The canvas's dots, lines or crosses. The shapes are drawn out for the zoom and the pane's size
// only, on a layer one tile larger than the pane; a pan slides that layer by less than a tile (a
// style change, outside React). The slide is a plain 2D translation: a 3D one, or will-change,
// gives the layer a composited layer of its own, which with compositing made every pan and zoom
// cost about half as much again; an SVG transform makes the engine lay the lines out again.
import { useLayoutEffect, useRef, type CSSProperties } from "react";
import { BackgroundVariant, useReactFlowStoreApi, useViewportStore } from "@xyflow/react";
import { gridPath, layerSize, tileShift, type GridVariant } from "./gridGeometry";

interface Props {
  variant: BackgroundVariant;
  gap: number;
  color?: string;
  bgColor?: string;
}

export function FreeformGrid({ variant, gap, color, bgColor }: Props) {
  const zoom = useViewportStore((s) => s.transform[2]);
  const paneW = useViewportStore((s) => s.width);
  const paneH = useViewportStore((s) => s.height);
  const { viewportStore } = useReactFlowStoreApi();
  const layer = useRef<SVGSVGElement>(null);
  const tile = gap * zoom || 1;

  useLayoutEffect(() => {
    const place = () => {
      const [x, y, z] = viewportStore.getState().transform;
      const g = gap * z || 1;
      if (layer.current) layer.current.style.transform = `translate(${tileShift(x, g)}px, ${tileShift(y, g)}px)`;
    };
    place();
    return viewportStore.subscribe(place);
  }, [viewportStore, gap]);

  const { width, height } = layerSize(paneW, paneH, tile);
  const kind = variant as GridVariant;
  return (
    <div className="react-flow__background freeform-grid" data-testid="rf__background" data-variant={variant} style={{ "--xy-background-color-props": bgColor, "--xy-background-pattern-color-props": color } as CSSProperties}>
      <svg ref={layer} className="freeform-grid-layer" width={width} height={height} data-tile={tile}>
        <path strokeWidth={1} fill={kind === "dots" ? undefined : "none"} d={gridPath(kind, gap, zoom, width, height)} className={`react-flow__background-pattern ${variant}`} />
      </svg>
    </div>
  );
}
