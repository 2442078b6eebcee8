// The interface's layers import only downwards: bridge and data, then shared, then stores, then the
// features (which may use one another), then the app around them.
import { describe, expect, it } from "vitest";

const SOURCES = import.meta.glob<string>("../src/**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true });
const RANK: Record<string, number> = { bridge: 0, data: 0, assets: 0, shared: 1, stores: 2, features: 3, app: 4 };

/** The path a relative import names, from the importing file ("../src/a/b.ts"). */
function resolveFrom(file: string, spec: string): string {
  const parts = file.split("/").slice(0, -1);
  for (const p of spec.split("/")) {
    if (p === "..") parts.pop();
    else if (p !== ".") parts.push(p);
  }
  return parts.join("/");
}

/** The layer of a path under src; main.tsx and anything outside the named folders stands above all. */
function rank(path: string): number {
  const m = /^\.\.\/src\/([^/]+)(\/|$)/.exec(path);
  return m && m[1] in RANK ? RANK[m[1]] : 5;
}

describe("interface layers", () => {
  it("finds the sources", () => {
    expect(Object.keys(SOURCES)).toContain("../src/stores/book.ts");
  });

  it("no module imports from a layer above its own", () => {
    const upward: string[] = [];
    for (const [file, text] of Object.entries(SOURCES)) {
      for (const m of text.matchAll(/(?:from|import)\s*\(?\s*"(\.[^"]+)"/g)) {
        const target = resolveFrom(file, m[1]);
        if (!target.startsWith("../src/")) continue;
        if (rank(target) > rank(file)) upward.push(`${file} -> ${m[1]}`);
      }
    }
    expect(upward).toEqual([]);
  });
});
