// @vitest-environment node
import { describe, expect, it } from "vitest";
import { buildCredits, typefacePackage } from "../scripts/build-data.mjs";
import { MAP_FACES, TYPEFACES, typefaceOf, typefacePath } from "../src/data/typefaces";
import CATALOGUE from "../src/data/typefaces.json";
import { readDataFile, readProjectFile, runDataBuild } from "../scripts/data-files.mjs";
import { CREDITS_PATH, type CreditsData } from "../src/data/staticData";

const program = { entries: [{ name: "LAME", what: "MP3 encoding", licence: "LGPL-2.0-or-later", links: ["libmp3lame"] }] };

describe("credits", () => {
  it("lists what ships, once per package, and leaves out what only builds it", () => {
    const lock = {
      packages: {
        "": { version: "1.0.0" },
        "node_modules/react": { version: "19.0.0", license: "MIT" },
        "node_modules/vite": { version: "7.0.0", license: "MIT", dev: true },
        "node_modules/esbuild-x": { version: "1.0.0", license: "MIT", devOptional: true },
        "node_modules/docx/node_modules/jszip": { version: "3.9.0", license: "(MIT OR GPL-3.0-or-later)" },
        "node_modules/jszip": { version: "3.10.2", license: "(MIT OR GPL-3.0-or-later)" },
        "node_modules/@twemoji/svg": { version: "15.0.0", license: "MIT", dev: true },
        "node_modules/nolicence": { version: "0.1.0" },
        "node_modules/canvas-linux-x64": { version: "1.0.0", license: "MIT", optional: true, os: ["linux"], cpu: ["x64"] },
      },
    };
    const c = buildCredits(lock, program, (path) => (path === "node_modules/react" ? "UI library" : null));
    expect(c.program).toEqual([{ name: "LAME", what: "MP3 encoding", licence: "LGPL-2.0-or-later" }]);
    expect(c.npm.map((p) => [p.name, p.licence, p.what])).toEqual([
      ["@twemoji/svg", "CC-BY-4.0", "emoji pictures"],
      ["jszip", "(MIT OR GPL-3.0-or-later)", ""],
      ["nolicence", "unknown", ""],
      ["react", "MIT", "UI library"],
    ]);
  });

  it("the built list holds every package the lockfile ships and the program's own list", () => {
    runDataBuild();
    const built = JSON.parse(new TextDecoder().decode(readDataFile(CREDITS_PATH))) as CreditsData;
    const lock = JSON.parse(readProjectFile("interface/package-lock.json")) as { packages: Record<string, { dev?: boolean; devOptional?: boolean; os?: string[]; cpu?: string[] }> };
    const shipped = Object.entries(lock.packages)
      .filter(([path, p]) => path.includes("node_modules/") && !p.dev && !p.devOptional && !p.os && !p.cpu)
      .map(([path]) => path.slice(path.lastIndexOf("node_modules/") + 13));
    const names = new Set(built.npm.map((p) => p.name));
    expect(shipped.filter((n) => !names.has(n))).toEqual([]);
    for (const p of built.npm) expect([p.name, p.licence === "" || p.licence === "unknown"]).toEqual([p.name, false]);
    // The faces of letters and messages ship as data, each with its licence.
    for (const [name, licence] of [["@fontsource/caveat", "OFL-1.1"], ["@fontsource/homemade-apple", "Apache-2.0"], ["@fontsource/source-sans-3", "OFL-1.1"]])
      expect(built.npm.find((p) => p.name === name)?.licence).toBe(licence);
    // Every delivered typeface: its package credited with the catalogue's licence, a file per style it has.
    for (const entry of CATALOGUE) {
      const t = (typefaceOf(entry.id) ?? Object.values(MAP_FACES).find((m) => m.id === entry.id))!;
      expect([t.id, built.npm.find((p) => p.name === typefacePackage(entry))?.licence]).toEqual([t.id, t.licence]);
      for (const style of t.styles) expect(readDataFile(typefacePath(t.id, style)).byteLength).toBeGreaterThan(1000);
    }
    // The program's own faces are part of the program: built, never credited to a package.
    for (const t of TYPEFACES.filter((t) => t.category === "decorative")) {
      expect([t.id, t.licence]).toEqual([t.id, undefined]);
      expect(readDataFile(typefacePath(t.id, "regular")).byteLength).toBeGreaterThan(1000);
    }
    const own = (JSON.parse(readProjectFile("resources/third-party.json")) as { entries: { name: string }[] }).entries.map((e) => e.name);
    expect(built.program.map((e) => e.name)).toEqual(own);
  });
});
