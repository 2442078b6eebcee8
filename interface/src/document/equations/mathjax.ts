// The typesetter itself, loaded on first use: TeX in, SVG (and MathML) out, on the light DOM
// adaptor so it never touches the page.
import { mathjax } from "mathjax-full/js/mathjax.js";
import { TeX } from "mathjax-full/js/input/tex.js";
import { SVG } from "mathjax-full/js/output/svg.js";
import { liteAdaptor } from "mathjax-full/js/adaptors/liteAdaptor.js";
import { RegisterHTMLHandler } from "mathjax-full/js/handlers/html.js";
import { AllPackages } from "mathjax-full/js/input/tex/AllPackages.js";
import { SerializedMmlVisitor } from "mathjax-full/js/core/MmlTree/SerializedMmlVisitor.js";
import { STATE } from "mathjax-full/js/core/MathItem.js";
import type { MmlNode } from "mathjax-full/js/core/MmlTree/MmlNode.js";

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);

// Proof trees are left out; the two packages that draw errors in place are too, so a mistake in a
// formula comes back as its message.
const packages = AllPackages.filter((p) => p !== "bussproofs" && p !== "noerrors" && p !== "noundefined");

const tex = new TeX({
  packages,
  formatError: (_jax: unknown, err: Error) => {
    throw err;
  },
});
const svg = new SVG({ fontCache: "none" });
const doc = mathjax.document("", { InputJax: tex, OutputJax: svg });
const visitor = new SerializedMmlVisitor();

/** The SVG element's markup as MathJax writes it; throws the TeX error. */
export function svgOf(formula: string, display: boolean): string {
  const node = doc.convert(formula, { display, em: 16, ex: 8, containerWidth: 1280 });
  const first = adaptor.firstChild(node);
  return first ? adaptor.outerHTML(first as never) : adaptor.innerHTML(node);
}

/** MathML of the formula, for exports. */
export function mathmlOf(formula: string, display: boolean): string {
  return visitor.visitTree(doc.convert(formula, { display, end: STATE.CONVERT }) as MmlNode);
}
