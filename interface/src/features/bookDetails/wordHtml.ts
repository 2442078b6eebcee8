// A Word document as HTML, read through the same bounded reader as every zip from outside: each
// part is unpacked against a count of the bytes it really gives, its XML squeezed as it comes and a
// document type refused, and only the parts that passed are handed to Mammoth, packed again as they
// are (nothing left for it to inflate). Runs in the Word import worker, or in place where there are
// no workers; no library's own wording ever reaches the user.
import JSZip from "jszip";
import mammoth from "mammoth";
import { openZipWith, UnpackBudget } from "../../shared/zipLimits";
import { decodesAsPicture, PICTURE_MAX_BYTES } from "../../shared/importLimits";
import { PICTURE_PREFIX, WORD_REFUSALS } from "./wordImportTexts";
import { applyListStarts, headingStyles, joinDropCaps, markListStarts, markOutlineLevels, markPictureWidths, OUTLINE_STYLE, pictureWidth } from "./wordShapes";
import { ALL_NUMBERINGS, DECIMAL_NUMBERING, listClass, sameNumbering, type ListFormat, type ListNumbering } from "../../document/listNumbering";

export interface WordHtml {
  html: string;
  /** The pictures, by their place in this list (the `src` the HTML gives them). */
  pictures: Uint8Array[];
}

// Word: paragraphs in "Heading 1" break chapters, "Caption" paragraphs are captions.
// Word writes the built-in names in lower case in its styles; both spellings are mapped.
const STYLE_MAP = [
  "p[style-name='Heading 1'] => h1:fresh",
  "p[style-name='heading 1'] => h1:fresh",
  "p[style-name='Caption'] => p.caption:fresh",
  "p[style-name='caption'] => p.caption:fresh",
  // A Title paragraph is left out where it becomes the book's title.
  "p[style-name='Title'] => p.doc-title:fresh",
  "p[style-name='title'] => p.doc-title:fresh",
  "u => u",
];

const XML_PART = /\.(xml|rels)$/i;

const WORD_LIST_FORMATS: Record<string, ListFormat> = { decimal: "decimal", lowerLetter: "lowerAlpha", upperLetter: "upperAlpha", lowerRoman: "lowerRoman", upperRoman: "upperRoman" };


/**
 * Mammoth tells a paragraph's list level only by its paragraph style, so every level of
 * numbering.xml without one is given a style id of its own (no paragraph has it); returns the
 * numbering with those ids, and how each level's style counts (its numFmt and the mark after
 * the number in its lvlText).
 */
export function markListLevels(xml: string): { xml: string; byStyle: Map<string, ListNumbering> } {
  const byStyle = new Map<string, ListNumbering>();
  let n = 0;
  const out = xml.replace(/<((?:[\w.-]+:)?)lvl\b([^>]*[^>/])?>([\s\S]*?)<\/\1lvl>/g, (_whole, prefix: string, attrs: string | undefined, body: string) => {
    const val = (name: string) => new RegExp(`<(?:[\\w.-]+:)?${name}\\b[^>]*?\\bval\\s*=\\s*["']([^"']*)["']`).exec(body)?.[1];
    const numbering: ListNumbering = { format: WORD_LIST_FORMATS[val("numFmt") ?? ""] ?? "decimal", delimiter: (val("lvlText") ?? "").trim().endsWith(")") ? ")" : "." };
    let style = val("pStyle");
    let head = `<${prefix}lvl${attrs ?? ""}>`;
    if (!style) {
      style = `VernacoListLevel${++n}`;
      head += `<${prefix}pStyle ${prefix}val="${style}"/>`;
    }
    if (!byStyle.has(style)) byStyle.set(style, numbering);
    return `${head}${body}</${prefix}lvl>`;
  });
  return { xml: out, byStyle };
}

/** Style-map entries giving an ordered list of each numbering but "1." its class, at each level. */
const LIST_STYLE_MAP = ALL_NUMBERINGS.filter((c) => !sameNumbering(c, DECIMAL_NUMBERING)).flatMap((c) =>
  [1, 2, 3, 4, 5].map((level) => `p.${listClass(c)}:ordered-list(${level}) => ${"ul|ol > li > ".repeat(level - 1)}ol.${listClass(c)} > li:fresh`),
);

/** Whether a run property (`<w:i/>`, `<w:b w:val="0"/>`) is on, off or not set in this piece of XML. */
function flag(xml: string, name: "i" | "b"): boolean | undefined {
  const m = new RegExp(`<(?:[\\w.-]+:)?${name}(?:\\s[^>]*?)?/?>`).exec(xml);
  if (!m) return undefined;
  const val = /\bval\s*=\s*["']([^"']*)["']/.exec(m[0]);
  return !val || !/^(0|false|off)$/i.test(val[1]);
}

/** Word's own names for the character styles that mean italic and bold. */
const NAMED: Record<string, { italic?: boolean; bold?: boolean }> = {
  emphasis: { italic: true },
  "intense emphasis": { italic: true },
  "subtle emphasis": { italic: true },
  strong: { bold: true },
};

/**
 * Which character styles make their words italic or bold, by style id: what each sets itself, else
 * what the style it is based on gives, else what its name means.
 */
export function characterStyleLooks(stylesXml: string | null): Map<string, { italic: boolean; bold: boolean }> {
  interface Own {
    basedOn: string;
    name: string;
    italic?: boolean;
    bold?: boolean;
  }
  const own = new Map<string, Own>();
  const attr = (tag: string, name: string) => new RegExp(`\\b(?:[\\w.-]+:)?${name}\\s*=\\s*["']([^"']*)["']`).exec(tag)?.[1] ?? "";
  for (const m of (stylesXml ?? "").matchAll(/<(?:[\w.-]+:)?style\b([^>]*)>([\s\S]*?)<\/(?:[\w.-]+:)?style>/g)) {
    if (attr(m[1], "type") !== "character") continue;
    const id = attr(m[1], "styleId");
    if (!id) continue;
    const body = m[2];
    const rPr = /<(?:[\w.-]+:)?rPr\b[^>]*>([\s\S]*?)<\/(?:[\w.-]+:)?rPr>/.exec(body)?.[1] ?? "";
    const name = /<(?:[\w.-]+:)?name\b[^>]*>/.exec(body);
    const basedOn = /<(?:[\w.-]+:)?basedOn\b[^>]*>/.exec(body);
    own.set(id, { name: name ? attr(name[0], "val") : "", basedOn: basedOn ? attr(basedOn[0], "val") : "", italic: flag(rPr, "i"), bold: flag(rPr, "b") });
  }
  const looks = new Map<string, { italic: boolean; bold: boolean }>();
  const resolve = (id: string, seen: Set<string>): { italic: boolean; bold: boolean } => {
    const known = looks.get(id);
    if (known) return known;
    const s = own.get(id);
    const named = NAMED[(s?.name || id).toLowerCase()] ?? NAMED[id.toLowerCase()] ?? {};
    // A style based on itself, or a ring of them, stops where it started.
    const base = s?.basedOn && !seen.has(s.basedOn) ? resolve(s.basedOn, seen.add(id)) : { italic: false, bold: false };
    const look = { italic: s?.italic ?? (base.italic || !!named.italic), bold: s?.bold ?? (base.bold || !!named.bold) };
    looks.set(id, look);
    return look;
  };
  for (const id of own.keys()) resolve(id, new Set());
  return looks;
}

interface MammothElement {
  type?: string;
  children?: MammothElement[];
  styleId?: string | null;
  styleName?: string | null;
  numbering?: { isOrdered?: boolean; paragraphStyleId?: string } | null;
  isItalic?: boolean;
  isBold?: boolean;
}

/**
 * Mammoth's document with each run's italic and bold as its character style gives them too, and
 * each paragraph of a lettered or roman list (or one counting "1)") marked for its class.
 */
function withStyleLooks(looks: Map<string, { italic: boolean; bold: boolean }>, lists: Map<string, ListNumbering>, headings: Map<string, number>) {
  const walk = (el: MammothElement): MammothElement => {
    let out = el.children ? { ...el, children: el.children.map(walk) } : el;
    if (out.type === "paragraph" && out.styleId) {
      // A heading by what its style is, whatever the style is called.
      const level = out.styleId.startsWith(OUTLINE_STYLE) ? Number(out.styleId.slice(OUTLINE_STYLE.length)) : headings.get(out.styleId);
      if (level) out = { ...out, styleName: `heading ${level}` };
    }
    if (out.type === "paragraph" && out.numbering?.isOrdered && out.numbering.paragraphStyleId) {
      const counts = lists.get(out.numbering.paragraphStyleId);
      // The style id only: the style's name still says what the paragraph is (a heading, say).
      if (counts && !sameNumbering(counts, DECIMAL_NUMBERING)) return { ...out, styleId: listClass(counts) };
    }
    if (out.type !== "run" || !out.styleId) return out;
    const look = looks.get(out.styleId) ?? NAMED[(out.styleName ?? out.styleId).toLowerCase()];
    if (!look) return out;
    return { ...out, isItalic: !!out.isItalic || !!look.italic, isBold: !!out.isBold || !!look.bold };
  };
  return walk;
}

export async function wordHtml(bytes: Uint8Array): Promise<WordHtml> {
  const zip = await openZipWith(JSZip, bytes, WORD_REFUSALS);
  const budget = new UnpackBudget(WORD_REFUSALS);
  const checked = new JSZip();
  let styles: string | null = null;
  let numbering: string | null = null;
  let lists = new Map<string, ListNumbering>();
  let main: string | null = null;
  for (const f of Object.values(zip.files)) {
    if (f.dir) continue;
    if (XML_PART.test(f.name)) {
      let xml = await budget.xml(f);
      if (f.name === "word/styles.xml") styles = xml;
      if (f.name === "word/numbering.xml") {
        numbering = xml;
        ({ xml, byStyle: lists } = markListLevels(xml));
      }
      // The main document is written once the numbering is known.
      if (f.name === "word/document.xml") main = xml;
      else checked.file(f.name, xml);
    } else {
      // Any other part is only ever shown as a picture: one that isn't a picture the book can
      // keep is passed on empty (and left out with the others it can't show).
      const bytes = await budget.bytesUpTo(f, PICTURE_MAX_BYTES);
      checked.file(f.name, bytes && (await decodesAsPicture(bytes)) ? bytes : new Uint8Array(0));
    }
  }
  if (main !== null) checked.file("word/document.xml", markListStarts(markPictureWidths(markOutlineLevels(joinDropCaps(main))), numbering));
  const looks = characterStyleLooks(styles);
  const pictures: Uint8Array[] = [];
  try {
    const packed = await checked.generateAsync({ type: "arraybuffer", compression: "STORE" });
    // The browser build reads `arrayBuffer`, the one the unit tests run reads `buffer`.
    const input = { arrayBuffer: packed, buffer: new Uint8Array(packed) } as unknown as Parameters<typeof mammoth.convertToHtml>[0];
    const result = await mammoth.convertToHtml(input, {
      styleMap: [...STYLE_MAP, ...LIST_STYLE_MAP],
      convertImage: mammoth.images.imgElement(async (image) => {
        const src = PICTURE_PREFIX + pictures.length;
        pictures.push(new Uint8Array(await image.readAsArrayBuffer()));
        // Its size on the Word page comes with its description.
        const { alt, width } = pictureWidth((image as { altText?: string }).altText);
        return { src, alt, ...(width ? { "data-width": String(width) } : {}) };
      }),
      externalFileAccess: false,
      // An empty "Heading 1" still breaks a chapter.
      ignoreEmptyParagraphs: false,
      // Italic and bold given by a character style are the run's own.
      transformDocument: withStyleLooks(looks, lists, headingStyles(styles)),
    });
    return { html: applyListStarts(result.value), pictures };
  } catch {
    throw WORD_REFUSALS.unreadable;
  }
}
