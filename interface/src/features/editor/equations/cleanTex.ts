// The math field's LaTeX turned into standard TeX before it is stored.
const REPLACE: [RegExp, string][] = [
  [/\\mleft(?![a-zA-Z])/g, "\\left"],
  [/\\mright(?![a-zA-Z])/g, "\\right"],
  [/\\differentialD(?![a-zA-Z])/g, "\\mathrm{d}"],
  [/\\capitalDifferentialD(?![a-zA-Z])/g, "\\mathrm{D}"],
  [/\\exponentialE(?![a-zA-Z])/g, "\\mathrm{e}"],
  [/\\imaginaryI(?![a-zA-Z])/g, "\\mathrm{i}"],
  [/\\imaginaryJ(?![a-zA-Z])/g, "\\mathrm{j}"],
  // An empty placeholder shows as a box; a filled one keeps only what fills it.
  [/\\placeholder(?:\[[^\]]*\])?\{\s*\}/g, "\\square"],
  [/\\placeholder(?:\[[^\]]*\])?\{/g, "{"],
];

export function cleanTex(latex: string): string {
  let out = latex;
  for (const [re, to] of REPLACE) out = out.replace(re, to);
  return out.trim();
}
