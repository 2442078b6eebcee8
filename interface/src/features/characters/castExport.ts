// The cast as a wiki: a zip holding index.html and one page per character with its filled-in
// profile and its relationships; and the cast as the story bible's PDF book or Word document,
// each character one entry of it. Pure apart from the packers, which load their libraries on use.
import { PROFILE_SECTIONS, ROLE_LABELS, type Character } from "./characterModel";
import type { ExportPart } from "../lore/loreExport";
import { defaultTimelineDoc } from "../lore/timeline";
import type { LoreEntry } from "../lore/loreModel";
import { anyText } from "../../shared/proseText";
import { relationshipWords, visibleRelationships, type RelationshipsDoc } from "./relationships";

const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

/** A page's file name inside the wiki: from the character's id, never its name. */
export const pageFile = (c: Character) => `characters/${c.id.replace(/[^A-Za-z0-9-]/g, "")}.html`;

const page = (title: string, body: string, up = "") =>
  `<!doctype html>\n<html lang="en"><head><meta charset="utf-8"><title>${esc(title)}</title><link rel="stylesheet" href="${up}style.css"></head><body>${body}</body></html>\n`;

const STYLE = "body{font-family:Georgia,serif;max-width:46em;margin:2em auto;padding:0 1em;line-height:1.5}dt{font-weight:bold}dd{margin:0 0 .6em 1em}a{color:#2a5db0}.muted{color:#666}";

/** The wiki's files, by path. */
export function castWiki(title: string, cast: readonly Character[], doc: RelationshipsDoc): Map<string, string> {
  const files = new Map<string, string>();
  const ordered = [...cast].sort((a, b) => a.order - b.order || a.name.localeCompare(b.name));
  const byId = new Map(ordered.map((c) => [c.id, c]));
  const shown = visibleRelationships(doc, new Set(byId.keys()), [], null);
  files.set("style.css", STYLE);
  files.set(
    "index.html",
    page(
      title,
      `<h1>${esc(title)}</h1><ul>${ordered
        .map((c) => `<li><a href="${pageFile(c)}">${esc(c.name || "Unnamed")}</a>${c.tagline ? ` <span class="muted">${esc(c.tagline)}</span>` : ""}</li>`)
        .join("")}</ul>`,
    ),
  );
  for (const c of ordered) {
    const parts: string[] = [`<p><a href="../index.html">← ${esc(title)}</a></p><h1>${esc(c.name || "Unnamed")}</h1>`];
    if (c.tagline) parts.push(`<p><em>${esc(c.tagline)}</em></p>`);
    const facts: [string, string][] = [
      ...(c.role ? ([["Role", ROLE_LABELS[c.role]]] as [string, string][]) : []),
      ...(c.aliases.length ? ([["Also known as", c.aliases.join(", ")]] as [string, string][]) : []),
      ...c.facts.filter((f) => f.value.trim()).map((f) => [f.label, f.value] as [string, string]),
    ];
    if (facts.length) parts.push(`<dl>${facts.map(([k, v]) => `<dt>${esc(k)}</dt><dd>${esc(v)}</dd>`).join("")}</dl>`);
    const overview = anyText(c.body);
    if (overview) parts.push(`<h2>Overview</h2>${overview.split("\n").map((p) => `<p>${esc(p)}</p>`).join("")}`);
    for (const s of PROFILE_SECTIONS) {
      const filled = c.fields.filter((f) => f.section === s.id && f.value.trim());
      if (filled.length) parts.push(`<h2>${esc(s.title)}</h2><dl>${filled.map((f) => `<dt>${esc(f.label)}</dt><dd>${esc(f.value)}</dd>`).join("")}</dl>`);
    }
    for (const s of c.customSections) {
      const t = anyText(s.body);
      if (t || s.title) parts.push(`<h2>${esc(s.title || "Notes")}</h2>${t.split("\n").map((p) => `<p>${esc(p)}</p>`).join("")}`);
    }
    const mine = shown.filter(({ rel }) => rel.a === c.id || rel.b === c.id);
    if (mine.length) {
      parts.push(
        `<h2>Relationships</h2><ul>${mine
          .map(({ rel, state }) => {
            const other = byId.get(rel.a === c.id ? rel.b : rel.a)!;
            const words = state.label?.trim() ? state.label.trim() : rel.a === c.id ? state.bond.a : state.bond.b;
            return `<li>${esc(words || relationshipWords(state))} <a href="${pageFile(other).replace("characters/", "")}">${esc(other.name || "Unnamed")}</a></li>`;
          })
          .join("")}</ul>`,
      );
    }
    files.set(pageFile(c), page(c.name || "Unnamed", parts.join("\n"), "../"));
  }
  return files;
}

/** The wiki packed as a zip. */
export async function zipCast(files: Map<string, string>): Promise<Uint8Array> {
  const { default: JSZip } = await import("jszip");
  const zip = new JSZip();
  for (const [path, text] of files) zip.file(path, text);
  return zip.generateAsync({ type: "uint8array", compression: "DEFLATE" });
}

/** What one character says of each of its relationships: "Mentor of Bo". */
function relationshipLines(c: Character, byId: ReadonlyMap<string, Character>, shown: ReturnType<typeof visibleRelationships>): string[] {
  return shown
    .filter(({ rel }) => rel.a === c.id || rel.b === c.id)
    .map(({ rel, state }) => {
      const other = byId.get(rel.a === c.id ? rel.b : rel.a)!;
      const words = state.label?.trim() ? state.label.trim() : rel.a === c.id ? state.bond.a : state.bond.b;
      return `${words || relationshipWords(state)} ${other.name || "Unnamed"}`;
    });
}

/**
 * The cast as entries of the story bible's export: one part, the characters in the custom order,
 * each with its role, facts and filled-in profile fields (labelled with their section), its
 * overview as the text, then its own sections and its relationships.
 */
export function castBible(cast: readonly Character[], doc: RelationshipsDoc): ExportPart[] {
  const ordered = [...cast].sort((a, b) => a.order - b.order || a.name.localeCompare(b.name));
  const byId = new Map(ordered.map((c) => [c.id, c]));
  const shown = visibleRelationships(doc, new Set(byId.keys()), [], null);
  const entries = ordered.map((c): LoreEntry => {
    const fields = [
      ...(c.tagline.trim() ? [{ key: "tagline", label: "Tagline", value: c.tagline }] : []),
      ...(c.role ? [{ key: "role", label: "Role", value: ROLE_LABELS[c.role] }] : []),
      ...c.facts.map((f) => ({ key: f.key, label: f.label, value: f.value })),
      ...PROFILE_SECTIONS.flatMap((s) => c.fields.filter((f) => f.section === s.id).map((f) => ({ key: f.key, label: `${s.title}: ${f.label}`, value: f.value }))),
    ];
    const notes = [
      ...c.customSections.flatMap((s) => {
        const t = anyText(s.body).trim();
        return t || s.title.trim() ? [`${s.title.trim() || "Notes"}: ${t}`] : [];
      }),
      ...relationshipLines(c, byId, shown).map((l, i) => (i === 0 ? `Relationships: ${l}` : l)),
    ];
    return {
      schemaVersion: 1,
      id: c.id,
      category: "custom",
      title: c.name || "Unnamed",
      notes: notes.join("\n"),
      displayDate: null,
      sortKey: null,
      track: null,
      claimedAccount: null,
      actualAccount: null,
      fields,
      images: [],
      aliases: c.aliases,
      facts: [],
      body: c.body,
    };
  });
  return entries.length ? [{ title: "Cast", entries }] : [];
}

export type CastFormat = "pdf" | "docx" | "wiki";

/** The file of the chosen format. */
export async function castFile(format: CastFormat, title: string, cast: readonly Character[], doc: RelationshipsDoc): Promise<Uint8Array> {
  if (format === "wiki") return zipCast(castWiki(title, cast, doc));
  const { loreDocx, lorePdf } = await import("../lore/loreExport");
  const parts = castBible(cast, doc);
  return format === "docx" ? loreDocx(title, parts, defaultTimelineDoc()) : lorePdf(title, parts, defaultTimelineDoc());
}
