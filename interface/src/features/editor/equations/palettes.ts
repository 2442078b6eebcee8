// The equation editor's palettes of templates; "#0" is where the selection (or the caret) goes,
// "#?" an empty place to fill.
export interface Template {
  label: string;
  latex: string;
  /** What the button shows. */
  face: string;
}

export interface Palette {
  id: string;
  label: string;
  items: Template[];
}

const t = (label: string, latex: string, face = label): Template => ({ label, latex, face });

const GREEK = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi pi rho sigma tau upsilon phi chi psi omega Gamma Delta Theta Lambda Xi Pi Sigma Phi Psi Omega";
const GREEK_FACES = "α β γ δ ε ζ η θ ι κ λ μ ν ξ π ρ σ τ υ φ χ ψ ω Γ Δ Θ Λ Ξ Π Σ Φ Ψ Ω".split(" ");

export const PALETTES: Palette[] = [
  {
    id: "templates",
    label: "Fractions, roots and accents",
    items: [
      t("Fraction", "\\frac{#0}{#?}", "a⁄b"),
      t("Square root", "\\sqrt{#0}", "√"),
      t("Root", "\\sqrt[#?]{#0}", "ⁿ√"),
      t("Power", "#0^{#?}", "xⁿ"),
      t("Index", "#0_{#?}", "xₙ"),
      t("Sum", "\\sum_{#?}^{#?}", "∑"),
      t("Integral", "\\int_{#?}^{#?}", "∫"),
      t("Limit", "\\lim_{#?}", "lim"),
      t("Bar", "\\overline{#0}", "x̄"),
      t("Hat", "\\hat{#0}", "x̂"),
      t("Dot", "\\dot{#0}", "ẋ"),
      t("Two dots", "\\ddot{#0}", "ẍ"),
      t("Wave", "\\tilde{#0}", "x̃"),
      t("Arrow above", "\\vec{#0}", "x⃗"),
      t("Brace above", "\\overbrace{#0}^{#?}", "⏞"),
      t("Brace below", "\\underbrace{#0}_{#?}", "⏟"),
    ],
  },
  {
    id: "greek",
    label: "Greek letters",
    items: GREEK.split(" ").map((name, i) => t(name, `\\${name}`, GREEK_FACES[i])),
  },
  {
    id: "symbols",
    label: "Signs and symbols",
    items: [
      t("Plus or minus", "\\pm", "±"),
      t("Times", "\\times", "×"),
      t("Divided by", "\\div", "÷"),
      t("Not equal", "\\neq", "≠"),
      t("Less or equal", "\\leq", "≤"),
      t("Greater or equal", "\\geq", "≥"),
      t("About", "\\approx", "≈"),
      t("Infinity", "\\infty", "∞"),
      t("Partial", "\\partial", "∂"),
      t("Nabla", "\\nabla", "∇"),
      t("In", "\\in", "∈"),
      t("Subset", "\\subset", "⊂"),
      t("Union", "\\cup", "∪"),
      t("Intersection", "\\cap", "∩"),
      t("For all", "\\forall", "∀"),
      t("There is", "\\exists", "∃"),
      t("Right arrow", "\\rightarrow", "→"),
      t("Implies", "\\Rightarrow", "⇒"),
      t("Degree", "^{\\circ}", "°"),
      t("Dots", "\\ldots", "…"),
    ],
  },
  {
    id: "matrices",
    label: "Matrices and lined-up lines",
    items: [
      t("2 by 2, round brackets", "\\begin{pmatrix}#?&#?\\\\#?&#?\\end{pmatrix}", "(⁚⁚)"),
      t("2 by 2, square brackets", "\\begin{bmatrix}#?&#?\\\\#?&#?\\end{bmatrix}", "[⁚⁚]"),
      t("2 by 2, no brackets", "\\begin{matrix}#?&#?\\\\#?&#?\\end{matrix}", "⁚⁚"),
      t("2 by 2, upright bars", "\\begin{vmatrix}#?&#?\\\\#?&#?\\end{vmatrix}", "|⁚⁚|"),
      t("3 by 3, round brackets", "\\begin{pmatrix}#?&#?&#?\\\\#?&#?&#?\\\\#?&#?&#?\\end{pmatrix}", "(⋮⋮⋮)"),
      t("3 by 3, square brackets", "\\begin{bmatrix}#?&#?&#?\\\\#?&#?&#?\\\\#?&#?&#?\\end{bmatrix}", "[⋮⋮⋮]"),
      t("One row", "\\begin{pmatrix}#?&#?&#?\\end{pmatrix}", "(…)"),
      t("One column", "\\begin{pmatrix}#?\\\\#?\\\\#?\\end{pmatrix}", "(⋮)"),
      t("Lines lined up at the equals sign", "\\begin{aligned}#?&=#?\\\\#?&=#?\\end{aligned}", "=\n="),
    ],
  },
];
