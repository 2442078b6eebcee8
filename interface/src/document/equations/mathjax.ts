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
import { SafeHandler } from "mathjax-full/js/ui/safe/SafeHandler.js";
import { Safe } from "mathjax-full/js/ui/safe/safe.js";

const adaptor = liteAdaptor();

// A formula stays a formula: nothing in it may link, style, name or class the page, so a book from
// someone else cannot reach outside its equations. The commands that would are not loaded, and
// the safe filter takes any such attribute off whatever else makes one, colours included (a colour
// is a name or a hexadecimal value, never an address).
const COLOUR = /^(#[0-9a-f]{3}|#[0-9a-f]{6}|[a-z]{1,30})$/i;
type Filter = (safe: unknown, value: string) => string | null;
class FormulaSafe extends Safe<unknown, unknown, unknown> {
  constructor(...args: ConstructorParameters<typeof Safe<unknown, unknown, unknown>>) {
    super(...args);
    for (const name of ["mathcolor", "mathbackground", "color", "background"]) this.filterAttributes.set(name, "filterColour");
    (this.filterMethods as Record<string, Filter>).filterColour = (_safe, value) => (COLOUR.test(String(value).trim()) ? value : null);
  }
}
SafeHandler(RegisterHTMLHandler(adaptor));

// Proof trees are left out; the two packages that draw errors in place are too, so a mistake in a
// formula comes back as its message; and "html" (links, styles, classes and ids) is never loaded.
export const REFUSED_PACKAGES = ["bussproofs", "noerrors", "noundefined", "html"];
const packages = AllPackages.filter((p) => !REFUSED_PACKAGES.includes(p));

const tex = new TeX({
  packages,
  formatError: (_jax: unknown, err: Error) => {
    throw err;
  },
});
const svg = new SVG({ fontCache: "none" });
const doc = mathjax.document("", {
  InputJax: tex,
  OutputJax: svg,
  SafeClass: FormulaSafe,
  safeOptions: { allow: { URLs: "none", classes: "none", cssIDs: "none", styles: "none" } },
});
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
