// The anchor of bench/equations-open.sh: MathJax alone in Node, set up as the program sets it up
// (the program's own typesetter module, bundled and minified as the interface's build does),
// typesetting the benchmark's formulas one after another, timed from the module's load (MathJax's
// own included) to the last SVG.
//
//   node bench/equations-node.mjs forms <count>              the formulas, as a JSON array
//   node bench/equations-node.mjs bundle <out.mjs>           the typesetter bundled for Node
//   node bench/equations-node.mjs time <count> <out.mjs>     milliseconds, a space, SVGs made
import { createRequire } from "node:module";
import { fileURLToPath, pathToFileURL } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
const iface = path.join(here, "..", "interface");

/** The benchmark's formulas: fractions, sums, roots, matrices, Greek letters, each one different. */
function forms(count) {
  const kinds = [
    "\\frac{a_{N}}{b_{N}} + \\sqrt{N+x}",
    "\\sum_{k=1}^{N} k^2 = \\frac{N(N+1)(2N+1)}{6}",
    "\\int_0^{N} e^{-x^2}\\,dx",
    "\\begin{pmatrix} N & 1 \\\\ 0 & N \\end{pmatrix}",
    "\\alpha_N + \\beta^N \\leq \\gamma",
    "\\lim_{x \\to N} \\frac{\\sin x}{x}",
    "x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a} + N",
    "\\overbrace{1 + \\cdots + N}^{N\\text{ terms}}",
  ];
  const out = [];
  for (let i = 0; i < count; i++) out.push(kinds[i % kinds.length].replace(/N/g, String(i + 1)));
  return out;
}

function count(arg) {
  const n = Number(arg);
  if (!Number.isInteger(n) || n < 1) {
    console.error("the formula count must be a whole number above 0");
    process.exit(2);
  }
  return n;
}

const [what, a, b] = process.argv.slice(2);
if (what === "forms") {
  process.stdout.write(JSON.stringify(forms(count(a))));
} else if (what === "bundle" && a) {
  const esbuild = createRequire(path.join(iface, "package.json"))("esbuild");
  await esbuild.build({
    entryPoints: [path.join(iface, "src/document/equations/mathjax.ts")],
    outfile: path.resolve(a),
    bundle: true,
    minify: true,
    format: "esm",
    platform: "node",
    logLevel: "error",
  });
} else if (what === "time" && a && b) {
  const formulas = forms(count(a));
  const start = performance.now();
  const { svgOf } = await import(pathToFileURL(path.resolve(b)).href);
  let made = 0;
  for (const f of formulas) if (svgOf(f, true).startsWith("<svg")) made++;
  process.stdout.write(`${Math.round(performance.now() - start)} ${made}\n`);
} else {
  console.error("usage: equations-node.mjs forms <count> | bundle <out.mjs> | time <count> <out.mjs>");
  process.exit(2);
}
