// Sharing a book with one partner through exchange files: the names the save dialog proposes and
// the wording of what came back (the calls: bridge/exchange.ts). No account is needed for any of it.
import type { Made, Opened, Partner } from "../../bridge/commands";
import { roleLabel } from "../../shared/roles";

export const FILE_EXTENSION = "vernacoshare";
export const FILE_FILTER = "Vernaco shared book";
export const NAME_MAX = 60;

/** A name as it can stand in a file name: without \ / : * ? " < > | and trimmed. */
export function cleanName(name: string): string {
  return name.replace(/[\\/:*?"<>|]/g, "").trim();
}

/** The file name the save dialog proposes; an update names its round. */
export function proposedFileName(title: string, partnerName: string, round?: number): string {
  const t = cleanName(title) || "Book";
  const n = cleanName(partnerName) || "collaborator";
  return `${t} - for ${n}${round !== undefined ? ` (round ${round})` : ""}.${FILE_EXTENSION}`;
}

/** The name the author signs files with. */
export function senderName(authorName: string): string {
  return authorName.trim() || "Someone";
}

/** The partner a received book came from: the one who holds the book as its owner. */
export function ownerPartner(partners: readonly Partner[]): Partner | null {
  return partners.find((p) => p.theirRole === "owner") ?? null;
}

const baseName = (path: string) => path.split(/[\\/]/).pop() ?? path;
const plural = (n: number, one: string, many: string) => `${n}${n === 1 ? one : many}`;

/** The notice after a file was made: its title, its text and the warnings to show (at most two). */
export function madeReport(made: Made, path: string): { title: string; body: string; warnings: string[] } {
  return {
    title: "File ready",
    body: `${plural(made.files, " file", " files")} saved to ${baseName(path)}. Send it any way you like.`,
    warnings: (made.warnings ?? []).slice(0, 2),
  };
}

/** The notice after a file was opened; `warn` when something needs the author's eye. */
export function openedReport(o: Opened): { title: string; body: string; warn: boolean } {
  const role = roleLabel(o.role).toLowerCase();
  if (o.kind === "new") {
    return { title: `“${o.title}” is on your shelf`, body: `From ${o.from || "the sender"}. You are ${role}.`, warn: (o.warnings ?? []).length > 0 };
  }
  const changes = (o.taken ?? 0) + (o.merged ?? 0);
  const conflicts = (o.conflicts ?? []).length;
  const warnings = o.warnings ?? [];
  const parts = [changes > 0 ? `${plural(changes, " change", " changes")} taken in` : "Nothing new in it"];
  if (conflicts > 0) {
    parts.push(`${plural(conflicts, " scene was", " scenes were")} changed in the same place (yours was kept; theirs is in the scene's history)`);
  }
  if (warnings.length > 0) parts.push(warnings[0]);
  return {
    title: `Opened ${o.from ? `${o.from}'s` : "the"} file`,
    body: parts.join(". "),
    warn: conflicts > 0 || warnings.length > 0,
  };
}

// The role a received book gave the author is said once, in the file; the partner view shows it
// again from here.
const ROLE_KEY = "tamsu:exchange-role:";

export function rememberRole(folderName: string, role: string): void {
  try {
    localStorage.setItem(ROLE_KEY + folderName, role);
  } catch {
    // A full or missing store only loses the line that names the role.
  }
}

export function rememberedRole(folderName: string): string | null {
  try {
    return localStorage.getItem(ROLE_KEY + folderName);
  } catch {
    return null;
  }
}
