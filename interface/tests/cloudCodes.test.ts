// The failure codes of cloud, collaboration and exchange commands: the interface lists the same codes
// as the back end, in the same order, and every code the interface itself names is one of them.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { CLOUD_CODES, isListedCloudCode } from "../src/bridge/cloudCodes";
import { toCloudError } from "../src/bridge/cloud";

const SOURCES = import.meta.glob<string>("../src/**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true });

/** The back end's table of codes, in its order. */
function backEndCodes(): string[] {
  // Tests run from the interface folder.
  const text = readFileSync(`${process.cwd()}/../src/ipc/cloud_code.cpp`, "utf8");
  return [...text.matchAll(/\{C::\w+, "([^"]*)"\}/g)].map((m) => m[1]);
}

describe("cloud failure codes", () => {
  it("are the back end's codes, in its order, each once", () => {
    const back = backEndCodes();
    expect(back.length).toBeGreaterThanOrEqual(45);
    expect([...CLOUD_CODES]).toEqual(back);
    expect(new Set(CLOUD_CODES).size).toBe(CLOUD_CODES.length);
  });

  it.each([
    ["behind", true],
    ["data_deleted", true],
    ["over_quota", true],
    ["base_gone", true],
    ["error", true],
    ["gone", false],
    ["", false],
    ["Behind", false],
  ])("tells a listed code from one the service added later: %j", (code, listed) => {
    expect(isListedCloudCode(code)).toBe(listed);
    // Whatever the code, a failure reaches the screens unchanged.
    expect(toCloudError({ code, message: "m", extra: null })).toEqual({ code, message: "m", extra: null });
  });

  it("can't be compared with a code the list lacks: tsc refuses the typo", () => {
    const listedErr = toCloudError({ code: "offline", message: "m" });
    const unlistedErr = toCloudError({ code: "gone", message: "m" });
    expect(listedErr.code === "offline").toBe(true);
    // @ts-expect-error "ofline" is not a listed code
    expect(listedErr.code === "ofline").toBe(false);
    // @ts-expect-error "gone" is not a listed code, even though the service may send it
    expect(unlistedErr.code === "gone").toBe(true);
    // A code the list lacks is still told apart, and comes to the screens as the service's text.
    expect(isListedCloudCode(unlistedErr.code)).toBe(false);
    expect(String(unlistedErr.code)).toBe("gone");
  });

  it("that the interface compares against or makes are all listed", () => {
    const named: string[] = [];
    for (const [file, text] of Object.entries(SOURCES)) {
      if (file.endsWith("/cloudCodes.ts")) continue;
      for (const m of text.matchAll(/\bcode\s*[!=]==\s*"([^"]*)"/g)) named.push(`${file}: ${m[1]}`);
      for (const m of text.matchAll(/\{\s*code:\s*"([^"]*)"/g)) named.push(`${file}: ${m[1]}`);
    }
    expect(named.length).toBeGreaterThan(5);
    const unlisted = named.filter((n) => !isListedCloudCode(n.slice(n.lastIndexOf(": ") + 2)));
    expect(unlisted).toEqual([]);
  });
});
