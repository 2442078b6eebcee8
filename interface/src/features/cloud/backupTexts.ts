// The words of the cloud backup screens, kept apart from the screens so they
// can be checked on their own.
import type { BackupOutcome, CloudProgress, RestoreOutcome } from "../../bridge/commands";

const PHASES: Record<string, string> = {
  preparing: "Getting ready",
  uploading: "Encrypting and sending",
  saving: "Saving",
  downloading: "Downloading and unlocking",
  done: "Done",
};

export const phaseText = (p: CloudProgress) =>
  `${PHASES[p.phase] ?? p.phase} · ${p.title || "Untitled"} · ${p.done}/${p.total}`;

const quoted = (title: string) => `"${title || "Untitled"}"`;

/** Title and detail of a finished backup of one book. */
export function backedUpText(o: BackupOutcome): [string, string | undefined] {
  const n = o.skipped?.length ?? 0;
  const detail =
    n > 0
      ? `${n} file${n === 1 ? " was" : "s were"} too large to back up.`
      : o.uploaded === 0
        ? "Nothing had changed."
        : undefined;
  return [`${quoted(o.title)} backed up`, detail];
}

export function restoredText(o: RestoreOutcome): [string, string] {
  return o.asCopy
    ? ["Restored as a copy", `${quoted(o.title)} is on your shelf. The book that was already here wasn't touched.`]
    : ["Book restored", `${quoted(o.title)} is on your shelf.`];
}

export function backupAllText(results: { ok: boolean; error?: { message: string } | null }[]): {
  ok: boolean;
  title: string;
  body: string;
} {
  const okCount = results.filter((r) => r.ok).length;
  const failed = results.filter((r) => !r.ok);
  if (failed.length === 0)
    return {
      ok: true,
      title: okCount === 1 ? "Book backed up" : `${okCount} books backed up`,
      body: "Encrypted on this computer, then sent to Vernaco Cloud.",
    };
  return {
    ok: false,
    title: `${okCount} backed up, ${failed.length} didn't work`,
    body: failed[0].error?.message ?? "",
  };
}
