// What a formula means, as far as telling an edit from another spelling goes: the typesetter's
// MathML brought to one normal form. Programs write the same formula many ways ("Δ" or \Delta,
// \left( or (, with or without \, between symbols); the typesetter reads them all into the same
// symbols in the same structure, and what is left to tell them apart is dropped here: grouping
// rows, spacing, invisible operators, fence sizes and the upright or italic look of a letter.

const DROPPED = new Set(["mspace", "annotation", "annotation-xml"]);
const UNWRAPPED = new Set(["math", "mrow", "mstyle", "mpadded", "semantics"]);
/** Function application, invisible times and separator, invisible plus, zero-width space. */
const INVISIBLE = /[\u2061-\u2064\u200b]/g;
/** The looks that are only a letter's usual face. */
const PLAIN_VARIANT = new Set(["normal", "italic"]);
// Marks no formula's text holds, so structure and symbols never read alike.
const NAME = "\u0001";
const OPEN = "\u0002";
const CLOSE = "\u0003";
const LIMITS: Record<string, string> = { munderover: "msubsup", munder: "msub", mover: "msup" };

function formOf(el: Element, out: string[]) {
  const name = el.localName;
  if (DROPPED.has(name)) return;
  if (UNWRAPPED.has(name)) {
    for (let c = el.firstElementChild; c; c = c.nextElementSibling) {
      formOf(c, out);
      // Semantics carries the formula first, then its annotations.
      if (name === "semantics") break;
    }
    return;
  }
  if (name === "mi" || name === "mn" || name === "mo" || name === "mtext" || name === "ms") {
    const text = (el.textContent ?? "").replace(INVISIBLE, "").replace(/\s+/g, name === "mtext" ? " " : "").trim();
    if (!text) return;
    const variant = el.getAttribute("mathvariant");
    // Letters, digits and operators alike: "sin" set as one identifier or three reads the same.
    out.push(variant && !PLAIN_VARIANT.has(variant) ? `${OPEN}${variant}:${text}${CLOSE}` : text);
    return;
  }
  // Limits set under and over an operator or beside it are one choice of the layout (display or in the line).
  out.push(NAME + (LIMITS[name] ?? name) + OPEN);
  for (let c = el.firstElementChild; c; c = c.nextElementSibling) {
    const inner: string[] = [];
    formOf(c, inner);
    out.push(OPEN + inner.join("") + CLOSE);
  }
  out.push(CLOSE);
}

/** The normal form of a formula's MathML, or null when there is none to read. */
export function mathmlMeaning(mathml: string): string | null {
  if (!mathml) return null;
  const doc = new DOMParser().parseFromString(mathml, "application/xml");
  if (doc.getElementsByTagName("parsererror").length || !doc.documentElement) return null;
  const out: string[] = [];
  formOf(doc.documentElement, out);
  return "m:" + out.join("");
}

/** The form a formula written out as its plain TeX (as a Word file holds one the typesetter could not set) compares by. */
export const texMeaning = (tex: string) => "t:" + tex.replace(/\s+/g, "");
