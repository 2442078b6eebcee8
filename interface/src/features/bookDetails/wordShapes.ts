// What a Word file numbers and shapes that the HTML conversion has no word for, written into its
// XML before the conversion and read back out of the HTML after it: where each numbered list
// starts and whether it goes on from the one before, a drop cap's letter joined to its word, each
// picture's size on the page, and the headings made with styles of the file's own.

/** One `numbering.xml` read for counting: each list's levels' starts, and each instance's list and overrides. */
interface Numbering {
  levels: Map<string, Map<number, { start: number; bullet: boolean }>>;
  nums: Map<string, { abstract: string; overrides: Map<number, number> }>;
}

const attrOf = (tag: string, name: string) => new RegExp(`\\b(?:[\\w.-]+:)?${name}\\s*=\\s*["']([^"']*)["']`).exec(tag)?.[1];
const valOf = (body: string, name: string) => {
  const m = new RegExp(`<(?:[\\w.-]+:)?${name}\\b[^>]*>`).exec(body);
  return m ? attrOf(m[0], "val") : undefined;
};
const whole = (s: string | undefined, fallback: number) => {
  const n = Number.parseInt(s ?? "", 10);
  return Number.isFinite(n) ? Math.max(0, Math.min(n, 1_000_000)) : fallback;
};

function readNumbering(xml: string): Numbering {
  const levels: Numbering["levels"] = new Map();
  const nums: Numbering["nums"] = new Map();
  for (const m of xml.matchAll(/<((?:[\w.-]+:)?)abstractNum\b([^>]*)>([\s\S]*?)<\/\1abstractNum>/g)) {
    const id = attrOf(m[2], "abstractNumId");
    if (id === undefined) continue;
    const own = new Map<number, { start: number; bullet: boolean }>();
    for (const l of m[3].matchAll(/<((?:[\w.-]+:)?)lvl\b([^>]*)>([\s\S]*?)<\/\1lvl>/g)) {
      own.set(whole(attrOf(l[2], "ilvl"), 0), { start: whole(valOf(l[3], "start"), 1), bullet: valOf(l[3], "numFmt") === "bullet" });
    }
    levels.set(id, own);
  }
  for (const m of xml.matchAll(/<((?:[\w.-]+:)?)num\b([^>]*)>([\s\S]*?)<\/\1num>/g)) {
    const id = attrOf(m[2], "numId");
    const abstract = valOf(m[3], "abstractNumId");
    if (id === undefined || abstract === undefined) continue;
    const overrides = new Map<number, number>();
    for (const o of m[3].matchAll(/<((?:[\w.-]+:)?)lvlOverride\b([^>]*)>([\s\S]*?)<\/\1lvlOverride>/g)) {
      const level = whole(attrOf(o[2], "ilvl"), 0);
      const start = valOf(o[3], "startOverride") ?? valOf(o[3], "start");
      if (start !== undefined) overrides.set(level, whole(start, 1));
    }
    nums.set(id, { abstract, overrides });
  }
  return { levels, nums };
}

const MARK = "vernaco-list-";

/**
 * Marks the first paragraph of every numbered list level with the number Word shows there, and
 * whether it goes on from an earlier run of the same list: a bookmark the conversion keeps as an
 * anchor in the list item. Counting as Word does: a list's count is kept across everything
 * between its paragraphs, a level restarts below a higher one, and an instance of a list with a
 * start of its own restarts that level where it is first used.
 */
export function markListStarts(documentXml: string, numberingXml: string | null): string {
  if (!numberingXml) return documentXml;
  const numbering = readNumbering(numberingXml);
  const counters = new Map<string, (number | undefined)[]>();
  const restartAt = new Map<string, Map<number, number>>();
  const seen = new Set<string>();
  let previous: { numId: string; level: number } | null = null;
  let id = 900_100;
  return documentXml.replace(/(<((?:[\w.-]+:)?)p\b(?:[^>/]|\/(?!>))*>)(\s*<\2pPr\b[^>]*>([\s\S]*?)<\/\2pPr>)?/g, (all, open: string, prefix: string, pPr: string | undefined, props: string | undefined) => {
    const numPr = props ? /<(?:[\w.-]+:)?numPr\b[^>]*>([\s\S]*?)<\/(?:[\w.-]+:)?numPr>/.exec(props)?.[1] : undefined;
    const numId = numPr ? valOf(numPr, "numId") : undefined;
    const num = numId !== undefined ? numbering.nums.get(numId) : undefined;
    if (!num || numId === undefined) {
      // Paragraphs between a list's items leave its count alone, and end its run on the page.
      previous = null;
      return all;
    }
    const level = Math.min(8, whole(valOf(numPr!, "ilvl"), 0));
    const def = numbering.levels.get(num.abstract)?.get(level);
    if (!def || def.bullet) {
      previous = { numId, level };
      return all;
    }
    const count = counters.get(num.abstract) ?? [];
    counters.set(num.abstract, count);
    const restarts = restartAt.get(num.abstract) ?? new Map<number, number>();
    restartAt.set(num.abstract, restarts);
    if (!seen.has(numId)) {
      seen.add(numId);
      for (const [l, start] of num.overrides) {
        count[l] = undefined;
        restarts.set(l, start);
      }
    }
    const fresh = count[level] === undefined;
    const value = fresh ? (restarts.get(level) ?? def.start) : count[level]! + 1;
    restarts.delete(level);
    count[level] = value;
    for (let d = level + 1; d < count.length; d++) count[d] = undefined;
    // Only where a list's run begins: the item after another of the same level and list needs nothing.
    const runGoesOn = previous !== null && previous.numId === numId && previous.level >= level;
    previous = { numId, level };
    if (runGoesOn && !fresh) return all;
    const mark = `<${prefix}bookmarkStart ${prefix}id="${id++}" ${prefix}name="${MARK}${value}-${fresh ? 0 : 1}"/>`;
    return open + (pPr ?? "") + mark;
  });
}

/**
 * The HTML with each ordered list given the start its first item was marked with, and
 * `data-continued` where it goes on from an earlier run of its list; the marks taken out.
 */
export function applyListStarts(html: string): string {
  const stack: { at: number; done: boolean }[] = [];
  const edits: { at: number; remove: number; insert: string }[] = [];
  const token = new RegExp(`<ol\\b[^>]*>|</ol>|<a id="${MARK}(\\d+)-([01])"></a>`, "g");
  for (const m of html.matchAll(token)) {
    const at = m.index!;
    if (m[0].startsWith("<ol")) stack.push({ at: at + 3, done: false });
    else if (m[0] === "</ol>") stack.pop();
    else {
      edits.push({ at, remove: m[0].length, insert: "" });
      const top = stack[stack.length - 1];
      if (top && !top.done) {
        top.done = true;
        const start = Number(m[1]);
        const attrs = (start !== 1 ? ` start="${start}"` : "") + (m[2] === "1" ? ` data-continued="true"` : "");
        if (attrs) edits.push({ at: top.at, remove: 0, insert: attrs });
      }
    }
  }
  edits.sort((a, b) => b.at - a.at);
  let out = html;
  for (const e of edits) out = out.slice(0, e.at) + e.insert + out.slice(e.at + e.remove);
  return out;
}

/**
 * A drop cap is its word's first letter set in a frame of a paragraph of its own: its runs go
 * back in front of the next paragraph's, and the frame's paragraph goes.
 */
export function joinDropCaps(documentXml: string): string {
  // One pass: a drop cap's paragraph is taken out whole and its runs held for the next paragraph.
  const para = /(<((?:[\w.-]+:)?)p\b(?:[^>/]|\/(?!>))*>)(\s*<\2pPr\b[^>]*>((?:(?!<\/\2pPr>)[\s\S])*)<\/\2pPr>)?/g;
  let held = "";
  // The drop caps taken out and not yet given to a paragraph: where they stood in `out`, and their XML.
  let taken: { at: number; xml: string }[] = [];
  let out = "";
  let from = 0;
  for (let m = para.exec(documentXml); m; m = para.exec(documentXml)) {
    const [all, open, prefix, pPr, props] = m;
    const isCap = props !== undefined && /<(?:[\w.-]+:)?framePr\b[^>]*\bdropCap\s*=\s*["'](?:drop|margin)["']/.test(props);
    if (isCap) {
      const close = documentXml.indexOf(`</${prefix}p>`, m.index + all.length);
      const nested = documentXml.indexOf(`<${prefix}p `, m.index + all.length);
      const nestedBare = documentXml.indexOf(`<${prefix}p>`, m.index + all.length);
      const inner = [nested, nestedBare].filter((i) => i >= 0);
      if (close >= 0 && !(inner.length && Math.min(...inner) < close)) {
        out += documentXml.slice(from, m.index);
        taken.push({ at: out.length, xml: documentXml.slice(m.index, close + `</${prefix}p>`.length) });
        held += documentXml.slice(m.index + all.length, close).replace(/<(?:[\w.-]+:)?(?:bookmarkStart|bookmarkEnd|proofErr)\b[^>]*\/>/g, "");
        from = close + `</${prefix}p>`.length;
        para.lastIndex = from;
        continue;
      }
    }
    if (held) {
      out += documentXml.slice(from, m.index) + open + (pPr ?? "") + held;
      held = "";
      taken = [];
      from = m.index + all.length;
    }
  }
  // A letter with nothing after it stays where it was, as a paragraph of its own.
  for (const t of taken.reverse()) out = out.slice(0, t.at) + t.xml + out.slice(t.at);
  return out + documentXml.slice(from);
}

const EMU_PER_PIXEL = 9525;
export const SIZE_MARK = /\s*⟦vernaco-width:(\d+)⟧$/;

/**
 * Each drawn picture's width on the page, in pixels at 96 to the inch, appended to its
 * description, which the conversion hands over with the picture (`pictureWidth` takes it off).
 */
export function markPictureWidths(documentXml: string): string {
  return documentXml.replace(/<((?:[\w.-]+:)?)(inline|anchor)\b([^>]*)>([\s\S]*?)<\/\1\2>/g, (all, prefix: string, kind: string, attrs: string, body: string) => {
    const extent = /<(?:[\w.-]+:)?extent\b[^>]*>/.exec(body);
    const cx = extent ? Number.parseInt(attrOf(extent[0], "cx") ?? "", 10) : NaN;
    if (!Number.isFinite(cx) || cx <= 0) return all;
    const px = Math.max(1, Math.round(cx / EMU_PER_PIXEL));
    const marked = body.replace(/<((?:[\w.-]+:)?)docPr\b([^>]*?)(\/?)>/, (_tag, p: string, a: string, close: string) => {
      const descr = attrOf(a, "descr");
      const title = attrOf(a, "title");
      const text = (descr?.trim() ? descr : (title ?? "")) + `⟦vernaco-width:${px}⟧`;
      const rest = a.replace(/\s(?:[\w.-]+:)?descr\s*=\s*(["'])[^"']*\1/, "");
      return `<${p}docPr${rest} descr="${text}"${close}>`;
    });
    return `<${prefix}${kind}${attrs}>${marked}</${prefix}${kind}>`;
  });
}

/** A picture's description without its width mark, and the width (null when not marked). */
export function pictureWidth(alt: string | undefined): { alt: string; width: number | null } {
  const text = alt ?? "";
  const m = SIZE_MARK.exec(text);
  return m ? { alt: text.slice(0, m.index), width: Number(m[1]) } : { alt: text, width: null };
}

/**
 * The heading level each paragraph style of the file gives, by style id: a heading style by its
 * name or id (a localised id is its level's digit), "TOC Heading", a style's own outline level,
 * or what the style it is based on gives, however far back.
 */
export function headingStyles(stylesXml: string | null): Map<string, number> {
  interface Own {
    name: string;
    basedOn: string;
    outline?: number;
  }
  const own = new Map<string, Own>();
  for (const m of (stylesXml ?? "").matchAll(/<((?:[\w.-]+:)?)style\b([^>]*)>([\s\S]*?)<\/\1style>/g)) {
    if (attrOf(m[2], "type") !== "paragraph") continue;
    const id = attrOf(m[2], "styleId");
    if (!id) continue;
    const outline = valOf(m[3], "outlineLvl");
    own.set(id, { name: valOf(m[3], "name") ?? "", basedOn: valOf(m[3], "basedOn") ?? "", outline: outline === undefined ? undefined : whole(outline, 9) });
  }
  const named = (s: string) => {
    const h = /^heading\s*([1-6])$/i.exec(s.trim());
    if (h) return Number(h[1]);
    return /^toc\s*heading$/i.test(s.trim()) ? 1 : undefined;
  };
  const levels = new Map<string, number>();
  const resolve = (id: string, seen: Set<string>): number | undefined => {
    if (levels.has(id)) return levels.get(id);
    const s = own.get(id);
    // Word in some languages gives its heading styles their level's digit as id.
    let level = named(s?.name ?? "") ?? named(id) ?? (/^[1-6]$/.test(id) ? Number(id) : undefined);
    if (level === undefined && s?.outline !== undefined) level = s.outline < 6 ? s.outline + 1 : 0;
    if (level === undefined && s?.basedOn && !seen.has(s.basedOn)) level = resolve(s.basedOn, seen.add(id));
    if (level !== undefined && level > 0) levels.set(id, level);
    return level;
  };
  for (const id of own.keys()) resolve(id, new Set());
  return levels;
}

export const OUTLINE_STYLE = "VernacoOutlineLevel";

/** A paragraph given an outline level of its own (0 to 5) is a heading: it is given a style saying so. */
export function markOutlineLevels(documentXml: string): string {
  return documentXml.replace(/(<((?:[\w.-]+:)?)pPr\b[^>]*>)([\s\S]*?)(<\/\2pPr>)/g, (all, open: string, prefix: string, body: string, close: string) => {
    const level = valOf(body, "outlineLvl");
    if (level === undefined || !/^[0-5]$/.test(level)) return all;
    const style = `<${prefix}pStyle ${prefix}val="${OUTLINE_STYLE}${Number(level) + 1}"/>`;
    const rest = body.replace(/<(?:[\w.-]+:)?pStyle\b[^>]*\/>/, "");
    return open + style + rest + close;
  });
}
