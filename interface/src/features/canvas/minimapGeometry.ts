// Where the minimap shows the canvas: a frame fixed by where the cards lie (so the marks are
// drawn once, not again at every pan or zoom), and the view's rectangle placed inside it.

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The canvas area the minimap shows and its canvas units per minimap pixel. */
export interface MinimapFrame extends Box {
  scale: number;
}

// Room around the cards, as a share of their extent, so the view's outline has space to move.
const MARGIN = 0.1;
const MIN_EXTENT = 200;

/** The frame of a minimap of `w`×`h` pixels around the cards' bounds (null: no cards). */
export function minimapFrame(cards: Box | null, w: number, h: number): MinimapFrame {
  const b = cards && cards.width > 0 && cards.height > 0 ? cards : { x: 0, y: 0, width: MIN_EXTENT, height: MIN_EXTENT };
  const padX = Math.max(b.width, MIN_EXTENT) * MARGIN;
  const padY = Math.max(b.height, MIN_EXTENT) * MARGIN;
  const width = b.width + 2 * padX;
  const height = b.height + 2 * padY;
  const scale = Math.max(width / w, height / h);
  // Centred: the unused side of the minimap is shared out on both sides.
  const fw = scale * w;
  const fh = scale * h;
  return { x: b.x - padX - (fw - width) / 2, y: b.y - padY - (fh - height) / 2, width: fw, height: fh, scale };
}

/** The view's rectangle in minimap pixels, from the canvas's transform [x, y, zoom] and pane size. */
export function viewInFrame(frame: MinimapFrame, [tx, ty, zoom]: readonly [number, number, number], paneW: number, paneH: number): Box {
  const z = zoom > 0 ? zoom : 1;
  return {
    x: (-tx / z - frame.x) / frame.scale,
    y: (-ty / z - frame.y) / frame.scale,
    width: paneW / z / frame.scale,
    height: paneH / z / frame.scale,
  };
}

