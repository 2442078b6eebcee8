// Words with nothing behind them but the page colour are drawn in a colour that shows on it: the
// white words of a picture layout stay readable on a page still waiting for its picture, and turn
// white again once a picture lies behind them. The stored colour is never changed.
import { frameShown, overlap } from "./geometry";
import type { Page, TextBox } from "./types";

const rgb = (c: string): [number, number, number] => {
  const m = /^#([0-9a-f]{6})$/i.exec(c);
  const n = m ? parseInt(m[1], 16) : 0;
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
};

/** Luma 0..1 of a "#rrggbb" colour (black for anything else). */
export function luma(c: string): number {
  const [r, g, b] = rgb(c);
  return (0.299 * r + 0.587 * g + 0.114 * b) / 255;
}

/** Light text (luma above 0.6) gets a black outline, dark text a white one. */
export const isLight = (c: string): boolean => luma(c) > 0.6;

/** Below this difference in luma, words vanish into the page. */
const TOO_CLOSE = 0.2;

/** The ink drawn on `bg` in place of a colour too close to it. */
export const inkOn = (bg: string): string => (luma(bg) > 0.5 ? "#1f1f1f" : "#ffffff");

function shows(color: string, bg: string): boolean {
  return Math.abs(luma(color) - luma(bg)) >= TOO_CLOSE;
}

/** Whether a shown picture of the page lies under any part of the box. */
function pictureBehind(page: Page, box: TextBox): boolean {
  const pics = [...(page.image ? [page.image] : []), ...(page.extraImages ?? [])];
  return pics.some((p) => !p.missing && frameShown(p.frame) && overlap(p.frame, box.frame) !== null);
}

/** The box as drawn on its page: its colours, and its spans' colours, made to show on a bare page. */
export function readableBox(page: Page, box: TextBox): TextBox {
  // A dark or light backing box gives the words their own ground.
  if (box.backing === "light" || box.backing === "dark" || pictureBehind(page, box)) return box;
  const bg = page.bgColor;
  const spansFine = !box.spans || box.spans.every((s) => !s.color || shows(s.color, bg));
  if (shows(box.color, bg) && spansFine) return box;
  const ink = inkOn(bg);
  const out: TextBox = { ...box, color: shows(box.color, bg) ? box.color : ink };
  if (box.spans) out.spans = box.spans.map((s) => (s.color && !shows(s.color, bg) ? { ...s, color: ink } : s));
  return out;
}

/** Every box of the page as drawn (the same objects when nothing needs changing). */
export const readableBoxes = (page: Page): TextBox[] => page.textBoxes.map((b) => readableBox(page, b));
