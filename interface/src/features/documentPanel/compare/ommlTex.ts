// Word maths (OMML) read back as TeX: what the export writes (omml.ts) and the usual constructs
// Word and LibreOffice write when a formula is edited there. Anything it does not know gives
// null, so a formula it cannot read is never taken for one it can.
import { ommlOf } from "../../export/omml";

const M = "http://schemas.openxmlformats.org/officeDocument/2006/math";
const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

/** Symbols written back as their TeX names, so the book's formula reads as it would be typed. */
const SYMBOL: Record<string, string> = {
  α: "\\alpha", β: "\\beta", γ: "\\gamma", δ: "\\delta", ε: "\\epsilon", ϵ: "\\epsilon", ζ: "\\zeta", η: "\\eta", θ: "\\theta", ι: "\\iota",
  κ: "\\kappa", λ: "\\lambda", μ: "\\mu", ν: "\\nu", ξ: "\\xi", π: "\\pi", ρ: "\\rho", σ: "\\sigma", τ: "\\tau", υ: "\\upsilon",
  φ: "\\phi", ϕ: "\\phi", χ: "\\chi", ψ: "\\psi", ω: "\\omega", Γ: "\\Gamma", Δ: "\\Delta", Θ: "\\Theta", Λ: "\\Lambda", Ξ: "\\Xi",
  Π: "\\Pi", Σ: "\\Sigma", Φ: "\\Phi", Ψ: "\\Psi", Ω: "\\Omega", "∞": "\\infty", "∂": "\\partial", "∇": "\\nabla",
  "≤": "\\leq", "≥": "\\geq", "≠": "\\neq", "≈": "\\approx", "≡": "\\equiv", "∼": "\\sim", "≃": "\\simeq", "≅": "\\cong", "∝": "\\propto",
  "±": "\\pm", "∓": "\\mp", "×": "\\times", "÷": "\\div", "⋅": "\\cdot", "·": "\\cdot", "∘": "\\circ", "∗": "\\ast", "…": "\\ldots", "⋯": "\\cdots",
  "→": "\\to", "←": "\\leftarrow", "⇒": "\\Rightarrow", "⇐": "\\Leftarrow", "⇔": "\\Leftrightarrow", "↔": "\\leftrightarrow", "↦": "\\mapsto",
  "∈": "\\in", "∉": "\\notin", "⊂": "\\subset", "⊆": "\\subseteq", "⊃": "\\supset", "⊇": "\\supseteq", "∪": "\\cup", "∩": "\\cap",
  "∅": "\\emptyset", "∀": "\\forall", "∃": "\\exists", "¬": "\\neg", "∧": "\\wedge", "∨": "\\vee", "′": "'", "−": "-", "∣": "|",
  "{": "\\{", "}": "\\}", "#": "\\#", "%": "\\%", "&": "\\&", $: "\\$", _: "\\_", "\\": "\\backslash ", "~": "\\sim", "^": "\\hat{}",
};
const NARY: Record<string, string> = {
  "∑": "\\sum", "∏": "\\prod", "∐": "\\coprod", "∫": "\\int", "∬": "\\iint", "∭": "\\iiint", "∮": "\\oint", "⋃": "\\bigcup", "⋂": "\\bigcap",
  "⋁": "\\bigvee", "⋀": "\\bigwedge", "⨁": "\\bigoplus", "⨂": "\\bigotimes", "⨀": "\\bigodot", "⨄": "\\biguplus", "⨆": "\\bigsqcup",
};
const ACCENT: Record<string, string> = {
  "\u0302": "\\hat", "^": "\\hat", "\u0303": "\\tilde", "~": "\\tilde", "\u0307": "\\dot", "\u0308": "\\ddot", "\u030c": "\\check", "\u0306": "\\breve",
  "\u0301": "\\acute", "\u0300": "\\grave", "\u20d7": "\\vec", "\u20d1": "\\vec", "\u0305": "\\bar", "\u00af": "\\bar",
};
const FENCE: Record<string, string> = { "": ".", "{": "\\{", "}": "\\}", "⟨": "\\langle", "⟩": "\\rangle", "〈": "\\langle", "〉": "\\rangle", "‖": "\\|", "⌊": "\\lfloor", "⌋": "\\rfloor", "⌈": "\\lceil", "⌉": "\\rceil" };
const FUNCTIONS = new Set("sin cos tan cot sec csc arcsin arccos arctan sinh cosh tanh coth log ln lg exp lim max min sup inf det dim ker gcd deg arg Pr".split(" "));
const INVISIBLE = /[\u2061-\u2064\u200b]/g;

/** Nothing to write for these: properties and the like. */
const IGNORED = new Set(["rPr", "ctrlPr", "argPr", "oMathParaPr", "fPr", "sSupPr", "sSubPr", "sSubSupPr", "sPrePr", "radPr", "dPr", "naryPr", "funcPr", "accPr", "barPr", "mPr", "eqArrPr", "limLowPr", "limUppPr", "groupChrPr", "boxPr", "borderBoxPr", "phantPr"]);

class Unreadable {}

const kids = (el: Element) => {
  const out: Element[] = [];
  for (let c = el.firstElementChild; c; c = c.nextElementSibling) out.push(c);
  return out;
};
const part = (el: Element, name: string) => kids(el).find((c) => c.namespaceURI === M && c.localName === name);
const val = (el: Element | undefined, name: string) => {
  const p = el && part(el, name);
  return p ? (p.getAttributeNS(M, "val") ?? p.getAttribute("m:val")) : null;
};
const on = (pr: Element | undefined, name: string) => {
  const v = val(pr, name);
  return v !== null && v !== "0" && v !== "off" && v !== "false";
};
/** A group as TeX, in braces unless it is one character. */
const group = (tex: string) => ([...tex].length === 1 ? tex : `{${tex}}`);

function runText(r: Element): string {
  let text = "";
  for (const c of kids(r)) if (c.localName === "t" && (c.namespaceURI === M || c.namespaceURI === W)) text += c.textContent ?? "";
  text = text.replace(INVISIBLE, "");
  if (!text) return "";
  const pr = part(r, "rPr");
  if (pr && part(pr, "nor")) return `\\text{${text.replace(/[{}\\]/g, (c) => "\\" + (c === "\\" ? "backslash " : c))}}`;
  const sty = val(pr, "sty");
  const letters = /^\p{L}+$/u.test(text);
  if (letters && text.length > 1 && sty === "p" && FUNCTIONS.has(text)) return `\\${text} `;
  const out = [...text].map((c) => SYMBOL[c] ?? c).map((c) => (c.startsWith("\\") && /[a-z]$/i.test(c) ? c + " " : c)).join("");
  if (letters && sty === "p") return `\\mathrm{${out.trim()}}`;
  if (sty === "b") return `\\mathbf{${out.trim()}}`;
  if (sty === "bi") return `\\boldsymbol{${out.trim()}}`;
  return out;
}

function row(el: Element | undefined): string {
  return el ? kids(el).map(node).join("") : "";
}

function node(el: Element): string {
  if (el.namespaceURI === W) {
    // Word's own run properties and bookmarks may sit among the maths.
    if (["rPr", "bookmarkStart", "bookmarkEnd", "proofErr", "commentRangeStart", "commentRangeEnd"].includes(el.localName)) return "";
    throw new Unreadable();
  }
  if (el.namespaceURI !== M) throw new Unreadable();
  const name = el.localName;
  if (IGNORED.has(name)) return "";
  switch (name) {
    case "r":
      return runText(el);
    case "oMath":
    case "e":
    case "num":
    case "den":
    case "sub":
    case "sup":
    case "deg":
    case "lim":
    case "fName":
    case "box":
      return row(el);
    case "f": {
      const type = val(part(el, "fPr"), "type");
      const [a, b] = [row(part(el, "num")), row(part(el, "den"))];
      if (type === "noBar") return `\\genfrac{}{}{0pt}{}{${a}}{${b}}`;
      if (type === "lin" || type === "skw") return `${group(a)}/${group(b)}`;
      return `\\frac{${a}}{${b}}`;
    }
    case "sSup":
      return `${group(row(part(el, "e")))}^{${row(part(el, "sup"))}}`;
    case "sSub":
      return `${group(row(part(el, "e")))}_{${row(part(el, "sub"))}}`;
    case "sSubSup":
      return `${group(row(part(el, "e")))}_{${row(part(el, "sub"))}}^{${row(part(el, "sup"))}}`;
    case "sPre":
      return `{}_{${row(part(el, "sub"))}}^{${row(part(el, "sup"))}}${group(row(part(el, "e")))}`;
    case "rad": {
      const deg = row(part(el, "deg"));
      const body = row(part(el, "e"));
      return on(part(el, "radPr"), "degHide") || !deg ? `\\sqrt{${body}}` : `\\sqrt[${deg}]{${body}}`;
    }
    case "d": {
      const pr = part(el, "dPr");
      const beg = val(pr, "begChr") ?? "(";
      const end = val(pr, "endChr") ?? ")";
      const sep = val(pr, "sepChr") ?? "|";
      const inner = kids(el)
        .filter((c) => c.namespaceURI === M && c.localName === "e")
        .map(row)
        .join(SYMBOL[sep] ?? sep);
      return `\\left${FENCE[beg] ?? beg}${inner}\\right${FENCE[end] ?? end}`;
    }
    case "nary": {
      const pr = part(el, "naryPr");
      // Word leaves the character out for an integral.
      const chr = val(pr, "chr") ?? "∫";
      const op = NARY[chr];
      if (!op) throw new Unreadable();
      const sub = on(pr, "subHide") ? "" : row(part(el, "sub"));
      const sup = on(pr, "supHide") ? "" : row(part(el, "sup"));
      return `${op}${sub ? `_{${sub}}` : ""}${sup ? `^{${sup}}` : ""}${group(row(part(el, "e")))}`;
    }
    case "func":
      return `${row(part(el, "fName"))}${group(row(part(el, "e")))}`;
    case "acc": {
      const chr = val(part(el, "accPr"), "chr") ?? "\u0302";
      const cmd = ACCENT[chr];
      if (!cmd) throw new Unreadable();
      return `${cmd}{${row(part(el, "e"))}}`;
    }
    case "bar":
      // Word's default place for the bar is underneath.
      return val(part(el, "barPr"), "pos") === "top" ? `\\overline{${row(part(el, "e"))}}` : `\\underline{${row(part(el, "e"))}}`;
    case "groupChr": {
      const pr = part(el, "groupChrPr");
      const chr = val(pr, "chr") ?? "⏟";
      const top = val(pr, "pos") === "top";
      if (chr === "⏟" || chr === "⏞") return `${chr === "⏞" ? "\\overbrace" : "\\underbrace"}{${row(part(el, "e"))}}`;
      return `${top ? "\\overset" : "\\underset"}{${SYMBOL[chr] ?? chr}}{${row(part(el, "e"))}}`;
    }
    case "limLow": {
      const base = row(part(el, "e")).trim();
      const lim = row(part(el, "lim"));
      return /^\\(lim|max|min|sup|inf)$/.test(base) ? `${base}_{${lim}}` : `\\underset{${lim}}{${base}}`;
    }
    case "limUpp":
      return `\\overset{${row(part(el, "lim"))}}{${row(part(el, "e"))}}`;
    case "m": {
      const rows = kids(el).filter((c) => c.namespaceURI === M && c.localName === "mr");
      const body = rows.map((r) => kids(r).filter((c) => c.namespaceURI === M && c.localName === "e").map(row).join(" & ")).join(" \\\\ ");
      return `\\begin{matrix}${body}\\end{matrix}`;
    }
    case "eqArr": {
      const rows = kids(el).filter((c) => c.namespaceURI === M && c.localName === "e");
      // Word marks the alignment points of an equation array with "&" in its text.
      return `\\begin{aligned}${rows.map((r) => row(r).replace(/\\&/g, "&")).join(" \\\\ ")}\\end{aligned}`;
    }
    case "borderBox":
      return `\\boxed{${row(part(el, "e"))}}`;
    case "phant":
      return `\\phantom{${row(part(el, "e"))}}`;
    default:
      throw new Unreadable();
  }
}

/** The TeX of a formula written as Word maths (`m:oMath` or `m:oMathPara`), or null when it can't be read. */
export function texOfOmml(el: Element): string | null {
  try {
    const maths = el.localName === "oMathPara" ? kids(el).filter((c) => c.namespaceURI === M && c.localName === "oMath") : [el];
    const tex = maths.map(node).join(" \\\\ ").replace(/\s+/g, " ").trim();
    return tex || null;
  } catch (e) {
    if (e instanceof Unreadable) return null;
    throw e;
  }
}

/** What two formulas are compared by: their TeX read back from Word maths, without its spacing. */
export const formulaForm = (tex: string) => tex.replace(/\s+/g, "");

/** The TeX of Word maths given as text (the export's own), or null. */
export function texOfOmmlText(omml: string): string | null {
  const doc = new DOMParser().parseFromString(`<w:p xmlns:w="${W}" xmlns:m="${M}">${omml}</w:p>`, "application/xml");
  if (doc.getElementsByTagName("parsererror").length) return null;
  const el = doc.documentElement.firstElementChild;
  return el ? texOfOmml(el) : null;
}

/**
 * The form a book's formula compares by: read back from the Word maths the export makes of it
 * (from its MathML, empty when it has none), so an unedited formula compares equal however the
 * reader writes its TeX.
 */
export const bookFormulaForm = (tex: string, display: boolean, mathml: string) => formulaForm(texOfOmmlText(ommlOf(mathml, tex, display)) ?? tex);
