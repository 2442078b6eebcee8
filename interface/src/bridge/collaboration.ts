// Shared books in the cloud: sharing one, its members and guest links, invitations, sync and
// presence, named versions. Every call rejects with a CloudError.
import { invokeCloud } from "./cloud";

/** The reply of a sync. */
export interface SyncReport {
  head: string | null;
  pulled: number;
  pushed: number;
  merged: number;
  conflicts: string[];
  warnings: string[];
  upToDate: boolean;
}

/** A named version as listed. */
export interface Milestone {
  snapshotId: string;
  label: string;
  createdBy: string;
  createdAt: number;
}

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
  sync: (folderName: string, auto: boolean) => invokeCloud<SyncReport>("collab_sync", { folderName, auto }),
  presence: (folderName: string, sceneId: string | null, name: string) =>
    invokeCloud<{ behind?: unknown; locks?: unknown }>("collab_presence", { folderName, sceneId, name }),
  removedBooks: () => invokeCloud<unknown>("collab_removed_books"),
  deleteRemoved: (folderName: string) => invokeCloud<null>("collab_delete_removed", { folderName }),
  milestones: (folderName: string) => invokeCloud<Milestone[]>("collab_milestones", { folderName }),
  createMilestone: (folderName: string, label: string) => invokeCloud<null>("collab_milestone_create", { folderName, label }),
  deleteMilestone: (folderName: string, snapshotId: string) =>
    invokeCloud<null>("collab_milestone_delete", { folderName, snapshotId }),
  restoreMilestone: (folderName: string, snapshotId: string, label: string) =>
    invokeCloud<string>("collab_milestone_restore", { folderName, snapshotId, label }),
};
