import { describe, expect, it } from "vitest";
import { cleanTex } from "../src/features/editor/equations/cleanTex";
import { cacheKey, cachedTypeset, expectFormulas, measure, placeAt, typeset, withMathml, EMPTY_EQUATION, type Typeset } from "../src/document/equations/typeset";

describe("cleaning the math field's TeX", () => {
  it.each([
    ["\\mleft(x\\mright)", "\\left(x\\right)"],
    ["\\int f\\,\\differentialD x", "\\int f\\,\\mathrm{d} x"],
    ["\\capitalDifferentialD", "\\mathrm{D}"],
    ["\\exponentialE^{\\imaginaryI\\pi}+\\imaginaryJ", "\\mathrm{e}^{\\mathrm{i}\\pi}+\\mathrm{j}"],
    ["\\frac{\\placeholder{}}{\\placeholder[den]{}}", "\\frac{\\square}{\\square}"],
    ["\\sqrt{\\placeholder[a]{x+1}}", "\\sqrt{{x+1}}"],
    ["  x^2  ", "x^2"],
    ["\\mlefty", "\\mlefty"],
  ])("%j becomes %j", (raw, want) => {
    expect(cleanTex(raw)).toBe(want);
  });
});

describe("typesetting", () => {
  it("gives an empty formula its message", async () => {
    expect(await typeset("   ", true)).toEqual({ error: EMPTY_EQUATION });
  });

  it("typesets TeX to SVG and MathML, measured in em, and caches by kind and trimmed text", async () => {
    const r = (await withMathml(" \\frac{a}{b} ", false)) as Typeset;
    expect("error" in r).toBe(false);
    expect(/^<svg[^>]*\sxmlns="http:\/\/www.w3.org\/2000\/svg"/.test(r.svg)).toBe(true);
    expect(r.mathml).toContain("<mfrac>");
    expect(r.widthEm).toBeGreaterThan(0);
    expect(r.heightEm).toBeGreaterThan(r.depthEm);
    expect(r.depthEm).toBeGreaterThan(0);
    expect(cachedTypeset("\\frac{a}{b}", false)).toBe(r);
    expect(cachedTypeset("\\frac{a}{b}", true)).toBeUndefined();
    expect(cacheKey(" x ", true)).toBe("d x");
  });

  it.each([
    ["\\frac{a}", "Missing argument for \\frac"],
    ["\\notACommand", "Undefined control sequence \\notACommand"],
    ["x^", "Missing superscript or subscript argument"],
  ])("reports the TeX error of %j", async (f, message) => {
    expect(await typeset(f, true)).toEqual({ error: message });
  });

  it("typesets a section's formulas announced ahead when the kept-formula store cannot be used", async () => {
    expectFormulas([["y_1", true], ["y_1", true], ["  ", true], ["\\frac{a}", true]]);
    const r = (await typeset("y_1", true)) as Typeset;
    expect(r.svg.startsWith("<svg")).toBe(true);
    expect(cachedTypeset(" y_1 ", true)).toBe(r);
    expect(await typeset("\\frac{a}", true)).toEqual({ error: "Missing argument for \\frac" });
  });

  it("typesets with the extension packages and keeps the book's text out of the markup", async () => {
    const r = (await typeset("\\ce{H2O} + \\text{<script>x</script>}", true)) as Typeset;
    expect("error" in r).toBe(false);
    const doc = new DOMParser().parseFromString(r.svg, "image/svg+xml");
    expect(doc.querySelector("parsererror")).toBeNull();
    expect(doc.querySelectorAll("script, foreignObject")).toHaveLength(0);
    expect((await typeset("\\begin{prooftree}\\AxiomC{A}\\end{prooftree}", true)) as object).toHaveProperty("error");
  });

  // Commands that would link, style, name or class the page are refused, whatever makes them.
  it.each([
    ["\\style{background-image: url(http://127.0.0.1:9/x.png)}{y}", true],
    ["\\href{javascript:alert(1)}{x}", true],
    ["\\class{vn-cover}{x}", true],
    ["\\cssId{app}{x}", true],
    ["\\bbox[background-image: url(http://127.0.0.1:9/b.png); position: fixed]{x}", false],
    ["\\color{url(http://127.0.0.1:9/c.svg#p)}{x}", false],
    ["\\mmlToken{mi}[href=\"javascript:alert(1)\"]{x}", false],
    ["\\enclose{circle}[style=\"background: url(http://127.0.0.1:9/e.png)\"]{x}", false],
  ])("refuses what reaches outside the formula in %j", async (f, undefinedCommand) => {
    const r = await withMathml(f, true);
    if ("error" in r) {
      if (undefinedCommand) expect(r.error).toMatch(/^Undefined control sequence/);
      return;
    }
    expect(undefinedCommand).toBe(false);
    // The picture's own root keeps MathJax's vertical alignment; nothing inside carries a style.
    for (const markup of [r.svg.replace(/^<svg[^>]*>/, ""), r.mathml ?? ""]) {
      expect(markup).not.toMatch(/url\(|javascript:|\shref=|\sstyle=|\sclass=|\sid=|127\.0\.0\.1/);
    }
  });

  it("places a formula at a size and colour", () => {
    const t = measure('<svg width="4ex" height="2ex" style="vertical-align: -0.5ex;" viewBox="0 0 1 1"><g fill="currentColor"/></svg>');
    expect([t.widthEm, t.heightEm, t.depthEm]).toEqual([2, 1, 0.25]);
    const placed = placeAt(t, 20, "#123456");
    expect(placed).toBe('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1" width="40" height="20"><g fill="#123456"/></svg>');
  });
});
