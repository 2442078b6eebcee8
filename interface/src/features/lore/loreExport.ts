// The lore exported as a wiki (a zip with index.html and a page per entry), a Word document or a
// small PDF book. `loreSections` and `loreWiki` are pure; the packers load their libraries on use.
import { anyText } from "../../shared/proseText";
import { CATEGORY_LABELS, LORE_CATEGORIES, entriesOf, type LoreCategory, type LoreEntry, type LoreSection } from "./loreModel";
import { eventYear, findCalendar, formatYear, placeEvents, timelineOf, type TimelineDoc } from "./timeline";

export type HistoryOrder = "listed" | "oldest" | "worlds";
export const HISTORY_ORDERS: readonly HistoryOrder[] = ["listed", "oldest", "worlds"];

export interface ExportPart {
  title: string;
  entries: LoreEntry[];
}

/** The lore's parts in hub order (custom sections as parts of their own), empty parts left out. */
export function loreSections(entries: readonly LoreEntry[], hub: readonly string[], sections: readonly LoreSection[], doc: TimelineDoc, historyOrder: HistoryOrder): ExportPart[] {
  const parts: ExportPart[] = [];
  for (const id of hub) {
    if (LORE_CATEGORIES.includes(id as LoreCategory)) {
      const cat = id as LoreCategory;
      let list = entriesOf(entries, cat, cat === "custom" ? { section: null } : {});
      if (cat === "history" && historyOrder !== "listed") {
        const byYear = (a: LoreEntry, b: LoreEntry) => (eventYear(a) ?? Infinity) - (eventYear(b) ?? Infinity);
        list =
          historyOrder === "oldest"
            ? [...list].sort(byYear)
            : doc.timelines.flatMap((t) => {
                const { placed, undated } = placeEvents(doc, list, t.id);
                return [...placed.map((p) => p.entry), ...undated];
              });
      }
      if (list.length) parts.push({ title: CATEGORY_LABELS[cat], entries: list });
    } else {
      const s = sections.find((x) => x.id === id);
      const list = s ? entriesOf(entries, "custom", { section: s.id }) : [];
      if (s && list.length) parts.push({ title: s.name || "Section", entries: list });
    }
  }
  return parts;
}

/** The facts of an entry worth printing, as [label, value]. */
export function entryFacts(e: LoreEntry, doc: TimelineDoc): [string, string][] {
  const out: [string, string][] = [];
  if (e.category === "history") {
    const y = eventYear(e);
    const cal = findCalendar(doc, e.calendarId) ?? doc.timelines.find((t) => t.id === timelineOf(doc, e))?.calendars[0] ?? null;
    if (e.displayDate) out.push(["Date", e.displayDate]);
    else if (y !== null && cal) out.push(["Date", formatYear(cal, y)]);
    if (doc.timelines.length > 1) out.push(["Timeline", doc.timelines.find((t) => t.id === timelineOf(doc, e))?.name ?? ""]);
    if (e.claimedAccount) out.push(["What the chronicles say", e.claimedAccount]);
    if (e.actualAccount) out.push(["What really happened", e.actualAccount]);
  }
  if (e.aliases?.length) out.push(["Also known as", e.aliases.join(", ")]);
  for (const f of [...e.fields, ...(e.facts ?? [])]) if (f.value.trim()) out.push([f.label, f.value]);
  return out;
}

/** An entry's prose: its body, then its notes. */
export function entryText(e: LoreEntry): string[] {
  const body = anyText(e.body);
  return [...(body ? body.split("\n") : []), ...(e.notes.trim() ? e.notes.split("\n") : [])].filter((l) => l.trim());
}

const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
/** A page's file name inside the wiki: from the entry's id, never its title. */
export const wikiPage = (e: LoreEntry) => `entries/${e.id.replace(/[^A-Za-z0-9-]/g, "")}.html`;

const STYLE = "body{font-family:Georgia,serif;max-width:46em;margin:2em auto;padding:0 1em;line-height:1.5}dt{font-weight:bold}dd{margin:0 0 .6em 1em}a{color:#2a5db0}.muted{color:#666}h2{border-bottom:1px solid #ddd}";

const html = (title: string, body: string, up = "") =>
  `<!doctype html>\n<html lang="en"><head><meta charset="utf-8"><title>${esc(title)}</title><link rel="stylesheet" href="${up}style.css"></head><body>${body}</body></html>\n`;

/** The wiki's files, by path. */
export function loreWiki(title: string, parts: readonly ExportPart[], doc: TimelineDoc): Map<string, string> {
  const files = new Map<string, string>();
  files.set("style.css", STYLE);
  files.set(
    "index.html",
    html(
      title,
      `<h1>${esc(title)}</h1>` +
        parts.map((p) => `<h2>${esc(p.title)}</h2><ul>${p.entries.map((e) => `<li><a href="${wikiPage(e)}">${esc(e.title || "Untitled")}</a></li>`).join("")}</ul>`).join(""),
    ),
  );
  for (const p of parts) {
    for (const e of p.entries) {
      const facts = entryFacts(e, doc);
      const body = [
        `<p><a href="../index.html">← ${esc(title)}</a> · <span class="muted">${esc(p.title)}</span></p>`,
        `<h1>${esc(e.title || "Untitled")}</h1>`,
        facts.length ? `<dl>${facts.map(([k, v]) => `<dt>${esc(k)}</dt><dd>${esc(v)}</dd>`).join("")}</dl>` : "",
        entryText(e).map((l) => `<p>${esc(l)}</p>`).join(""),
      ].join("\n");
      files.set(wikiPage(e), html(e.title || "Untitled", body, "../"));
    }
  }
  return files;
}

export async function zipWiki(files: Map<string, string>): Promise<Uint8Array> {
  const { default: JSZip } = await import("jszip");
  const zip = new JSZip();
  for (const [path, text] of files) zip.file(path, text);
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}

/** A Word document: a contents list, and each entry's title as a Heading 1. */
export async function loreDocx(title: string, parts: readonly ExportPart[], doc: TimelineDoc): Promise<Uint8Array> {
  const d = await import("docx");
  const children: InstanceType<typeof d.Paragraph>[] = [
    new d.Paragraph({ text: title, heading: d.HeadingLevel.TITLE }),
    new d.Paragraph({ text: "Contents", heading: d.HeadingLevel.HEADING_2 }),
  ];
  for (const p of parts) for (const e of p.entries) children.push(new d.Paragraph({ text: `${e.title || "Untitled"} (${p.title})`, bullet: { level: 0 } }));
  for (const p of parts) {
    for (const e of p.entries) {
      children.push(new d.Paragraph({ text: e.title || "Untitled", heading: d.HeadingLevel.HEADING_1, pageBreakBefore: true }));
      for (const [k, v] of entryFacts(e, doc)) children.push(new d.Paragraph({ children: [new d.TextRun({ text: `${k}: `, bold: true }), new d.TextRun(v)] }));
      for (const l of entryText(e)) children.push(new d.Paragraph(l));
    }
  }
  const file = new d.Document({ sections: [{ children }] });
  return new Uint8Array(await (await d.Packer.toBlob(file)).arrayBuffer());
}

/** A small PDF book: a cover, a contents page with page numbers, and a page (or more) per entry. */
export async function lorePdf(title: string, parts: readonly ExportPart[], doc: TimelineDoc): Promise<Uint8Array> {
  const { PDFDocument, StandardFonts, rgb } = await import("pdf-lib");
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.TimesRoman);
  const bold = await pdf.embedFont(StandardFonts.TimesRomanBold);
  const W = 420, H = 595, M = 48;
  // The standard fonts know only Latin-1: other characters print as "?".
  const safe = (s: string) => s.replace(/[’‘]/g, "'").replace(/[“”]/g, '"').replace(/[–—]/g, "-").replace(/…/g, "...").replace(/[^\x20-\x7e\xa0-\xff]/g, "?");
  const wrap = (s: string, f: typeof font, size: number, width: number) => {
    const lines: string[] = [];
    let line = "";
    for (const w of safe(s).split(/\s+/)) {
      const next = line ? `${line} ${w}` : w;
      if (f.widthOfTextAtSize(next, size) > width && line) {
        lines.push(line);
        line = w;
      } else line = next;
    }
    if (line) lines.push(line);
    return lines;
  };
  const cover = pdf.addPage([W, H]);
  cover.drawText(safe(title), { x: M, y: H / 2, size: 28, font: bold, color: rgb(0.15, 0.15, 0.2) });
  const entries = parts.flatMap((p) => p.entries);
  const contentsPages = Math.max(1, Math.ceil(entries.length / 30));
  const contents = Array.from({ length: contentsPages }, () => pdf.addPage([W, H]));
  const starts: number[] = [];
  for (const e of entries) {
    let page = pdf.addPage([W, H]);
    starts.push(pdf.getPageCount());
    let y = H - M - 20;
    const put = (s: string, f: typeof font, size: number) => {
      for (const l of wrap(s, f, size, W - 2 * M)) {
        if (y < M) {
          page = pdf.addPage([W, H]);
          y = H - M;
        }
        page.drawText(l, { x: M, y, size, font: f });
        y -= size * 1.4;
      }
    };
    put(e.title || "Untitled", bold, 18);
    y -= 6;
    for (const [k, v] of entryFacts(e, doc)) put(`${k}: ${v}`, font, 11);
    y -= 6;
    for (const l of entryText(e)) put(l, font, 11);
  }
  entries.forEach((e, i) => {
    const page = contents[Math.floor(i / 30)];
    const y = H - M - (i % 30) * 16 - (i < 30 ? 30 : 0);
    if (i === 0) page.drawText("Contents", { x: M, y: H - M, size: 18, font: bold });
    const name = safe(e.title || "Untitled");
    page.drawText(name.length > 50 ? name.slice(0, 49) + "..." : name, { x: M, y, size: 11, font });
    const n = String(starts[i]);
    page.drawText(n, { x: W - M - font.widthOfTextAtSize(n, 11), y, size: 11, font });
  });
  return pdf.save();
}
