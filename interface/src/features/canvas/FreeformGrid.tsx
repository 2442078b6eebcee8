// The canvas's dots, lines or crosses. The pattern is drawn for the zoom only, on a layer one tile
// larger than the pane; a pan slides that layer by less than a tile (a style change, outside
// React), so the engine moves the painted layer instead of painting the pattern again.
import { useLayoutEffect, useRef, type CSSProperties } from "react";
import { BackgroundVariant, useOptionsStore, useReactFlowStoreApi, useViewportStore } from "@xyflow/react";

interface Props {
  variant: BackgroundVariant;
  gap: number;
  color?: string;
  bgColor?: string;
}

// The crosses' arm, as the library draws them.
const CROSS_SIZE = 6;

/** Where the layer sits for a pan of `t`: the remainder of a tile, less one tile. */
export const tileShift = (t: number, tile: number) => (((t % tile) + tile) % tile) - tile;

export function FreeformGrid({ variant, gap, color, bgColor }: Props) {
  const rfId = useOptionsStore((s) => s.rfId);
  const zoom = useViewportStore((s) => s.transform[2]);
  const { viewportStore } = useReactFlowStoreApi();
  const layer = useRef<SVGSVGElement>(null);
  const tile = gap * zoom || 1;

  useLayoutEffect(() => {
    const place = () => {
      const [x, y, z] = viewportStore.getState().transform;
      const g = gap * z || 1;
      if (layer.current) layer.current.style.transform = `translate3d(${tileShift(x, g)}px, ${tileShift(y, g)}px, 0)`;
    };
    place();
    return viewportStore.subscribe(place);
  }, [viewportStore, gap]);

  const cross = variant === BackgroundVariant.Cross;
  const dims = cross ? CROSS_SIZE * zoom : tile;
  const id = `freeform-grid-${rfId}`;
  return (
    <div className="react-flow__background freeform-grid" data-testid="rf__background" data-variant={variant} style={{ "--xy-background-color-props": bgColor, "--xy-background-pattern-color-props": color } as CSSProperties}>
      <svg ref={layer} className="freeform-grid-layer" style={{ width: `calc(100% + ${2 * tile}px)`, height: `calc(100% + ${2 * tile}px)` }}>
        <pattern id={id} x={0} y={0} width={tile} height={tile} patternUnits="userSpaceOnUse" patternTransform={`translate(${-dims / 2},${-dims / 2})`}>
          {variant === BackgroundVariant.Dots ? (
            <circle cx={zoom / 2} cy={zoom / 2} r={zoom / 2} className="react-flow__background-pattern dots" />
          ) : (
            <path strokeWidth={1} d={`M${dims / 2} 0 V${dims} M0 ${dims / 2} H${dims}`} className={`react-flow__background-pattern ${variant}`} />
          )}
        </pattern>
        <rect x="0" y="0" width="100%" height="100%" fill={`url(#${id})`} />
      </svg>
    </div>
  );
}
