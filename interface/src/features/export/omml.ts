// Word maths (OMML) from the MathML the typesetter writes, so a Word document's formulas are
// formulas Word and LibreOffice can read and edit, and that read back as formulas. Covers what
// the typesetter emits: tokens, rows, fractions, scripts, roots, big operators with their limits,
// accents, fences and tables; anything else gives its content.

interface El {
  name: string;
  attrs: Record<string, string>;
  kids: (El | string)[];
}

const ENTITY: Record<string, string> = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'", nbsp: "\u00a0" };
const unescape = (s: string) =>
  s.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (m, e: string) =>
    e[0] === "#" ? String.fromCodePoint(e[1] === "x" || e[1] === "X" ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10)) : (ENTITY[e] ?? m),
  );
const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

/** The MathML as a tree of elements (the typesetter's own output: well formed, no comments or DTD). */
function parse(xml: string): El | null {
  const root: El = { name: "", attrs: {}, kids: [] };
  const stack = [root];
  const tag = /<(\/?)([\w:.-]+)((?:\s+[\w:.-]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|<\?[\s\S]*?\?>|<!--[\s\S]*?-->|([^<]+)/g;
  for (let m = tag.exec(xml); m; m = tag.exec(xml)) {
    const top = stack[stack.length - 1];
    if (m[5] !== undefined) {
      if (m[5].trim()) top.kids.push(unescape(m[5]));
      continue;
    }
    if (!m[2]) continue;
    const name = m[2].replace(/^.*:/, "");
    if (m[1]) {
      if (stack.length > 1 && top.name === name) stack.pop();
      else return null;
      continue;
    }
    const attrs: Record<string, string> = {};
    for (const a of (m[3] ?? "").matchAll(/([\w:.-]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) attrs[a[1]] = unescape(a[2] ?? a[3] ?? "");
    const el: El = { name, attrs, kids: [] };
    top.kids.push(el);
    if (!m[4]) stack.push(el);
  }
  if (stack.length !== 1) return null;
  return root.kids.find((k): k is El => typeof k !== "string" && k.name === "math") ?? null;
}

const elements = (e: El) => e.kids.filter((k): k is El => typeof k !== "string");
const textOf = (e: El | string): string => (typeof e === "string" ? e : e.kids.map(textOf).join(""));

const FONT = '<w:rPr><w:rFonts w:ascii="Cambria Math" w:hAnsi="Cambria Math"/></w:rPr>';
/** One run of maths text; `sty` "p" upright, "b" bold, "bi" bold italic, none: the default (letters italic). */
function run(text: string, sty?: string, normal = false): string {
  if (!text) return "";
  const pr = sty || normal ? `<m:rPr>${normal ? "<m:nor/>" : ""}${sty ? `<m:sty m:val="${sty}"/>` : ""}</m:rPr>` : "";
  return `<m:r>${pr}${FONT}<m:t xml:space="preserve">${esc(text)}</m:t></m:r>`;
}

const STYLE: Record<string, string> = { normal: "p", bold: "b", italic: "i", "bold-italic": "bi" };

const NARY = new Set([..."∑∏∐∫∬∭∮∯∰⋃⋂⋁⋀⨁⨂⨀⨄⨆"]);
/** Where a big operator's operand ends: at a relation or a sign between terms. */
const ENDS_OPERAND = new Set([..."=≠<>≤≥≈≡∼≃≅∝→←⇒⇐⇔↔+−-±∓,;"]);

const ACCENT: Record<string, string> = {
  "^": "\u0302",
  "ˆ": "\u0302",
  "~": "\u0303",
  "˜": "\u0303",
  "˙": "\u0307",
  ".": "\u0307",
  "¨": "\u0308",
  "ˇ": "\u030c",
  "˘": "\u0306",
  "´": "\u0301",
  "`": "\u0300",
  "→": "\u20d7",
  "⃗": "\u20d7",
};
const BAR = new Set([..."¯―‾_−"]);

const isOperator = (e: El | undefined, chars: Set<string>) => !!e && e.name === "mo" && chars.has(textOf(e).trim());

/** The maths of a list of siblings, big operators taking the siblings after them as their operand. */
function row(list: El[]): string {
  let out = "";
  for (let i = 0; i < list.length; i++) {
    const e = list[i];
    const op = naryOf(e);
    if (op) {
      let j = i + 1;
      while (j < list.length && !isOperator(list[j], ENDS_OPERAND)) j++;
      out += op(row(list.slice(i + 1, j)));
      i = j - 1;
      continue;
    }
    out += node(e);
  }
  return out;
}

const arg = (tag: string, e: El | undefined) => `<m:${tag}>${e ? node(e) : ""}</m:${tag}>`;

/** A big operator with its limits, waiting for its operand; null when `e` is not one. */
function naryOf(e: El): ((operand: string) => string) | null {
  const kids = elements(e);
  let base: El | undefined;
  let sub: El | undefined;
  let sup: El | undefined;
  let under = false;
  if (e.name === "mo" && NARY.has(textOf(e).trim())) base = e;
  else if (["msub", "msup", "msubsup", "munder", "mover", "munderover"].includes(e.name) && isOperator(kids[0], NARY)) {
    base = kids[0];
    under = e.name.startsWith("mu") || e.name === "mover";
    if (e.name === "msub" || e.name === "munder") sub = kids[1];
    else if (e.name === "msup" || e.name === "mover") sup = kids[1];
    else [sub, sup] = [kids[1], kids[2]];
  } else return null;
  const chr = textOf(base!).trim();
  const pr = `<m:naryPr><m:chr m:val="${esc(chr)}"/><m:limLoc m:val="${under ? "undOvr" : "subSup"}"/>${sub ? "" : '<m:subHide m:val="1"/>'}${sup ? "" : '<m:supHide m:val="1"/>'}</m:naryPr>`;
  return (operand) => `<m:nary>${pr}${arg("sub", sub)}${arg("sup", sup)}<m:e>${operand}</m:e></m:nary>`;
}

function token(e: El): string {
  const text = textOf(e);
  const variant = e.attrs.mathvariant;
  switch (e.name) {
    case "mi":
      // A single letter is italic by default; a name ("sin") is upright.
      return run(text, variant ? STYLE[variant] : [...text.trim()].length > 1 ? "p" : undefined);
    case "mo":
      // Function application is invisible.
      return text === "\u2061" || text === "\u2062" || text === "\u2063" ? "" : run(text, "p");
    case "mn":
      return run(text, variant && variant !== "normal" ? STYLE[variant] : "p");
    case "ms":
      return run(`"${text}"`, "p", true);
    default:
      return run(text, "p", true);
  }
}

function node(e: El): string {
  const kids = elements(e);
  switch (e.name) {
    case "mi":
    case "mo":
    case "mn":
    case "mtext":
    case "ms":
      return token(e);
    case "mspace":
    case "mphantom":
    case "annotation":
    case "annotation-xml":
    case "mprescripts":
    case "none":
      return "";
    case "semantics":
      return kids[0] ? node(kids[0]) : "";
    case "mfrac": {
      const bar = e.attrs.linethickness === "0" || e.attrs.linethickness === "0pt" ? '<m:fPr><m:type m:val="noBar"/></m:fPr>' : "";
      return `<m:f>${bar}${arg("num", kids[0])}${arg("den", kids[1])}</m:f>`;
    }
    case "msup":
      return `<m:sSup>${arg("e", kids[0])}${arg("sup", kids[1])}</m:sSup>`;
    case "msub":
      return `<m:sSub>${arg("e", kids[0])}${arg("sub", kids[1])}</m:sSub>`;
    case "msubsup":
      return `<m:sSubSup>${arg("e", kids[0])}${arg("sub", kids[1])}${arg("sup", kids[2])}</m:sSubSup>`;
    case "msqrt":
      return `<m:rad><m:radPr><m:degHide m:val="1"/></m:radPr><m:deg/><m:e>${row(kids)}</m:e></m:rad>`;
    case "mroot":
      return `<m:rad>${arg("deg", kids[1])}${arg("e", kids[0])}</m:rad>`;
    case "mover": {
      const mark = kids[1] && kids[1].name === "mo" ? textOf(kids[1]).trim() : "";
      if (BAR.has(mark)) return `<m:bar><m:barPr><m:pos m:val="top"/></m:barPr>${arg("e", kids[0])}</m:bar>`;
      if (ACCENT[mark]) return `<m:acc><m:accPr><m:chr m:val="${ACCENT[mark]}"/></m:accPr>${arg("e", kids[0])}</m:acc>`;
      return `<m:limUpp>${arg("e", kids[0])}${arg("lim", kids[1])}</m:limUpp>`;
    }
    case "munder": {
      const mark = kids[1] && kids[1].name === "mo" ? textOf(kids[1]).trim() : "";
      if (BAR.has(mark)) return `<m:bar><m:barPr><m:pos m:val="bot"/></m:barPr>${arg("e", kids[0])}</m:bar>`;
      return `<m:limLow>${arg("e", kids[0])}${arg("lim", kids[1])}</m:limLow>`;
    }
    case "munderover":
      return `<m:limUpp><m:e><m:limLow>${arg("e", kids[0])}${arg("lim", kids[1])}</m:limLow></m:e>${arg("lim", kids[2])}</m:limUpp>`;
    case "mtable": {
      const rows = kids.filter((r) => r.name === "mtr" || r.name === "mlabeledtr");
      const cols = Math.max(1, ...rows.map((r) => elements(r).filter((c) => c.name === "mtd").length));
      const pr = `<m:mPr><m:mcs><m:mc><m:mcPr><m:count m:val="${cols}"/><m:mcJc m:val="center"/></m:mcPr></m:mc></m:mcs></m:mPr>`;
      const body = rows
        .map((r) => {
          const cells = elements(r).filter((c) => c.name === "mtd");
          while (cells.length < cols) cells.push({ name: "mtd", attrs: {}, kids: [] });
          return `<m:mr>${cells.map((c) => `<m:e>${row(elements(c))}</m:e>`).join("")}</m:mr>`;
        })
        .join("");
      return `<m:m>${pr}${body}</m:m>`;
    }
    case "mrow":
    case "mstyle":
    case "mpadded":
    case "menclose":
    case "merror":
    case "math":
    default: {
      // A fenced group: \left( … \right) and the like.
      const first = kids[0];
      const last = kids[kids.length - 1];
      if (e.name === "mrow" && kids.length >= 2 && first.name === "mo" && last.name === "mo" && (first.attrs["data-mjx-texclass"] === "OPEN" || first.attrs.fence === "true") && (last.attrs["data-mjx-texclass"] === "CLOSE" || last.attrs.fence === "true")) {
        const beg = textOf(first).trim();
        const end = textOf(last).trim();
        return `<m:d><m:dPr><m:begChr m:val="${esc(beg)}"/><m:endChr m:val="${esc(end)}"/></m:dPr><m:e>${row(kids.slice(1, -1))}</m:e></m:d>`;
      }
      return row(kids);
    }
  }
}

/**
 * The formula as Word maths: an `m:oMath` in the line, or an `m:oMathPara` (its own centred
 * paragraph) for a displayed one. Without usable MathML, the TeX source stands as its text.
 */
export function ommlOf(mathml: string, tex: string, display: boolean): string {
  const math = mathml ? parse(mathml) : null;
  const inner = (math && row(elements(math))) || run(tex, "p", true) || run(" ");
  const oMath = `<m:oMath>${inner}</m:oMath>`;
  return display ? `<m:oMathPara><m:oMathParaPr><m:jc m:val="center"/></m:oMathParaPr>${oMath}</m:oMathPara>` : oMath;
}
