// The membership calls of shared books and the small rules of their screens.
// Every call rejects with a CloudError.
import { invokeCloud } from "../../bridge/cloud";

export type Role = "owner" | "cowriter" | "editor" | "commenter" | "viewer";

export interface CollabInfo {
  shared: boolean;
  role: string | null;
  isOwner: boolean;
  ownerEmail: string | null;
  lastSyncedAt: number | null;
  mode: "cloud" | "file" | null;
}

export interface Person {
  email: string;
  handle: string;
  role: string;
  status?: string;
}

export interface GuestLink {
  tokenId: string;
  label: string;
  role: string;
  expired?: boolean;
  expiresAt?: number;
  url?: string;
}

export interface People {
  people: Person[];
  links: GuestLink[];
  limits?: { writers?: number; readers?: number };
  role: string;
  ownerEmail: string;
}

export interface Invitation {
  ownerHandle: string;
  bookId: string;
  ownerEmail: string;
  role: string;
}

export interface SharedBook extends Invitation {
  onThisComputer: boolean;
}

export const collab = {
  info: (folderName: string) => invokeCloud<CollabInfo>("collab_info", { folderName }),
  enable: (folderName: string) => invokeCloud<null>("collab_enable", { folderName }),
  invite: (folderName: string, email: string, role: string) =>
    invokeCloud<null>("collab_invite", { folderName, email, role }),
  people: (folderName: string) => invokeCloud<People>("collab_people", { folderName }),
  setRole: (folderName: string, memberHandle: string, role: string) =>
    invokeCloud<null>("collab_set_role", { folderName, memberHandle, role }),
  removeMember: (folderName: string, memberHandle: string) =>
    invokeCloud<null>("collab_remove_member", { folderName, memberHandle }),
  createLink: (folderName: string, role: string, label: string, days: number) =>
    invokeCloud<string>("collab_guest_link_create", { folderName, role, label, days }),
  revokeLink: (folderName: string, tokenId: string) =>
    invokeCloud<null>("collab_guest_link_revoke", { folderName, tokenId }),
  leave: (folderName: string) => invokeCloud<null>("collab_leave", { folderName }),
  invites: () => invokeCloud<Invitation[]>("collab_invites"),
  decline: (ownerHandle: string, bookId: string) => invokeCloud<null>("collab_decline", { ownerHandle, bookId }),
  acceptWithProgress: (ownerHandle: string, bookId: string, ownerEmail: string) =>
    invokeCloud<string>("collab_accept_with_progress", { ownerHandle, bookId, ownerEmail }),
  join: (ownerHandle: string, bookId: string, ownerEmail: string) =>
    invokeCloud<string>("collab_join", { ownerHandle, bookId, ownerEmail }),
  sharedBooks: () => invokeCloud<{ books?: SharedBook[] }>("collab_shared_books"),
  sync: (folderName: string, auto: boolean) => invokeCloud<unknown>("collab_sync", { folderName, auto }),
  presence: (folderName: string, sceneId: string | null, name: string) =>
    invokeCloud<{ behind?: unknown; locks?: unknown }>("collab_presence", { folderName, sceneId, name }),
  removedBooks: () => invokeCloud<unknown>("collab_removed_books"),
  deleteRemoved: (folderName: string) => invokeCloud<null>("collab_delete_removed", { folderName }),
  milestones: (folderName: string) => invokeCloud<unknown>("collab_milestones", { folderName }),
  createMilestone: (folderName: string, label: string) => invokeCloud<null>("collab_milestone_create", { folderName, label }),
  deleteMilestone: (folderName: string, snapshotId: string) =>
    invokeCloud<null>("collab_milestone_delete", { folderName, snapshotId }),
  restoreMilestone: (folderName: string, snapshotId: string, label: string) =>
    invokeCloud<string>("collab_milestone_restore", { folderName, snapshotId, label }),
};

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
