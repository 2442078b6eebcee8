// Invitations to shared books while signed in: fetched a little after sign-in and then every few
// minutes together with the check for books whose owner stopped sharing them; accepting one
// downloads the book with progress. One acceptance at a time.
import { create } from "zustand";
import { cloudRemembered, collab, type Invitation } from "../../bridge/commands";
import { toCloudError } from "../../bridge/cloud";
import { listen, type UnlistenFn } from "../../bridge/event";
import { inShell } from "../../bridge/ipc";
import { useLibrary } from "../../stores/library";
import { useNavigation } from "../../stores/navigation";
import { notify } from "../../stores/notices";
import { roleLabel } from "../../shared/roles";
import { inviteKey, shelfName } from "./collab";

/** The first look after sign-in. */
export const FIRST_LOOK_MS = 3000;
/** Later looks. */
export const LOOK_EVERY_MS = 180_000;
/** A removed book's screens close first; its folder goes this much later. */
export const REMOVE_DELAY_MS = 800;
export const REMOVED_NOTICE_MS = 12_000;

export interface Joining {
  bookId: string;
  from: string;
  done: number;
  total: number | null;
}

interface InvitationStore {
  invites: Invitation[];
  /** Put off with "Not now" for this run. */
  hidden: string[];
  joining: Joining | null;
}

export const useInvitations = create<InvitationStore>(() => ({ invites: [], hidden: [], joining: null }));

/** The invitations a card shows: not put off, at most two. */
export function cardInvites(s: Pick<InvitationStore, "invites" | "hidden">): Invitation[] {
  return s.invites.filter((i) => !s.hidden.includes(inviteKey(i))).slice(0, 2);
}

function readInvites(v: unknown): Invitation[] {
  if (!Array.isArray(v)) return [];
  return v.filter(
    (i): i is Invitation =>
      !!i && typeof i === "object" && typeof i.ownerHandle === "string" && typeof i.bookId === "string",
  ).map((i) => ({ ...i, ownerEmail: typeof i.ownerEmail === "string" ? i.ownerEmail : "", role: typeof i.role === "string" ? i.role : "" }));
}

/** The removed-books pairs of the back end: [folder, title]. */
export function readRemoved(v: unknown): [string, string][] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((p): p is unknown[] => Array.isArray(p) && typeof p[0] === "string")
    .map((p) => [p[0] as string, typeof p[1] === "string" ? p[1] : ""]);
}

let sweeping = false;

/**
 * Books whose owner stopped sharing them: their screens close, the folder goes a moment later and
 * the author is told. Errors are left for the next look.
 */
export async function checkRemovedBooks(): Promise<void> {
  if (sweeping) return;
  sweeping = true;
  try {
    let removed: [string, string][];
    try {
      removed = readRemoved(await collab.removedBooks());
    } catch {
      return;
    }
    for (const [folder, title] of removed) {
      useNavigation.getState().bookRemoved(folder);
      await new Promise((r) => setTimeout(r, REMOVE_DELAY_MS));
      try {
        await collab.deleteRemoved(folder);
      } catch {
        continue;
      }
      notify.warning(
        `You no longer have access to “${title || shelfName(folder)}”`,
        "The owner stopped sharing it with you, so it was removed from this computer.",
        REMOVED_NOTICE_MS,
      );
    }
    if (removed.length > 0) await useLibrary.getState().refresh();
  } finally {
    sweeping = false;
  }
}

let fetchRun = 0;

/** Reads the invitations again, and looks for removed books. */
export async function fetchInvitations(): Promise<void> {
  const run = ++fetchRun;
  try {
    const list = readInvites(await collab.invites());
    if (run === fetchRun) useInvitations.setState({ invites: list });
  } catch {
    // The list comes back at the next look.
  }
  await checkRemovedBooks();
}

let progressStop: Promise<UnlistenFn | null> | null = null;

// Installed once, at the first acceptance, and kept for the run.
function listenToProgress() {
  if (progressStop || !inShell()) return;
  progressStop = listen<{ bookId?: unknown; done?: unknown; total?: unknown }>("collab-progress", (e) => {
    const j = useInvitations.getState().joining;
    const p = e.payload;
    if (!j || !p || p.bookId !== j.bookId) return;
    const done = typeof p.done === "number" ? p.done : j.done;
    const total = typeof p.total === "number" && p.total > 0 ? p.total : j.total;
    useInvitations.setState({ joining: { ...j, done, total } });
  }).catch(() => null);
}

/** Accepts an invitation and downloads the book; false when another one is still coming. */
export async function acceptInvitation(i: Invitation): Promise<boolean> {
  if (useInvitations.getState().joining) return false;
  listenToProgress();
  await progressStop;
  useInvitations.setState({ joining: { bookId: i.bookId, from: i.ownerEmail, done: 0, total: null } });
  try {
    const folder = await collab.acceptWithProgress(i.ownerHandle, i.bookId, i.ownerEmail);
    await useLibrary.getState().refresh();
    notify.success("The book is on your shelf", `“${shelfName(folder)}” is ready. You are ${roleLabel(i.role).toLowerCase()}.`);
  } catch (e) {
    const err = toCloudError(e);
    notify.error(
      "Couldn't get the book",
      err.code === "empty" ? `${i.ownerEmail} is still uploading it. Try again in a minute.` : err.message,
    );
  } finally {
    useInvitations.setState({ joining: null });
  }
  await fetchInvitations();
  return true;
}

export async function declineInvitation(i: Invitation): Promise<void> {
  try {
    await collab.decline(i.ownerHandle, i.bookId);
  } catch (e) {
    notify.error("Couldn't decline", toCloudError(e));
  }
  await fetchInvitations();
}

export function notNow(i: Invitation): void {
  const key = inviteKey(i);
  const s = useInvitations.getState();
  if (!s.hidden.includes(key)) useInvitations.setState({ hidden: [...s.hidden, key] });
}

// ---- the looks while signed in -----------------------------------------------

let signedIn = false;
let firstLook: ReturnType<typeof setTimeout> | null = null;

/** The account is signed in (at start, or just now): the first look follows shortly. */
export function noteSignedIn(): void {
  if (signedIn) return;
  signedIn = true;
  if (firstLook) clearTimeout(firstLook);
  firstLook = setTimeout(() => {
    firstLook = null;
    if (signedIn) void fetchInvitations();
  }, FIRST_LOOK_MS);
}

export function noteSignedOut(): void {
  signedIn = false;
  if (firstLook) clearTimeout(firstLook);
  firstLook = null;
  useInvitations.setState({ invites: [] });
}

async function stillSignedIn(): Promise<boolean> {
  try {
    return (await cloudRemembered()) === true;
  } catch {
    return false;
  }
}

/** Starts the looks for the run of the program; returns the function that stops them. */
export function installInvitationLooks(): () => void {
  let stopped = false;
  void stillSignedIn().then((yes) => {
    if (!stopped && yes) noteSignedIn();
  });
  const every = setInterval(() => {
    void stillSignedIn().then((yes) => {
      if (stopped) return;
      if (!yes) {
        if (signedIn) noteSignedOut();
        return;
      }
      if (!signedIn) noteSignedIn();
      else void fetchInvitations();
    });
  }, LOOK_EVERY_MS);
  return () => {
    stopped = true;
    clearInterval(every);
    if (firstLook) clearTimeout(firstLook);
    firstLook = null;
    signedIn = false;
  };
}
