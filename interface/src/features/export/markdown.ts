// Non-fiction as Markdown (a zip with its pictures when it has any) and as one web page.
import { base64Of } from "../../shared/base64";
import JSZip from "jszip";
import { escapeXml as esc } from "../../shared/escape";
import { outsideLink } from "./blocks";
import { openerHtml } from "./setApartHtml";
import { blocksHtml, bookCss, chapterHeadingHtml, leadPageHtml, matterPageHtml, type HtmlContext } from "./htmlBlocks";
import type { Block, Picture, Run } from "./blocks";
import type { ExportModel } from "./model";
import { DECIMAL_NUMBERING, listMarker } from "../../document/listNumbering";
import { cellColumns } from "../../document/page/table";

/** Markdown's special characters escaped so book text stays text. */
const mdEscape = (t: string) => t.replace(/([\\`*_{}[\]()#+\-.!|<>~])/g, "\\$1");

function mdRuns(runs: Run[]): string {
  return runs
    .map((r) => {
      if (r.text === "\n") return "  \n";
      if (r.note !== undefined) return `[^${r.note}]`;
      // As Markdown readers take TeX: between single dollars, no space inside them.
      if (r.formula) return r.text.trim() ? `$${r.text.trim().replace(/\$/g, "\\$")}$` : "";
      let t = r.code ? "`" + r.text.replace(/`/g, "'") + "`" : mdEscape(r.text);
      if (!t.trim()) return t;
      const lead = /^\s*/.exec(t)![0];
      const trail = /\s*$/.exec(t)![0];
      t = t.trim();
      if (r.bold && r.italic) t = `***${t}***`;
      else if (r.bold) t = `**${t}**`;
      else if (r.italic) t = `*${t}*`;
      if (r.strike) t = `~~${t}~~`;
      const link = r.link && !r.link.startsWith("#") ? outsideLink(r.link) : null;
      if (link) t = `[${t}](<${link.replace(/[<>]/g, "")}>)`;
      return lead + t + trail;
    })
    .join("");
}

class PictureNames {
  names = new Map<Picture, string>();
  name(p: Picture) {
    let n = this.names.get(p);
    if (!n) {
      n = `images/image-${this.names.size + 1}.${p.ext}`;
      this.names.set(p, n);
    }
    return n;
  }
}

function mdBlocks(blocks: Block[], pics: PictureNames, prefix = ""): string[] {
  const out: string[] = [];
  for (const b of blocks) {
    switch (b.kind) {
      case "paragraph":
        out.push(prefix + mdRuns(b.runs));
        break;
      case "heading":
        out.push(`${"#".repeat(Math.min(6, b.level))} ${b.number ? b.number + " " : ""}${mdRuns(b.runs)}`);
        break;
      case "sceneBreak":
        out.push("* * *");
        break;
      case "image":
        out.push(`![${mdEscape(b.caption || "Picture")}](${pics.name(b.picture)})` + (b.caption ? `\n\n*${b.number ? `Figure ${b.number}. ` : ""}${mdEscape(b.caption)}*` : ""));
        break;
      case "imageMissing":
        out.push(`*[Picture missing]${b.caption ? " " + mdEscape(b.caption) : ""}*`);
        break;
      case "notes":
        out.push(b.notes.map((n) => `[^${n.number}]: ${mdRuns(n.runs)}`).join("\n"));
        break;
      case "list":
        out.push(
          b.items
            .map((item, i) => {
              const n = b.numbering ?? DECIMAL_NUMBERING;
              // A capital letter and a full stop take two spaces, so "B. Smith" stays a name.
              const mark = b.ordered ? listMarker(b.start + i, n) + (n.format === "upperAlpha" && n.delimiter === "." ? " " : "") : "-";
              const [head, ...rest] = mdBlocks(item, pics);
              return `${mark} ${head ?? ""}` + rest.map((r) => "\n\n" + r.replace(/^/gm, "    ")).join("");
            })
            .join("\n"),
        );
        break;
      case "quote":
        out.push(mdBlocks(b.blocks, pics).join("\n\n").replace(/^/gm, "> "));
        break;
      case "callout":
        out.push([b.label ? `**${mdEscape(b.label)}**` : "", ...mdBlocks(b.blocks, pics)].filter(Boolean).join("\n\n").replace(/^/gm, "> "));
        break;
      case "code": {
        const fence = "`".repeat(Math.max(3, ...[...b.text.matchAll(/`+/g)].map((m) => m[0].length + 1)));
        out.push(`${fence}\n${b.text}\n${fence}`);
        break;
      }
      case "table": {
        // A pipe table has no spans: each cell stands in the first column it covers, and the
        // columns a cell spans across or down from above are left empty. Decimal cells keep their
        // padding as figure and punctuation spaces, and a column of them is set to the right.
        const at = cellColumns(b.rows, (c) => c.colspan, (c) => c.rowspan);
        const cols = Math.max(1, ...[...at].map(([c, col]) => col + c.colspan));
        const decimalCols = new Set<number>();
        for (const r of b.rows) for (const c of r) if (c.decimalPad !== undefined && !c.header) decimalCols.add(at.get(c)!);
        const rows = b.rows.map((r) => {
          const slots: string[] = Array.from({ length: cols }, () => "");
          for (const c of r) slots[at.get(c)!] = mdBlocks(c.blocks, pics).join(" ").replace(/\n/g, " ").replace(/\|/g, "\\|") + decimalSpaces(c.decimalPad);
          return "| " + slots.join(" | ") + " |";
        });
        if (rows.length) {
          rows.splice(1, 0, "|" + Array.from({ length: cols }, (_, i) => (decimalCols.has(i) ? " ---: |" : " --- |")).join(""));
        }
        out.push(rows.join("\n") + (b.caption ? `\n\n*${b.number ? `Table ${b.number}. ` : ""}${mdEscape(b.caption)}*` : ""));
        break;
      }
      case "equation":
        out.push(`$$\n${b.tex}\n$$`);
        break;
      case "rule":
      case "pageBreak":
        out.push("---");
        break;
      case "messages":
        // Markdown has no sides: each message is a line with its sender's name, a note in italics.
        out.push(b.messages.map((m) => (m.side === "note" ? `*${mdRuns(m.runs)}*` : `${m.sender ? `**${mdEscape(m.sender)}:** ` : m.side === "me" ? "**Me:** " : ""}${mdRuns(m.runs)}`)).join("  \n"));
        break;
      case "letter":
        out.push(b.lines.map((l) => mdRuns(l.runs)).join("  \n").replace(/^/gm, "> "));
        break;
      case "verse":
        out.push(
          [b.title ? `**${mdEscape(b.title)}**` : "", ...b.stanzas.map((st) => [st.name ? `*${mdEscape(st.name)}*` : "", ...st.lines.map((l) => "&#160;".repeat(l.inset * 2) + mdRuns(l.runs))].filter(Boolean).join("  \n")), b.author ? `— ${mdEscape(b.author)}` : ""]
            .filter(Boolean)
            .join("\n\n"),
        );
        break;
      default:
        break;
    }
  }
  return out;
}

/** The Markdown text, and the pictures it names. */
export function buildMarkdownText(model: ExportModel): { text: string; pictures: Map<Picture, string> } {
  const pics = new PictureNames();
  const parts: string[] = [`# ${mdEscape(model.title)}`];
  if (model.subtitle) parts.push(`*${mdEscape(model.subtitle)}*`);
  if (model.revaro) parts.push(mdEscape(model.revaro));
  for (const c of model.chapters) {
    parts.push(`# ${mdEscape(c.title)}`);
    parts.push(...mdBlocks(c.blocks, pics));
  }
  for (const p of model.back) {
    if (p.kind === "contents") continue;
    parts.push(`# ${mdEscape(p.title)}`, ...mdBlocks(p.blocks, pics));
  }
  return { text: parts.filter((p) => p.trim()).join("\n\n") + "\n", pictures: pics.names };
}

/** Markdown bytes: plain text, or a zip of the text and its pictures. */
export async function buildMarkdown(model: ExportModel): Promise<{ bytes: Uint8Array; zipped: boolean }> {
  const { text, pictures } = buildMarkdownText(model);
  if (!pictures.size) return { bytes: new TextEncoder().encode(text), zipped: false };
  const zip = new JSZip();
  zip.file("book.md", text);
  for (const [p, name] of pictures) zip.file(name, p.data);
  return { bytes: await zip.generateAsync({ type: "uint8array", compression: "DEFLATE" }), zipped: true };
}

/** Whether the Markdown export would carry pictures (and so be a zip). */
export const markdownHasPictures = (model: ExportModel) => buildMarkdownText(model).pictures.size > 0;

/** A decimal cell's padding (ems) as figure spaces (a digit wide) and punctuation spaces (a point wide). */
function decimalSpaces(pad: number | undefined): string {
  if (!pad) return "";
  const figures = Math.floor(pad / 0.5 + 0.01);
  const points = Math.round((pad - figures * 0.5) / 0.25);
  return "&#8199;".repeat(figures) + "&#8200;".repeat(points);
}

/** One HTML file: a contents list, the chapters, pictures inline, a printable style. */
export function buildWebPage(model: ExportModel): Uint8Array {
  const ctx: HtmlContext = {
    pictureSrc: (p) => (["png", "jpg", "gif", "webp"].includes(p.ext) ? `data:${p.mime};base64,${base64Of(p.data)}` : null),
    anchorHref: (id) => "#" + id,
    outsideHref: outsideLink,
    epub: false,
    look: model.look,
  };
  const contents = `<nav class="contents"><h2>Contents</h2><ol>${model.chapters
    .map((c) => `<li><a href="#${c.anchor}">${esc(c.title)}</a>${c.headings.length ? `<ol>${c.headings.map((h) => `<li><a href="#${esc(h.anchor)}">${esc(h.text)}</a></li>`).join("")}</ol>` : ""}</li>`)
    .join("")}</ol></nav>`;
  const front = model.front.filter((p) => p.kind !== "contents").map((p) => matterPageHtml(p, ctx));
  const chapters = model.chapters.map(
    (c) => c.leadPages.map((p) => leadPageHtml(p, ctx)).join("\n") + `<section class="chapter" id="${c.anchor}">${chapterHeadingHtml(c.look, c.title)}\n${openerHtml(c.opener)}${blocksHtml(c.blocks, { ...ctx, look: c.look })}</section>` + c.trailPages.map((p) => leadPageHtml(p, ctx)).join("\n"),
  );
  const back = model.back.map((p) => matterPageHtml(p, ctx));
  const html = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8"/>
<meta name="viewport" content="width=device-width, initial-scale=1"/>
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data:; style-src 'unsafe-inline'"/>
<title>${esc(model.title)}</title>
<style>${bookCss(model, true)} body { max-width: 42em; margin: 2em auto; padding: 0 1em; }</style>
</head>
<body>
<header><h1 class="book-title">${esc(model.title)}</h1>${model.subtitle ? `<p class="subtitle">${esc(model.subtitle)}</p>` : ""}${model.revaro ? `<p class="author">${esc(model.revaro)}</p>` : ""}</header>
${contents}
${[...front, ...chapters, ...back].join("\n")}
</body>
</html>
`;
  return new TextEncoder().encode(html);
}
