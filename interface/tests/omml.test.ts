// Word maths from the typesetter's MathML: each construct becomes its Word counterpart, the
// result is well-formed XML, and a formula without MathML keeps its TeX as its text.
import { describe, expect, it } from "vitest";
import { mathmlOf } from "../src/document/equations/mathjax";
import { ommlOf } from "../src/features/export/omml";
import { formulaForm, texOfOmmlText } from "../src/features/documentPanel/compare/ommlTex";

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const M = "http://schemas.openxmlformats.org/officeDocument/2006/math";
const parsed = (omml: string) => new DOMParser().parseFromString(`<w:p xmlns:w="${W}" xmlns:m="${M}">${omml}</w:p>`, "application/xml");
const tags = (doc: Document) => [...new Set(Array.from(doc.getElementsByTagNameNS(M, "*")).map((e) => e.localName))];

describe("Word maths", () => {
  it.each([
    ["a fraction and a power", "\\frac{a}{b} + x^2", ["f", "num", "den", "sSup"]],
    ["a sum with limits takes its operand", "\\sum_{i=1}^{n} i", ["nary", "sub", "sup"]],
    ["an integral with bounds", "\\int_0^1 f(x)\\,dx", ["nary"]],
    ["roots", "\\sqrt{x} + \\sqrt[3]{y}", ["rad", "deg"]],
    ["a fenced matrix", "\\left(\\begin{matrix}a & b\\\\ c & d\\end{matrix}\\right)", ["d", "m", "mr"]],
    ["accents and bars", "\\hat{x} + \\overline{AB}", ["acc", "bar"]],
    ["subscripts", "x_{1} + y_i^2", ["sSub", "sSubSup"]],
  ])("%s", (_, tex, want) => {
    const doc = parsed(ommlOf(mathmlOf(tex, false), tex, false));
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    expect(tags(doc)).toEqual(expect.arrayContaining(["oMath", "r", "t", ...want]));
  });

  it("puts a big operator's operand inside it, up to the relation", () => {
    const doc = parsed(ommlOf(mathmlOf("\\sum_{i=1}^{n} i = k", false), "", false));
    const nary = doc.getElementsByTagNameNS(M, "nary")[0];
    const operand = Array.from(nary.children).find((c) => c.localName === "e")!;
    expect(operand.textContent).toBe("i");
    expect(doc.getElementsByTagNameNS(M, "oMath")[0].textContent).toBe("i=1ni=k");
  });

  it("sets a displayed formula as a centred paragraph of maths, and keeps TeX without MathML", () => {
    expect(ommlOf("", "x^2 & <y>", true)).toMatch(/^<m:oMathPara><m:oMathParaPr><m:jc m:val="center"\/><\/m:oMathParaPr><m:oMath>.*<m:t xml:space="preserve">x\^2 &amp; &lt;y&gt;<\/m:t>.*<\/m:oMath><\/m:oMathPara>$/);
    expect(parsed(ommlOf("<math><mi>x</mi>", "x", false)).getElementsByTagNameNS(M, "t")[0].textContent).toBe("x");
  });
});

describe("Word maths read back as TeX", () => {
  const back = (tex: string, display = false) => texOfOmmlText(ommlOf(mathmlOf(tex, display), tex, display));

  // Each formula read back is TeX the typesetter takes, and it reads back the same again: an
  // accepted formula compares equal with its own next export.
  it.each([
    ["a fraction and a power", "\\frac{a}{b} + x^2", "\\frac{a}{b}+x^{2}"],
    ["a sum with limits", "\\sum_{i=1}^{n} x_i", "\\sum_{i=1}^{n}{x_{i}}"],
    ["an integral", "\\int_0^1 f(x)\\,dx", "\\int_{0}^{1}{f(x)dx}"],
    ["roots", "\\sqrt{x} + \\sqrt[3]{y}", "\\sqrt{x}+\\sqrt[3]{y}"],
    ["a fenced matrix", "\\left(\\begin{matrix}a & b\\\\ c & d\\end{matrix}\\right)", "\\left(\\begin{matrix}a&b\\\\c&d\\end{matrix}\\right)"],
    ["accents and bars", "\\hat{x} + \\overline{AB}", "\\hat{x}+\\overline{AB}"],
    ["greek, relations and functions", "\\alpha \\leq \\sin \\theta", "\\alpha\\leq\\sin\\theta"],
    ["text and bold", "\\text{if } \\mathbf{v}", "\\text{if}\\mathbf{v}"],
  ])("%s", (_, tex, form) => {
    const once = back(tex)!;
    expect(formulaForm(once)).toBe(form);
    expect(() => mathmlOf(once, false)).not.toThrow();
    expect(formulaForm(back(once)!)).toBe(formulaForm(once));
  });

  it("reads the constructs Word and LibreOffice write, and nothing it does not know", () => {
    const read = (inner: string) => texOfOmmlText(`<m:oMath>${inner}</m:oMath>`);
    const r = (t: string, pr = "") => `<m:r>${pr}<m:t>${t}</m:t></m:r>`;
    expect(read(`<m:nary><m:sub>${r("0")}</m:sub><m:sup>${r("1")}</m:sup><m:e>${r("x")}</m:e></m:nary>`)).toBe("\\int_{0}^{1}x");
    expect(read(`<m:func><m:fName>${r("cos", "<m:rPr><m:sty m:val=\"p\"/></m:rPr>")}</m:fName><m:e>${r("y")}</m:e></m:func>`)).toBe("\\cos y");
    expect(read(`<m:d><m:e>${r("a")}</m:e><m:e>${r("b")}</m:e></m:d>`)).toBe("\\left(a|b\\right)");
    expect(read(`<m:d><m:dPr><m:begChr m:val="{"/><m:endChr m:val=""/></m:dPr><m:e>${r("x")}</m:e></m:d>`)).toBe("\\left\\{x\\right.");
    expect(read(`<m:bar><m:e>${r("x")}</m:e></m:bar>`)).toBe("\\underline{x}");
    expect(read(`<m:eqArr><m:e>${r("x&amp;=1")}</m:e><m:e>${r("y&amp;=2")}</m:e></m:eqArr>`)).toBe("\\begin{aligned}x&=1 \\\\ y&=2\\end{aligned}");
    expect(read(`<m:sSubSup><m:e>${r("x")}</m:e><m:sub>${r("i")}</m:sub><m:sup>${r("2")}</m:sup></m:sSubSup>`)).toBe("x_{i}^{2}");
    expect(read(r("{a}#%"))).toBe("\\{a\\}\\#\\%");
    expect(read(`<m:unknownThing>${r("x")}</m:unknownThing>`)).toBeNull();
    expect(read(`<m:nary><m:naryPr><m:chr m:val="☃"/></m:naryPr><m:sub/><m:sup/><m:e>${r("x")}</m:e></m:nary>`)).toBeNull();
  });
});
