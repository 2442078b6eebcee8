// How backup times and sizes read on screen.
import { useEffect, useState } from "react";

const pad = (n: number) => String(n).padStart(2, "0");

const LOCAL_STAMP = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/;

/**
 * Reads a time as the back end writes it: RFC 3339 with an offset for runs,
 * "YYYY-MM-DD HH:MM:SS" local wall time for archives (parsed by hand, since
 * not every engine reads that form). Null when unreadable.
 */
export function parseTime(at: string | number | Date | null | undefined): Date | null {
  if (at === null || at === undefined || at === "") return null;
  if (typeof at === "string") {
    const m = LOCAL_STAMP.exec(at.trim());
    if (m) {
      const d = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0);
      return Number.isNaN(d.getTime()) ? null : d;
    }
  }
  const d = new Date(at);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function timeAgo(at: string | number | Date | null | undefined, now: Date = new Date()): string {
  const t = parseTime(at);
  if (!t) return "";
  const secs = (now.getTime() - t.getTime()) / 1000;
  if (secs < 45) return "just now";
  if (secs < 3600) {
    const mins = Math.max(1, Math.round(secs / 60));
    return `${mins} ${mins === 1 ? "min" : "mins"} ago`;
  }
  if (secs < 86_400) {
    const hours = Math.max(1, Math.round(secs / 3600));
    return `${hours} ${hours === 1 ? "hour" : "hours"} ago`;
  }
  const clock = `${pad(t.getHours())}:${pad(t.getMinutes())}`;
  if (Math.round(secs / 86_400) === 1) return `Yesterday, ${clock}`;
  return `${t.toLocaleDateString(undefined, { day: "numeric", month: "short" })}, ${clock}`;
}

export function sizeText(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) bytes = 0;
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

/** The newest successful run's time, or null when there is none. */
export function newestSuccess(runs: Iterable<{ ok: boolean; at: string }>): Date | null {
  let best: Date | null = null;
  for (const r of runs) {
    if (!r.ok) continue;
    const t = parseTime(r.at);
    if (t && (!best || t > best)) best = t;
  }
  return best;
}

/** Re-renders every 30 s so relative times ("just now", "5 mins ago") stay true. */
export function useClock(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const t = setInterval(() => setNow(new Date()), 30_000);
    return () => clearInterval(t);
  }, []);
  return now;
}
