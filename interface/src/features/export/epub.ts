// EPUB 3 e-books in the shared container: one XHTML file per page, a navigation document and
// an NCX for older readers.
import { escapeXml as esc } from "../../shared/escape";
import { epubModified, epubPage } from "../../shared/epubPage";
import { epubPackage, navPage, PACKAGE_DOCUMENT, type NavEntry } from "../../shared/epubPackage";
import { newUuid } from "../../shared/ids";
import { bookFontFiles, openerHtml } from "./setApartHtml";
import { faceUseOf } from "./faceUse";
import { bookCss, blocksHtml, chapterHeadingHtml, leadPageHtml, matterPageHtml, type HtmlContext } from "./htmlBlocks";
import type { Block, Picture } from "./blocks";
import type { Chapter, ExportModel, LeadPage, MatterPage } from "./model";
import { outsideLink } from "./blocks";

const CORE_PICTURES: Record<string, string> = { png: "image/png", jpg: "image/jpeg", gif: "image/gif" };

interface PageFile {
  id: string;
  file: string;
  title: string;
  /** Listed in the navigation. */
  listed: boolean;
  level: number;
  body: () => string;
  epubType?: string;
  children?: { text: string; anchor: string; level: number }[];
}

const two = (n: number) => String(n).padStart(2, "0");
const three = (n: number) => String(n).padStart(3, "0");
/** A page id from the matter document reduced to a safe file-name piece. */
const safePiece = (s: string) => s.replace(/[^A-Za-z0-9_-]/g, "").slice(0, 40) || "page";


const xhtml = (title: string, body: string, bodyType?: string) => epubPage({ title, body, bodyType, stylesheet: "styles.css", epubTypes: true, lines: true });

/** Every anchor a block list defines, for rewriting links to the page that holds them. */
function collectAnchors(blocks: Block[], out: Set<string>) {
  for (const b of blocks) {
    if ((b.kind === "heading" || b.kind === "image" || b.kind === "imageMissing" || b.kind === "table") && b.anchor) out.add(b.anchor);
    if (b.kind === "paragraph" || b.kind === "heading") for (const r of b.runs) if (r.anchor) out.add(r.anchor);
    if (b.kind === "quote" || b.kind === "callout") collectAnchors(b.blocks, out);
    if (b.kind === "list") for (const it of b.items) collectAnchors(it, out);
    if (b.kind === "table") for (const row of b.rows) for (const c of row) collectAnchors(c.blocks, out);
  }
}

export interface EpubOptions {
  now?: Date;
  uuid?: string;
}

/** The EPUB file of an export model. */
export async function buildEpub(model: ExportModel, options: EpubOptions = {}): Promise<Uint8Array> {
  const book = epubPackage();
  const add = book.add;

  // Pictures: one file per distinct picture object, numbered in order of first use.
  const pictureFiles = new Map<Picture, string>();
  const pictureSrc = (p: Picture) => {
    if (!CORE_PICTURES[p.ext]) return null;
    let f = pictureFiles.get(p);
    if (!f) {
      f = `images/image-${pictureFiles.size + 1}.${p.ext}`;
      pictureFiles.set(p, f);
    }
    return f;
  };

  const pages: PageFile[] = [];
  const anchorPage = new Map<string, string>();
  const ctxFor = (file: string, look = model.look): HtmlContext => ({
    pictureSrc,
    anchorHref: (id) => {
      const page = anchorPage.get(id);
      if (!page) return null;
      return page === file ? "#" + id : `${page}#${id}`;
    },
    outsideHref: outsideLink,
    epub: true,
    look,
  });

  const matterFile = (side: "front" | "back", i: number, p: MatterPage) => `${side}-${two(i + 1)}-${safePiece(p.id)}.xhtml`;
  const addMatter = (side: "front" | "back", list: MatterPage[]) =>
    list.forEach((p, i) => {
      const file = matterFile(side, i, p);
      const anchors = new Set<string>();
      collectAnchors(p.blocks, anchors);
      for (const a of anchors) anchorPage.set(a, file);
      pages.push({
        id: `${side}-${two(i + 1)}`,
        file,
        title: p.title || "Untitled",
        listed: p.kind !== "contents",
        level: 1,
        epubType: p.kind === "contents" ? "frontmatter" : side === "front" ? "frontmatter" : "backmatter",
        body: () => (p.kind === "contents" ? contentsHtml(pages) : matterPageHtml(p, ctxFor(file))),
      });
    });

  addMatter("front", model.front);
  let firstChapterFile = "";
  for (const c of model.chapters) {
    const n = three(c.index);
    const lead = (list: LeadPage[], kind: "lead" | "trail") =>
      list.forEach((p, i) => {
        const file = `${kind}-${n}-${i + 1}.xhtml`;
        pages.push({
          id: `${kind}-${n}-${i + 1}`,
          file,
          title: p.kind === "part" ? [p.heading, p.title].filter((t) => t.trim()).join(": ") : p.insert.label || p.insert.caption || "Picture",
          listed: p.kind === "part",
          level: 1,
          body: () => leadPageHtml(p, ctxFor(file)),
        });
      });
    lead(c.leadPages, "lead");
    const file = `chapter-${n}.xhtml`;
    if (!firstChapterFile) firstChapterFile = file;
    const anchors = new Set<string>([c.anchor]);
    collectAnchors(c.blocks, anchors);
    for (const a of anchors) anchorPage.set(a, file);
    pages.push({
      id: `chapter-${n}`,
      file,
      title: c.title,
      listed: true,
      level: 1,
      epubType: "bodymatter chapter",
      children: c.headings.map((h) => ({ text: h.text, anchor: h.anchor, level: h.level })),
      body: () => chapterHtml(c, ctxFor(file, c.look)),
    });
    lead(c.trailPages, "trail");
  }
  addMatter("back", model.back);
  // A book with nothing in it still needs one page to be a valid e-book.
  if (!pages.length) {
    pages.push({ id: "front-01", file: "front-01-titlePage.xhtml", title: model.title || "Untitled", listed: true, level: 1, body: () => `<section class="matter centered"><h1 class="book-title">${esc(model.title || "Untitled")}</h1></section>` });
  }

  // Pages that draw an ornament hold inline SVG, which the package must declare.
  const withSvg = new Set<string>();
  const withMath = new Set<string>();
  let markup = "";
  for (const p of pages) {
    const body = p.body();
    markup += esc(p.title) + body;
    if (body.includes("<svg")) withSvg.add(p.id);
    if (body.includes("<math")) withMath.add(p.id);
    add(`OEBPS/${p.file}`, xhtml(p.title, body, p.epubType));
  }

  const cover = model.cover && CORE_PICTURES[model.cover.ext] ? model.cover : null;
  const coverFile = cover ? `images/cover.${cover.ext === "png" ? "png" : "jpg"}` : "";
  if (cover) {
    add(`OEBPS/${coverFile}`, cover.data);
    add("OEBPS/cover.xhtml", xhtml("Cover", `<section epub:type="cover" class="cover"><img src="${coverFile}" alt="${esc(model.title)}"/></section>`));
  }
  for (const [p, f] of pictureFiles) add(`OEBPS/${f}`, p.data);

  const uuid = options.uuid ?? newUuid();
  const now = options.now ?? new Date();
  add("OEBPS/nav.xhtml", navXhtml(model, pages, cover ? "cover.xhtml" : "", firstChapterFile));
  add("OEBPS/toc.ncx", tocNcx(model, pages, uuid));
  // The faces the book uses travel with it: the user's own, and the delivered ones.
  const fontItems: string[] = [];
  const sheet = bookCss(model, false) + "section.cover { text-align: center; } section.cover img { max-height: 100%; }\n";
  const fonts = bookFontFiles(model, faceUseOf(markup, sheet));
  for (const f of fonts.files) {
    add(`OEBPS/${f.name}`, f.data);
    fontItems.push(`<item id="font-${fontItems.length + 1}" href="${f.name}" media-type="${f.mime}"/>`);
  }
  add("OEBPS/styles.css", fonts.css + sheet);

  const items: string[] = [
    `<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>`,
    `<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>`,
    `<item id="css" href="styles.css" media-type="text/css"/>`,
  ];
  if (cover) {
    items.push(`<item id="cover-image" href="${coverFile}" media-type="${CORE_PICTURES[cover.ext]}" properties="cover-image"/>`);
    items.push(`<item id="cover" href="cover.xhtml" media-type="application/xhtml+xml"/>`);
  }
  for (const p of pages) {
    const props = [withSvg.has(p.id) ? "svg" : "", withMath.has(p.id) ? "mathml" : ""].filter(Boolean).join(" ");
    items.push(`<item id="${p.id}" href="${p.file}" media-type="application/xhtml+xml"${props ? ` properties="${props}"` : ""}/>`);
  }
  items.push(...fontItems);
  let i = 0;
  for (const [p, f] of pictureFiles) items.push(`<item id="image-${++i}" href="${f}" media-type="${CORE_PICTURES[p.ext]}"/>`);
  const spine = [...(cover ? [`<itemref idref="cover"/>`] : []), ...pages.map((p) => `<itemref idref="${p.id}"/>`)];

  add(
    PACKAGE_DOCUMENT,
    `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="bookid" xml:lang="en">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
<dc:identifier id="bookid">urn:uuid:${uuid}</dc:identifier>
<dc:title>${esc(model.title || "Untitled")}</dc:title>
${model.revaro ? `<dc:creator>${esc(model.revaro)}</dc:creator>\n` : ""}<dc:language>en</dc:language>
<meta property="dcterms:modified">${epubModified(now)}</meta>
${cover ? `<meta name="cover" content="cover-image"/>\n` : ""}</metadata>
<manifest>
${items.join("\n")}
</manifest>
<spine toc="ncx">
${spine.join("\n")}
</spine>
</package>
`,
  );
  return book.bytes();
}

function chapterHtml(c: Chapter, ctx: HtmlContext): string {
  return `<section class="chapter" id="${c.anchor}">\n${chapterHeadingHtml(c.look, c.title)}\n${openerHtml(c.opener)}${blocksHtml(c.blocks, ctx)}\n</section>`;
}

function contentsHtml(pages: PageFile[]): string {
  const entries = pages.filter((p) => p.listed && !p.file.startsWith("front-")).map((p) => `<li><a href="${p.file}">${esc(p.title)}</a></li>`);
  return `<section class="matter matter-contents"><h1>Contents</h1><ol class="contents">${entries.join("")}</ol></section>`;
}

/** Headings as nested entries under their chapter, by level. */
function headingEntries(items: { text: string; anchor: string; level: number }[], file: string): NavEntry[] {
  if (!items.length) return [];
  const base = Math.min(...items.map((x) => x.level));
  const entries: NavEntry[] = [];
  let i = 0;
  while (i < items.length) {
    const it = items[i++];
    const kids: typeof items = [];
    while (i < items.length && items[i].level > base) kids.push(items[i++]);
    entries.push({ text: it.text || "Untitled", href: `${file}#${it.anchor}`, children: headingEntries(kids, file) });
  }
  return entries;
}

function navXhtml(model: ExportModel, pages: PageFile[], coverFile: string, firstChapter: string): string {
  const landmarks = [
    ...(coverFile ? [{ type: "cover", href: coverFile, text: "Cover" }] : []),
    ...(firstChapter ? [{ type: "bodymatter", href: firstChapter, text: "Start of book" }] : []),
  ];
  const listed = pages.filter((p) => p.listed);
  const entries: NavEntry[] = listed.length
    ? listed.map((p) => ({ text: p.title, href: p.file, children: headingEntries(p.children ?? [], p.file) }))
    : [{ text: model.title || "Untitled", href: pages[0]?.file ?? "nav.xhtml" }];
  return navPage({ title: model.title || "Untitled", entries, landmarks, stylesheet: "styles.css" });
}

function tocNcx(model: ExportModel, pages: PageFile[], uuid: string): string {
  let order = 0;
  // playOrder follows reading order: a chapter before its headings.
  const point = (text: string, src: string, kids: () => string = () => "") => {
    const n = ++order;
    return `<navPoint id="np-${n}" playOrder="${n}"><navLabel><text>${esc(text || "Untitled")}</text></navLabel><content src="${esc(src)}"/>${kids()}</navPoint>`;
  };
  const points = pages
    .filter((p) => p.listed)
    .map((p) => point(p.title, p.file, () => (p.children ?? []).map((h) => point(h.text, `${p.file}#${h.anchor}`)).join("")));
  if (!points.length && pages[0]) points.push(point(model.title, pages[0].file));
  return `<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
<head><meta name="dtb:uid" content="urn:uuid:${uuid}"/><meta name="dtb:depth" content="2"/><meta name="dtb:totalPageCount" content="0"/><meta name="dtb:maxPageNumber" content="0"/></head>
<docTitle><text>${esc(model.title || "Untitled")}</text></docTitle>
<navMap>
${points.join("\n")}
</navMap>
</ncx>
`;
}
