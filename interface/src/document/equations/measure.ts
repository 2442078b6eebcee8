// The typesetter's SVG made fit for the page: its links dropped, its namespace added, and its
// size read in em.
export interface Picture {
  svg: string;
  widthEm: number;
  heightEm: number;
  depthEm: number;
}

const SVG_NS = "http://www.w3.org/2000/svg";
const exToEm = (v: string | null): number => {
  const m = v ? /^(-?[\d.]+)ex$/.exec(v.trim()) : null;
  return m ? Number(m[1]) * 0.5 : 0;
};

/** The typesetter's SVG with its namespace and its size in em. */
export function measure(svg: string): Picture {
  // Links a formula may carry (\href) are dropped: nothing in a formula leads out of the page.
  let out = svg.replace(/\s(?:xlink:)?href="[^"]*"/g, "");
  if (!/^<svg[^>]*\sxmlns=/.test(out)) out = out.replace(/^<svg/, `<svg xmlns="${SVG_NS}"`);
  const open = /^<svg[^>]*>/.exec(out)?.[0] ?? "";
  const attr = (name: string) => new RegExp(`\\s${name}="([^"]*)"`).exec(open)?.[1] ?? null;
  const align = /vertical-align:\s*(-?[\d.]+ex)/.exec(attr("style") ?? "")?.[1] ?? null;
  return { svg: out, widthEm: exToEm(attr("width")), heightEm: exToEm(attr("height")), depthEm: Math.max(0, -exToEm(align)) };
}
