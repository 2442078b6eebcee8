// The outside city generator: its address (a setting kept in local storage) and how its links are told apart.
import { readKey, writeKey } from "../../shared/storage";

export const CITY_GENERATOR_KEY = "vernaco-city-generator-url";

/** The generator's address, or "" until one is set. Only web addresses count. */
export function cityGeneratorAddress(): string {
  const v = readKey(CITY_GENERATOR_KEY);
  return v && /^https?:\/\//i.test(v) ? v : "";
}

export function setCityGeneratorAddress(url: string): boolean {
  if (!/^https?:\/\//i.test(url.trim())) return false;
  writeKey(CITY_GENERATOR_KEY, url.trim());
  return true;
}

/** Whether an address is the city generator's: the same host and a path under its path. */
export function isCityGeneratorUrl(url: string, base = cityGeneratorAddress()): boolean {
  if (!base) return false;
  try {
    const u = new URL(url);
    const b = new URL(base);
    return u.host === b.host && u.pathname.startsWith(b.pathname.replace(/[^/]*$/, ""));
  } catch {
    return false;
  }
}
