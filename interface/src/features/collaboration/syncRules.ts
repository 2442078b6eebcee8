// The rules of an open shared book's sync, kept apart from the timers and calls that use them:
// when a quiet sync may start, how a sync report is worded, the status chip and the lock line.
import type { CloudError } from "../../bridge/cloud";
import type { Milestone, SyncReport } from "../../bridge/collaboration";
import type { EditingMode } from "../editor/types";
import { timeAgo } from "../../shared/backupFormat";

/** Presence is told at once and then this often. */
export const PRESENCE_MS = 20_000;
/** The first quiet sync after the book opens. */
export const FIRST_SYNC_MS = 2000;
/** Later quiet syncs are tried this often... */
export const SYNC_EVERY_MS = 60_000;
/** ...when nothing was typed for this long. */
export const SYNC_IDLE_MS = 8000;
/** Presence saying others moved on starts a sync after this much quiet. */
export const BEHIND_IDLE_MS = 4000;
/** The chip's relative time is redrawn this often. */
export const CHIP_REFRESH_MS = 30_000;

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

/** A report as far as it is well formed; anything missing counts as nothing done. */
export function readReport(v: unknown): SyncReport {
  const r = v !== null && typeof v === "object" ? (v as Record<string, unknown>) : {};
  return {
    head: typeof r.head === "string" ? r.head : null,
    pulled: count(r.pulled),
    pushed: count(r.pushed),
    merged: count(r.merged),
    conflicts: texts(r.conflicts),
    warnings: texts(r.warnings),
    upToDate: r.upToDate === true,
  };
}

/** A lock the service reports on a scene. */
export interface SceneLock {
  sceneId: string;
  holderName: string;
  mine: boolean;
}

/** The locks of a presence reply; anything not shaped like a lock is left out. */
export function readLocks(v: unknown): SceneLock[] {
  if (!Array.isArray(v)) return [];
  const out: SceneLock[] = [];
  for (const l of v) {
    if (!l || typeof l !== "object") continue;
    const { sceneId, holderName, mine } = l as Record<string, unknown>;
    if (typeof sceneId !== "string" || typeof holderName !== "string") continue;
    out.push({ sceneId, holderName, mine: mine === true });
  }
  return out;
}

/** A quiet sync starts only when none runs and the author has paused long enough. */
export function mayQuietSync(s: { syncing: boolean; lastEditAt: number; now: number; idleMs: number }): boolean {
  return !s.syncing && s.now - s.lastEditAt >= s.idleMs;
}

export interface Notice {
  kind: "success" | "info" | "warning" | "error";
  title: string;
  body?: string;
}

const KEPT = "Your version was kept. The other version is saved in the scene's version history.";

/** What the author is told after a sync: conflicts, up to two warnings, and for a manual sync the summary. */
export function reportNotices(r: SyncReport, manual: boolean): Notice[] {
  const out: Notice[] = [];
  if (r.conflicts.length === 1) out.push({ kind: "warning", title: `“${r.conflicts[0]}” was changed in the same place by two people`, body: KEPT });
  else if (r.conflicts.length > 1) out.push({ kind: "warning", title: `${r.conflicts.length} scenes were changed in the same place by two people`, body: KEPT });
  for (const w of r.warnings.slice(0, 2)) out.push({ kind: "warning", title: "Not everything was synced", body: w });
  if (manual) {
    const parts = [r.pulled + r.merged > 0 ? "took in others' changes" : null, r.pushed > 0 ? "sent yours" : null].filter(Boolean);
    out.push(parts.length > 0 ? { kind: "success", title: `Synced: ${parts.join(" and ")}` } : { kind: "info", title: "Already up to date" });
  }
  return out;
}

/** Others' words arrived: the open book is read again. */
export const changedLocally = (r: SyncReport) => r.pulled > 0 || r.merged > 0;

/**
 * What a failed sync says, or null when it says nothing: a quiet sync keeps quiet when offline or
 * busy, and about anything it already said once for this book.
 */
export function failureNotice(e: CloudError, quiet: boolean, alreadySaid: boolean): Notice | null {
  if (e.code === "share_ended") return { kind: "warning", title: "This book isn't shared online any more", body: e.message };
  if (quiet && (e.code === "offline" || e.code === "busy" || alreadySaid)) return null;
  return { kind: "error", title: "Couldn't sync this book", body: e.message };
}

/** The status chip: what runs now, else when the book was last synced. */
export function chipText(s: { syncing: boolean; gettingChanges: boolean; lastSyncedAt: number | null }, now: Date = new Date()): string {
  if (s.syncing) return s.gettingChanges ? "Getting changes…" : "Syncing…";
  if (s.lastSyncedAt === null || s.lastSyncedAt <= 0) return "Not synced yet";
  return `Synced ${timeAgo(s.lastSyncedAt, now)}`;
}

/** Who else works in the open scene, or null when nobody does. */
export function locksLine(locks: SceneLock[], sceneId: string | null): string | null {
  if (!sceneId) return null;
  const names = [...new Set(locks.filter((l) => l.sceneId === sceneId && !l.mine).map((l) => l.holderName.trim() || "Someone"))];
  if (names.length === 0) return null;
  return `${names.join(", ")} ${names.length === 1 ? "is" : "are"} working in this scene right now`;
}

/** The role of a shared book fixes how its text may be changed. */
export function editingModeFor(role: string | null | undefined): EditingMode {
  if (role === "editor") return "suggesting";
  if (role === "commenter" || role === "viewer") return "viewing";
  return "editing";
}

/** Owners and co-writers name versions and remove names. */
export const canNameVersions = (role: string | null | undefined) => role === "owner" || role === "cowriter";

export const VERSION_LABEL_MAX = 80;

export function readMilestones(v: unknown): Milestone[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((m): m is Record<string, unknown> => !!m && typeof m === "object" && typeof (m as { snapshotId?: unknown }).snapshotId === "string")
    .map((m) => ({
      snapshotId: m.snapshotId as string,
      label: typeof m.label === "string" ? m.label : "",
      createdBy: typeof m.createdBy === "string" ? m.createdBy : "",
      createdAt: typeof m.createdAt === "number" && Number.isFinite(m.createdAt) ? m.createdAt : 0,
    }));
}

/** When a version was named, as a date (the service may count seconds or milliseconds). */
export function milestoneDate(createdAt: number): Date | null {
  if (!(createdAt > 0)) return null;
  return new Date(createdAt < 100_000_000_000 ? createdAt * 1000 : createdAt);
}
