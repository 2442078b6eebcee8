// How backup times and sizes read on screen.

const pad = (n: number) => String(n).padStart(2, "0");

export function timeAgo(at: string | number | Date, now: Date = new Date()): string {
  const t = new Date(at);
  if (Number.isNaN(t.getTime())) return "";
  const secs = (now.getTime() - t.getTime()) / 1000;
  if (secs < 45) return "just now";
  const mins = Math.round(secs / 60);
  if (secs < 3600) return `${Math.max(1, mins)} ${mins <= 1 ? "min" : "mins"} ago`;
  const hours = Math.round(secs / 3600);
  if (secs < 86_400) return `${hours} ${hours === 1 ? "hour" : "hours"} ago`;
  const clock = `${pad(t.getHours())}:${pad(t.getMinutes())}`;
  if (Math.round(secs / 86_400) === 1) return `Yesterday, ${clock}`;
  return `${t.toLocaleDateString(undefined, { day: "numeric", month: "short" })}, ${clock}`;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}
