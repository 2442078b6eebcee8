// The small rules of the shared-book screens (their calls: bridge/collaboration.ts).
import type { GuestLink, People, Role } from "../../bridge/commands";
import { roleLabel } from "../../shared/roles";

export const GUEST_ROLES: Role[] = ["editor", "commenter", "viewer"];
export const LINK_DAYS = [7, 14, 30, 90];
export const DEFAULT_LINK_DAYS = 14;
export const LINK_LABEL_MAX = 60;

/** The label sent for a link: the typed one, else the role's label. */
export function linkLabel(typed: string, role: string): string {
  const t = typed.trim().slice(0, LINK_LABEL_MAX);
  return t === "" ? roleLabel(role) : t;
}

export const inviteKey = (i: { ownerHandle: string; bookId: string }) => `${i.ownerHandle}:${i.bookId}`;

export function limitsLine(limits: People["limits"]): string | null {
  if (!limits || limits.writers === undefined || limits.readers === undefined) return null;
  return `Up to ${limits.writers} co-writers and editors, ${limits.readers} commenters and viewers.`;
}

/** "until" and the date, or "expired". */
export function linkTerm(link: GuestLink, now = Date.now()): string {
  if (link.expired || (link.expiresAt !== undefined && link.expiresAt > 0 && link.expiresAt < now)) return "expired";
  if (!link.expiresAt) return "";
  return `until ${new Date(link.expiresAt).toLocaleDateString()}`;
}

/** The folder name without its extension, as a book's shelf name. */
export const shelfName = (folder: string) => folder.replace(/\.tamsuproj$/, "");
