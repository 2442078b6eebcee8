// The colours the PDF's pages are drawn in, and a stored colour read for them.
import { rgb, type RGB } from "pdf-lib";

/** A stored "#rrggbb" colour; anything else is no colour. */
export const parseHex = (c: string | null | undefined): RGB | undefined => {
  if (!c) return undefined;
  const m = /^#([0-9a-f]{6})$/i.exec(c);
  if (!m) return undefined;
  const n = parseInt(m[1], 16);
  return rgb(((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255);
};

export const BLACK = rgb(0, 0, 0);
export const GREY = rgb(0.45, 0.45, 0.45);
