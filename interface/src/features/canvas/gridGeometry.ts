// The canvas grid's shapes, drawn out one by one over a layer one tile larger than the pane on
// every side. A tiled pattern made the engine paint every pixel of the pane at every frame of a
// pan (most of them see-through); drawn out, only the lines, dots or crosses themselves are.
// They sit where the library's tiled pattern puts them, at every zoom.

export type GridVariant = "dots" | "lines" | "cross";

// The crosses' arm, as the library draws them.
export const CROSS_SIZE = 6;

/** Where the layer sits for a pan of `t`: the remainder of a tile, less one tile. */
export const tileShift = (t: number, tile: number) => (((t % tile) + tile) % tile) - tile;

const r2 = (v: number) => Math.round(v * 100) / 100;

/** The layer's size for a pane of `w`×`h` at tile `tile`: one tile more on every side. */
export const layerSize = (w: number, h: number, tile: number) => ({ width: Math.max(0, w) + 2 * tile, height: Math.max(0, h) + 2 * tile });

/**
 * The path of the grid on a layer of `width`×`height` for `gap` canvas pixels between lines at
 * `zoom`: lines on every multiple of the tile, crosses centred on them, dots a tile's half less
 * their radius before them (as the pattern's tile holds them).
 */
export function gridPath(variant: GridVariant, gap: number, zoom: number, width: number, height: number): string {
  const tile = gap * zoom;
  if (!(tile > 0) || !(width > 0) || !(height > 0)) return "";
  const cols = Math.ceil(width / tile);
  const rows = Math.ceil(height / tile);
  const out: string[] = [];
  if (variant === "lines") {
    const h = r2(height);
    const w = r2(width);
    for (let i = 0; i <= cols; i++) out.push(`M${r2(i * tile)} 0V${h}`);
    for (let j = 0; j <= rows; j++) out.push(`M0 ${r2(j * tile)}H${w}`);
  } else if (variant === "cross") {
    const arm = (CROSS_SIZE * zoom) / 2;
    for (let i = 0; i <= cols; i++)
      for (let j = 0; j <= rows; j++) {
        const x = i * tile;
        const y = j * tile;
        out.push(`M${r2(x)} ${r2(y - arm)}V${r2(y + arm)}M${r2(x - arm)} ${r2(y)}H${r2(x + arm)}`);
      }
  } else {
    const r = zoom / 2;
    const off = (zoom - tile) / 2;
    const d = r2(2 * r);
    for (let i = 0; i <= cols; i++)
      for (let j = 0; j <= rows; j++) {
        const x = i * tile + off;
        const y = j * tile + off;
        out.push(`M${r2(x - r)} ${r2(y)}a${r2(r)} ${r2(r)} 0 1 0 ${d} 0a${r2(r)} ${r2(r)} 0 1 0 ${-d} 0`);
      }
  }
  return out.join("");
}
