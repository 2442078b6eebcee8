// Blocks of the export model as (X)HTML markup, shared by the EPUB pages and the web page.
// Every text goes through escapeXml; links keep only book anchors and outside addresses.
import { cssColour, cssFontName, escapeXml } from "../../shared/escape";
import { headingNumberRuns, splitInitial, type Block, type Picture, type Run } from "./blocks";
import type { ExportModel, LeadPage, MatterPage } from "./model";
import type { EquationArt } from "../../document/equations/exportArt";
import { HEADING_STYLES } from "../../document/bookMatter";
import type { ChapterLook, Ornament } from "./themes";
import { artSvg, chapterArtOf } from "./chapterArt";
import { SET_APART_CSS, setApartHtml } from "./setApartHtml";
import { blockShapeCss } from "../../document/page/exportLook";
import { styleDeclarations } from "../../document/page/styles";
import { cssFontStack, pageFontOf } from "../../document/page/fonts";
import { columnGapEm } from "./columnRuns";
import { LIST_TYPE, PAREN_COUNTER_CSS, listStyleType } from "../../document/listNumbering";

export interface HtmlContext {
  /** Where a picture is found (its file in the EPUB, a data URL in the web page). */
  pictureSrc(p: Picture): string | null;
  /** The href of a book anchor ("#id" form in, a page-qualified link out), or null when unknown. */
  anchorHref(id: string): string | null;
  /** Outside links, checked. */
  outsideHref(href: string): string | null;
  /** EPUB pages mark notes with epub:type. */
  epub: boolean;
  /** The drop cap and scene-break ornament of the page's chapter. */
  look: ChapterLook;
}

const esc = escapeXml;

/** A formula as the typesetter wrote it: MathML in the e-book, the SVG in the web page. */
function equationHtml(tex: string, art: EquationArt | undefined, ctx: HtmlContext, display: boolean): string {
  const tag = display ? "div" : "span";
  if (!art) return display ? `<p class="equation"><code>${esc(tex)}</code></p>` : `<code class="equation">${esc(tex)}</code>`;
  if (ctx.epub) return `<${tag} class="equation">${display ? art.mathml.replace(/^<math(?![^>]*display=)/, '<math display="block"') : art.mathml}</${tag}>`;
  const style = `width:${art.widthEm.toFixed(3)}em;height:${art.heightEm.toFixed(3)}em;vertical-align:${(-art.depthEm).toFixed(3)}em`;
  const svg = art.svg.replace(/^<svg([^>]*)>/, (_, attrs: string) => `<svg${attrs.replace(/\s(width|height|style)="[^"]*"/g, "")} style="${style}">`);
  return `<${tag} class="equation">${svg}</${tag}>`;
}

function runHtml(r: Run, ctx: HtmlContext): string {
  if (r.text === "\n") return "<br/>";
  if (r.equation) return equationHtml(r.text, r.equation, ctx, false);
  if (r.note !== undefined) {
    const n = r.note;
    return `<sup><a ${ctx.epub ? 'epub:type="noteref" ' : ""}href="#note-${n}" id="noteref-${n}">${n}</a></sup>`;
  }
  let h = esc(r.text);
  if (r.code) h = `<code>${h}</code>`;
  if (r.bold) h = `<strong>${h}</strong>`;
  if (r.italic) h = `<em>${h}</em>`;
  if (r.underline) h = `<u>${h}</u>`;
  if (r.strike) h = `<s>${h}</s>`;
  if (r.superscript) h = `<sup>${h}</sup>`;
  else if (r.subscript) h = `<sub>${h}</sub>`;
  const styles: string[] = [];
  const colour = cssColour(r.color);
  if (colour) styles.push(`color:${colour}`);
  const hl = cssColour(r.highlight);
  if (hl) styles.push(`background-color:${hl}`);
  if (r.font && pageFontOf(r.font)) styles.push(`font-family:${cssFontStack(r.font)}`);
  else if (r.font && cssFontName(r.font)) styles.push(`font-family:'${cssFontName(r.font)}', serif`);
  if (typeof r.size === "number" && r.size >= 6 && r.size <= 96) styles.push(`font-size:${r.size}pt`);
  if (styles.length) h = `<span style="${esc(styles.join(";"))}">${h}</span>`;
  if (r.link) {
    const href = r.link.startsWith("#") ? ctx.anchorHref(r.link.slice(1)) : ctx.outsideHref(r.link);
    if (href) h = `<a href="${esc(href)}">${h}</a>`;
  }
  if (r.anchor) h = `<span id="${esc(r.anchor)}">${h}</span>`;
  return h;
}

export const runsHtml = (runs: Run[], ctx: HtmlContext) => runs.map((r) => runHtml(r, ctx)).join("");

function figureHtml(b: Extract<Block, { kind: "image" | "imageMissing" }>, ctx: HtmlContext): string {
  const id = b.anchor ? ` id="${esc(b.anchor)}"` : "";
  const caption = b.caption ? `<figcaption>${b.number ? `<span class="label">Figure ${esc(b.number)}.</span> ` : ""}${esc(b.caption)}</figcaption>` : "";
  const cls = b.fullPage ? "picture full-page" : `picture align-${b.kind === "image" ? b.align : "center"}`;
  // The web page holds a drawn figure's own SVG (built from escaped text only).
  if (b.svg && !ctx.epub) {
    const width = b.share ? ` style="width:${Math.round(b.share * 100)}%"` : "";
    return `<figure class="${cls} drawn"${id}><div class="figure-drawing"${width}>${b.svg}</div>${caption}</figure>`;
  }
  if (b.kind === "image") {
    const src = ctx.pictureSrc(b.picture);
    if (src) {
      // A share sizes the figure (the picture fills it); a flowing figure floats to its side.
      const width = b.share ? ` style="width:${Math.round(b.share * 100)}%"` : "";
      const flow = b.flow ? ` flow-${b.flow}` : "";
      return `<figure class="${cls}${flow}"${id}${width}><img src="${esc(src)}" alt="${esc(b.alt || b.caption || "Picture")}"/>${caption}</figure>`;
    }
  }
  return `<figure class="${cls} missing"${id}><p class="missing-picture">[Picture missing]</p>${caption}</figure>`;
}

/** The initial's own colour, face and nudge (a sunk one only), as style text. */
function initialCss(look: ChapterLook, accent: string | null | undefined): string {
  const css = [...(accent ? [`color:${accent}`] : []), ...(pageFontOf(look.dropCapFont) ? [`font-family:${cssFontStack(look.dropCapFont)}`] : [])];
  if (look.dropCapStyle === "drop" && look.dropCapNudge) css.push(`position:relative`, `top:${look.dropCapNudge}pt`);
  return css.join(";");
}

/** One block (and what it holds) as markup. */
export function blockHtml(b: Block, ctx: HtmlContext, first = false): string {
  switch (b.kind) {
    case "paragraph": {
      const initial = first && ctx.look.dropCap ? splitInitial(b.runs) : null;
      const cls = [b.indent && !initial ? "indent" : "no-indent", b.style ?? "", initial ? (ctx.look.dropCapStyle === "raised" ? "raised-cap" : "drop-cap") : ""].filter(Boolean).join(" ");
      const css = [...(b.align ? [`text-align:${b.align}`] : []), ...blockShapeCss(b.shape)];
      const align = css.length ? ` style="${esc(css.join(";"))}"` : "";
      const accent = cssColour(ctx.look.accent);
      const capCss = initial ? initialCss(ctx.look, accent) : "";
      const inner = initial ? `<span class="initial"${capCss ? ` style="${esc(capCss)}"` : ""}>${runsHtml(initial[0], ctx)}</span>${runsHtml(initial[1], ctx)}` : runsHtml(b.runs, ctx);
      return `<p class="${cls}"${align}>${inner || "&#160;"}</p>`;
    }
    case "heading": {
      const level = Math.min(6, Math.max(2, b.level + 1));
      const id = b.anchor ? ` id="${esc(b.anchor)}"` : "";
      const css = [...(b.align ? [`text-align:${b.align}`] : []), ...blockShapeCss(b.shape)];
      const style = css.length ? ` style="${esc(css.join(";"))}"` : "";
      return `<h${level}${id}${style}>${b.number ? `<span class="number">${runsHtml(headingNumberRuns(b, ""), ctx)}</span> ` : ""}${runsHtml(b.runs, ctx)}</h${level}>`;
    }
    case "sceneBreak":
      return ornamentHtml(ctx.look.ornament);
    case "image":
    case "imageMissing":
      return figureHtml(b, ctx);
    case "notes":
      return (
        `<section class="notes">` +
        b.notes.map((n) => `<aside${ctx.epub ? ' epub:type="footnote"' : ""} id="note-${n.number}"><p><a href="#noteref-${n.number}">${n.number}.</a> ${runsHtml(n.runs, ctx)}</p></aside>`).join("") +
        "</section>"
      );
    case "list": {
      const tag = b.ordered ? "ol" : "ul";
      const start = b.ordered && b.start !== 1 ? ` start="${Math.trunc(b.start)}"` : "";
      const n = b.ordered && b.numbering;
      const counts = n ? ` type="${LIST_TYPE[n.format]}"${n.delimiter === ")" ? ` style="list-style-type: ${listStyleType(n)}"` : ""}` : "";
      return `<${tag}${start}${counts}>${b.items.map((it) => `<li>${it.map((x) => blockHtml(x, ctx)).join("")}</li>`).join("")}</${tag}>`;
    }
    case "quote":
      return `<blockquote>${b.blocks.map((x) => blockHtml(x, ctx)).join("")}</blockquote>`;
    case "code":
      return `<pre><code>${esc(b.text)}</code></pre>`;
    case "callout": {
      const style = [`border-color:${cssColour(b.edge) ?? "#5b8def"}`, b.ground && cssColour(b.ground) ? `background-color:${b.ground}` : ""].filter(Boolean).join(";");
      const label = b.label ? `<p class="callout-title" style="color:${esc(cssColour(b.titleColor) ?? "#3a64b8")}">${esc(b.label)}</p>` : "";
      const place = [b.share ? `width:${Math.round(b.share * 100)}%` : "", b.flow ? "" : b.align === "center" ? "margin-left:auto;margin-right:auto" : b.align === "right" ? "margin-left:auto" : ""].filter(Boolean).join(";");
      return `<aside class="callout callout-${esc(b.callout)}${b.flow ? ` flow-${b.flow}` : ""}" style="${esc([style, place].filter(Boolean).join(";"))}">${label}${b.blocks.map((x) => blockHtml(x, ctx)).join("")}</aside>`;
    }
    case "table": {
      const id = b.anchor ? ` id="${esc(b.anchor)}"` : "";
      const caption = b.caption ? `<caption>${b.number ? `<span class="label">Table ${esc(b.number)}.</span> ` : ""}${esc(b.caption)}</caption>` : "";
      const cols = b.widths.length ? `<colgroup>${b.widths.map((w) => `<col style="width:${(w * 100).toFixed(1)}%"/>`).join("")}</colgroup>` : "";
      const rows = b.rows
        .map(
          (r) =>
            "<tr>" +
            r
              .map((c) => {
                const tag = c.header ? "th" : "td";
                const attrs = (c.colspan > 1 ? ` colspan="${c.colspan}"` : "") + (c.rowspan > 1 ? ` rowspan="${c.rowspan}"` : "");
                const styles = [c.shade && cssColour(c.shade) ? `background-color:${c.shade}` : "", c.decimalPad !== undefined ? `text-align:right;padding-right:${(0.4 + c.decimalPad).toFixed(2)}em` : ""].filter(Boolean).join(";");
                return `<${tag}${attrs}${styles ? ` style="${esc(styles)}"` : ""}>${c.blocks.map((x) => blockHtml(x, ctx)).join("")}</${tag}>`;
              })
              .join("") +
            "</tr>",
        )
        .join("");
      const tstyle = [b.share ? `width:${Math.round(b.share * 100)}%` : "", b.flow ? "" : b.align === "center" ? "margin-left:auto;margin-right:auto" : b.align === "right" ? "margin-left:auto" : ""].filter(Boolean).join(";");
      return `<table class="table-${esc(b.style ?? "standard")}${b.flow ? ` flow-${b.flow}` : ""}"${id}${tstyle ? ` style="${esc(tstyle)}"` : ""}>${caption}${cols}<tbody>${rows}</tbody></table>`;
    }
    case "equation":
      return equationHtml(b.tex, b.art, ctx, true);
    case "pageBreak":
      return `<div class="page-break"></div>`;
    case "rule":
      return "<hr/>";
    case "columnsStart":
      return `<div class="columns columns-${b.count === 3 ? 3 : 2}${b.rule ? " ruled" : ""}${b.balance === false ? " filled" : ""}">`;
    case "columnBreak":
      return `<div class="column-break"></div>`;
    case "columnsEnd":
      return "</div>";
    case "messages":
    case "letter":
    case "verse":
      return setApartHtml(b, (runs) => runsHtml(runs, ctx), (p) => ctx.pictureSrc(p));
  }
}

/** A run of blocks; an unclosed columns group is closed at the end so the markup stays whole. */
export function blocksHtml(blocks: Block[], ctx: HtmlContext): string {
  let open = 0;
  let sawText = false;
  const parts = blocks.map((b) => {
    if (b.kind === "columnsStart") {
      if (open) return "";
      open++;
    } else if (b.kind === "columnsEnd") {
      if (!open) return "";
      open--;
    }
    const first = !sawText && b.kind === "paragraph";
    if (b.kind === "paragraph" || b.kind === "sceneBreak") sawText = true;
    return blockHtml(b, ctx, first);
  });
  return parts.join("\n") + "</div>".repeat(open);
}

export function chapterHeadingHtml(look: ChapterLook, title: string): string {
  const accent = cssColour(look.accent);
  const art = chapterArtOf(look.art);
  const picture = art ? `<div class="chapter-art">${artSvg(art, look.accent, { width: "12em", height: "6em" })}</div>\n` : "";
  return `${picture}<h1 class="chapter-title heading-${look.headingStyle}"${accent ? ` style="color:${esc(accent)}"` : ""}>${esc(title)}</h1>`;
}

/** A scene break: the ornament's shapes as inline SVG (its text as the label), else its text. */
export function ornamentHtml(o: Ornament): string {
  if (!o.text && !o.paths) return `<p class="scene-break space" role="separator">&#160;</p>`;
  if (o.paths?.length)
    return `<p class="scene-break ornament" role="separator"><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 24" width="6em" height="1.2em" role="img" aria-label="${esc(o.text || o.label)}">${o.paths.map((d) => `<path d="${esc(d)}" fill="currentColor"/>`).join("")}</svg></p>`;
  return `<p class="scene-break">${esc(o.text)}</p>`;
}

/** Front and back matter and part pages are not chapters: they never open with a drop cap. */
const withoutDropCap = (ctx: HtmlContext): HtmlContext => (ctx.look.dropCap ? { ...ctx, look: { ...ctx.look, dropCap: false } } : ctx);

export function matterPageHtml(page: MatterPage, chapterCtx: HtmlContext): string {
  const ctx = withoutDropCap(chapterCtx);
  const cls = `matter matter-${esc(page.kind)}${page.centered ? " centered" : ""}`;
  const pic = page.picture ? ctx.pictureSrc(page.picture) : null;
  const title = page.showTitle && page.title ? (page.kind === "titlePage" ? `<h1 class="book-title">${esc(page.title)}</h1>` : `<h1>${esc(page.title)}</h1>`) : "";
  const picture = pic ? `<div class="matter-picture"><img src="${esc(pic)}" alt="${esc(page.title)}"/></div>` : "";
  return `<section class="${cls}">${title}${picture}${blocksHtml(page.blocks, ctx)}</section>`;
}

export function leadPageHtml(page: LeadPage, chapterCtx: HtmlContext): string {
  const ctx = withoutDropCap(chapterCtx);
  if (page.kind === "part") {
    const contents = page.contents.length ? `<ul class="part-contents">${page.contents.map((t) => `<li>${esc(t)}</li>`).join("")}</ul>` : "";
    const epigraph = page.epigraph.trim() ? `<blockquote class="part-epigraph"><p>${esc(page.epigraph)}</p>${page.epigraphSource.trim() ? `<p class="source">— ${esc(page.epigraphSource)}</p>` : ""}</blockquote>` : "";
    return `<section class="part-page"><h1 class="part-heading">${esc(page.heading)}</h1>${page.title.trim() ? `<p class="part-title">${esc(page.title)}</p>` : ""}${epigraph}${contents}</section>`;
  }
  const x = page.insert;
  const src = page.picture ? ctx.pictureSrc(page.picture) : null;
  const heading = x.heading.trim() ? `<p class="insert-heading" style="font-size:${x.headingSize}pt">${esc(x.heading)}</p>` : "";
  const border = x.borderPt > 0 ? ` style="border:${x.borderPt}pt solid ${esc(cssColour(x.borderColor) ?? "#222222")}"` : "";
  const img = src ? `<img src="${esc(src)}" alt="${esc(x.caption || x.label || "Picture")}"${border}/>` : `<p class="missing-picture">[Picture missing]</p>`;
  return `<section class="picture-page fit-${esc(x.fit)} align-${esc(x.hAlign)}">${heading}<figure>${img}${x.caption.trim() ? `<figcaption>${esc(x.caption)}</figcaption>` : ""}</figure></section>`;
}

/** The book's own chapter-title style, over the heading style's look. */
function ownTitleCss(model: ExportModel): string {
  const t = model.styles?.title;
  if (!t) return "";
  const decl = styleDeclarations({ ...t, font: undefined });
  if (t.font && pageFontOf(t.font)) decl.push(`font-family: ${cssFontStack(t.font)}`);
  return decl.length ? `h1.chapter-title { ${decl.join("; ")} }` : "";
}

/** The style sheet of EPUB pages and the web page. */
export function bookCss(model: ExportModel, print: boolean): string {
  const headings = HEADING_STYLES.map(
    (h) =>
      `h1.heading-${h.id} { text-align: ${h.align}; font-size: ${(h.size / 12).toFixed(2)}em; font-weight: ${h.bold ? "bold" : "normal"};${h.caps ? " text-transform: uppercase;" : ""} letter-spacing: ${h.tracking}pt; margin: ${Math.round(h.before / 2)}pt 0 ${h.after}pt 0;${h.rule === "full" ? " border-bottom: 1px solid #333; padding-bottom: 6pt;" : ""} }` +
      (h.rule === "short" ? `\nh1.heading-${h.id}::after { content: ''; display: block; width: 3em; margin: 0.6em auto 0; border-bottom: 1px solid #333; }` : ""),
  ).join("\n");
  const own = model.userFont ? cssFontName(model.userFont.label) : "";
  // A delivered face is declared under its label (the EPUB carries its files).
  const delivered = !own && model.deliveredFonts.some((f) => f.id === model.style.fontId);
  const family = own ? `'${own}', 'Times New Roman', Times, serif` : delivered ? cssFontStack(model.style.fontId) : model.style.fontId === "helvetica" ? "Arial, Helvetica, sans-serif" : model.style.fontId === "courier" ? "'Courier New', Courier, monospace" : "'Times New Roman', Times, serif";
  return `body { font-family: ${family}; line-height: ${model.style.lineSpacing}; margin: 0 5%; }
p { margin: 0; text-align: ${model.nonFiction ? "left" : "justify"}; }
p.indent { text-indent: ${model.nonFiction ? "0" : "1.5em"}; }
${model.nonFiction ? "p { margin-bottom: 0.6em; }" : ""}
p.drop-cap span.initial { float: left; font-size: 3.3em; line-height: 0.8; margin: 0.06em 0.08em 0 0; }
p.raised-cap span.initial { font-size: 2.4em; line-height: 1; }
p.verse { text-align: left; margin-left: 2em; }
p.letter { text-align: left; margin-left: 1em; }
p.scene-break { text-align: center; margin: 1em 0; text-indent: 0; }
p.scene-break svg { vertical-align: middle; }
div.chapter-art { text-align: center; margin: 1.5em 0 0.5em; }
div.chapter-art svg { max-width: 60%; height: auto; }
${headings}
${ownTitleCss(model)}
h1.book-title { font-size: 2em; margin-top: 25%; }
section.centered, section.part-page, section.picture-page { text-align: center; }
section.centered p, section.part-page p { text-align: center; text-indent: 0; }
section.matter h1, section.part-page h1 { text-align: center; }
section.notes { margin-top: 2em; border-top: 1px solid #999; font-size: 0.85em; }
aside.callout { border-left: 4px solid; padding: 0.5em 0.8em; margin: 1em 0; }
aside.callout-textbox { border: 1px solid; }
aside.callout-pullquote { border-left: none; border-top: 2px solid; border-bottom: 2px solid; font-size: 1.2em; text-align: center; }
p.callout-title { font-weight: bold; }
figure { margin: 1em 0; text-align: center; }
figure img, section img { max-width: 100%; height: auto; }
figure.align-left { text-align: left; } figure.align-right { text-align: right; }
figcaption, caption { font-size: 0.9em; font-style: italic; margin-top: 0.3em; }
table { border-collapse: collapse; width: 100%; margin: 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.4em; vertical-align: top; }
th { text-align: left; }
table.table-standard { border-top: 1.5px solid #333; border-bottom: 1.5px solid #333; }
table.table-standard th, table.table-standard td { border: none; border-bottom: 0.5px solid #999; }
table.table-grid th, table.table-grid td { border: 1px solid #55606e; }
table.table-minimal { border-bottom: 1px solid #333; }
table.table-minimal th, table.table-minimal td { border: none; }
table.table-minimal th { border-bottom: 1px solid #333; }
table.table-shaded th, table.table-shaded td { border: none; border-bottom: 0.5px solid #bbb; }
figure.flow-left, table.flow-left, aside.flow-left { float: left; margin: 0.2em 1em 0.6em 0; }
figure.flow-right, table.flow-right, aside.flow-right { float: right; margin: 0.2em 0 0.6em 1em; }
figure[style] img { width: 100%; }
figure.align-center[style] { margin-left: auto; margin-right: auto; } figure.align-right[style] { margin-left: auto; margin-right: 0; }
pre { white-space: pre-wrap; font-family: 'Courier New', monospace; font-size: 0.9em; }
div.columns-2 { column-count: 2; column-gap: ${columnGapEm(2)}em; } div.columns-3 { column-count: 3; column-gap: ${columnGapEm(3)}em; }
div.columns.ruled { column-rule: 0.5pt solid #888888; }
div.column-break { break-after: column; }
div.columns.filled { column-fill: auto; }
div.page-break { page-break-after: always; break-after: page; }
nav ol { list-style: none; }
${PAREN_COUNTER_CSS}
${SET_APART_CSS}${print ? "@media print { section.chapter, section.matter, section.part-page { page-break-before: always; break-before: page; } }" : ""}
`;
}
