// The small rules of the shared-book screens (their calls: bridge/collaboration.ts).
import type { GuestLink, People, Role } from "../../bridge/commands";

export const ROLES: Record<Role, { label: string; description: string }> = {
  owner: { label: "Owner", description: "Can do everything, including inviting people." },
  cowriter: { label: "Co-writer", description: "Writes and edits the text directly, and can name versions." },
  editor: {
    label: "Editor",
    description: "Suggests changes and comments. The owner or a co-writer accepts or rejects them.",
  },
  commenter: { label: "Commenter", description: "Can read and add comments, but not change the text." },
  viewer: { label: "Viewer", description: "Can read the book, but not change it." },
};

export const roleLabel = (role: string | null | undefined) =>
  role && role in ROLES ? ROLES[role as Role].label : role ?? "";

/** Roles an invitation may give: picture books only take co-writers and viewers. */
export function inviteRoles(bookType: string | null | undefined): Role[] {
  return bookType === "children" ? ["cowriter", "viewer"] : ["cowriter", "editor", "commenter", "viewer"];
}
export const defaultInviteRole = (bookType: string | null | undefined): Role =>
  bookType === "children" ? "cowriter" : "editor";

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
