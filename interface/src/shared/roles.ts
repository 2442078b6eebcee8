// The roles a shared book gives its people, as the sharing screens (cloud and exchange files)
// name and offer them.
import type { Role } from "../bridge/commands";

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

/** A role's label; an unknown role shows as it came. */
export const roleLabel = (role: string | null | undefined) =>
  role && role in ROLES ? ROLES[role as Role].label : role ?? "";

/** The roles a book can give: picture books have no suggesting or commenting. */
export function inviteRoles(bookType: string | null | undefined): Role[] {
  return bookType === "children" ? ["cowriter", "viewer"] : ["cowriter", "editor", "commenter", "viewer"];
}
export const defaultInviteRole = (bookType: string | null | undefined): Role =>
  bookType === "children" ? "cowriter" : "editor";
