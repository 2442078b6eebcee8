// The small rules of the cloud account's screens (their calls: bridge/cloudAccount.ts).
import type { CloudError } from "../../bridge/cloud";
import type { CloudStatus } from "../../bridge/commands";

export const MIN_PASSWORD = 10;
export const NAME_MAX = 60;

/** The e-mail as the back end keeps it. */
export const cleanEmail = (e: string) => e.trim().toLowerCase();

/** Counts characters as the back end does: code points, not UTF-16 units. */
export const passwordLength = (p: string) => Array.from(p).length;

/** Why a new account's passwords can't be used yet, or null. */
export function signupProblem(password: string, repeat: string): string | null {
  if (passwordLength(password) < MIN_PASSWORD)
    return `Use at least ${MIN_PASSWORD} characters. A few random words works well.`;
  if (password !== repeat) return "The two passwords don't match.";
  return null;
}

/** The code field keeps digits only, at most six. */
export const codeInput = (v: string) => v.replace(/\D/g, "").slice(0, 6);

/** A start-over whose sign-in failed still hands over the new recovery key. */
export function recoveryKeyOf(e: CloudError): string | null {
  const extra = e.extra as { recoveryKey?: unknown } | null | undefined;
  return extra && typeof extra.recoveryKey === "string" ? extra.recoveryKey : null;
}

export const RECOVERY_FILE_NAME = "Vernaco Cloud recovery key.txt";
const ADVICE =
  "Keep this key private and somewhere safe, like a password manager or a printed copy in a drawer. " +
  "If you forget your password, it is the only way to reset it without losing your cloud backups.";

/** The plain text saved for the recovery key. */
export function recoveryFileText(email: string, key: string): string {
  return `Vernaco Cloud recovery key\n\nAccount: ${email}\n\n${key}\n\n${ADVICE}\n`;
}

/** The key as printed: letters, digits and hyphens only. */
export const printableKey = (key: string) => key.replace(/[^A-Za-z0-9-]/g, "");

export function printPage(email: string, key: string): string {
  const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  return (
    `<!doctype html><html><head><meta charset="utf-8"><title>Vernaco Cloud recovery key</title></head>` +
    `<body style="font-family:sans-serif;padding:40px"><h1>Vernaco Cloud recovery key</h1>` +
    `<p>Account: ${esc(email)}</p>` +
    `<p style="font-family:monospace;font-size:22px;word-break:break-all">${esc(printableKey(key))}</p>` +
    `<p>${esc(ADVICE)}</p></body></html>`
  );
}

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let v = n / 1024;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return `${v < 10 ? v.toFixed(1) : Math.round(v)} ${units[i]}`;
}

/** Share of the storage used, 0 to 100. */
export function usedPercent(usage: CloudStatus["usage"]): number {
  const used = usage?.usedBytes ?? 0;
  const limit = usage?.limitBytes ?? 0;
  if (limit <= 0) return 0;
  return Math.min(100, Math.max(0, (used / limit) * 100));
}
