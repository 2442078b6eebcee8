// Local storage with fallbacks: a missing, unreadable or invalid value gives the
// default, and a failing read or write never stops the interface.

export function readKey(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage full or disabled: the value stays in memory only.
  }
}

export function removeKey(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // ignored, as with writes
  }
}

/** Reads one of a fixed set of texts. */
export function readChoice<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  const v = readKey(key);
  return v !== null && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}

/** Reads JSON text; `check` turns the parsed value into a valid one or returns undefined. */
export function readJson<T>(key: string, fallback: T, check: (v: unknown) => T | undefined): T {
  const text = readKey(key);
  if (text === null) return fallback;
  try {
    const v = check(JSON.parse(text));
    return v === undefined ? fallback : v;
  } catch {
    return fallback;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeKey(key, JSON.stringify(value));
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}
