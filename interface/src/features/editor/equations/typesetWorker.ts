// Typesetting beside the page: formulas in, the typesetter's SVG (or MathML) out. The same
// file is the page's own typesetter where no worker can run (loaded as a module there), so
// the typesetter ships once.
import { mathmlOf, svgOf } from "./mathjax";
import { PAGE_TYPESETTER } from "./pageTypesetter";

export interface TypesetRequest {
  id: number;
  formula: string;
  display: boolean;
  want: "svg" | "mathml";
}

export type TypesetReply = { id: number; text: string } | { id: number; error: string };


const inWorker = typeof (globalThis as { WorkerGlobalScope?: unknown }).WorkerGlobalScope !== "undefined" && typeof (globalThis as { document?: unknown }).document === "undefined";

if (inWorker) {
  self.onmessage = (e: MessageEvent<TypesetRequest>) => {
    const { id, formula, display, want } = e.data;
    try {
      (self as unknown as Worker).postMessage({ id, text: want === "svg" ? svgOf(formula, display) : mathmlOf(formula, display) } satisfies TypesetReply);
    } catch (err) {
      (self as unknown as Worker).postMessage({ id, error: err instanceof Error ? err.message : String(err) } satisfies TypesetReply);
    }
  };
} else {
  (globalThis as Record<string, unknown>)[PAGE_TYPESETTER] = { svgOf, mathmlOf };
}
