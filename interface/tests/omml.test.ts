// Word maths from the typesetter's MathML: each construct becomes its Word counterpart, the
// result is well-formed XML, and a formula without MathML keeps its TeX as its text.
import { describe, expect, it } from "vitest";
import { mathmlOf } from "../src/document/equations/mathjax";
import { ommlOf } from "../src/features/export/omml";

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
