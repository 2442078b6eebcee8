// Typesetting beside the page: formulas in, the typesetter's SVG (or MathML) out.
import { mathmlOf, svgOf } from "./mathjax";

export interface TypesetRequest {
  id: number;
  formula: string;
  display: boolean;
  want: "svg" | "mathml";
}

export type TypesetReply = { id: number; text: string } | { id: number; error: string };

self.onmessage = (e: MessageEvent<TypesetRequest>) => {
  const { id, formula, display, want } = e.data;
  try {
    (self as unknown as Worker).postMessage({ id, text: want === "svg" ? svgOf(formula, display) : mathmlOf(formula, display) } satisfies TypesetReply);
  } catch (err) {
    (self as unknown as Worker).postMessage({ id, error: err instanceof Error ? err.message : String(err) } satisfies TypesetReply);
  }
};
