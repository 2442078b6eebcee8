// A measuring context with a fixed advance (half the font size a character) so that wrapping
// and fitting are exact to check; it records the fonts it was asked for.
import type { Measurer } from "../../src/features/pictureBook/render/layout";

export function fixedMeasurer(): Measurer & { fonts: string[] } {
  const fonts: string[] = [];
  let font = "10px sans-serif";
  return {
    fonts,
    get font() {
      return font;
    },
    set font(f: string) {
      font = f;
      fonts.push(f);
    },
    measureText(text: string) {
      const px = Number(/([\d.]+)px/.exec(font)?.[1] ?? 10);
      return { width: text.length * px * 0.5, actualBoundingBoxAscent: 0.7 * px, actualBoundingBoxDescent: 0.3 * px };
    },
  };
}
