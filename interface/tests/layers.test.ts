// The interface's layers import only downwards: bridge and data, then shared, then the document
// model, then stores, then the features (which may use one another, never both ways, not even round a
// loop), then the app around them. Features reach the editor only through its entry points. Only the
// bridge names back-end commands.
import { describe, expect, it } from "vitest";

const SOURCES = import.meta.glob<string>("../src/**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true });
const RANK: Record<string, number> = { bridge: 0, data: 0, assets: 0, shared: 1, document: 2, stores: 3, features: 4, app: 5 };

// What the editor offers the rest of the interface: the component a screen embeds, the types the
// two agree on, and the read-aloud player the picture book's page narration shares.
const EDITOR_ENTRIES = ["ManuscriptEditor", "types", "guide"].map((m) => `../src/features/editor/${m}`);

/** The path a relative import names, from the importing file ("../src/a/b.ts"). */
function resolveFrom(file: string, specifier: string): string {
  const parts = file.split("/").slice(0, -1);
  for (const p of specifier.split("/")) {
    if (p === "..") parts.pop();
    else if (p !== ".") parts.push(p);
  }
  return parts.join("/");
}

/** The layer of a path under src; main.tsx and anything outside the named folders stands above all. */
function rank(path: string): number {
  const m = /^\.\.\/src\/([^/]+)(\/|$)/.exec(path);
  return m && m[1] in RANK ? RANK[m[1]] : 6;
}

/** Every relative import of each source, resolved ("../src/a/b"). */
function importsOf(file: string, text: string): string[] {
  const out: string[] = [];
  for (const m of text.matchAll(/(?:from|import)\s*\(?\s*"(\.[^"]+)"/g)) out.push(resolveFrom(file, m[1]));
  return out;
}

const featureOf = (path: string) => /^\.\.\/src\/features\/([^/]+)\//.exec(path)?.[1] ?? null;

/** The loops of a graph, each once, as "a -> b -> a". */
function loops(graph: Map<string, Set<string>>): string[] {
  const found = new Set<string>();
  const path: string[] = [];
  const done = new Set<string>();
  const visit = (n: string) => {
    const at = path.indexOf(n);
    if (at >= 0) {
      // Written from its smallest member so a loop met from two places is listed once.
      const loop = path.slice(at);
      const first = loop.indexOf([...loop].sort()[0]);
      const turned = [...loop.slice(first), ...loop.slice(0, first)];
      found.add([...turned, turned[0]].join(" -> "));
      return;
    }
    if (done.has(n)) return;
    path.push(n);
    for (const next of graph.get(n) ?? []) visit(next);
    path.pop();
    done.add(n);
  };
  for (const n of [...graph.keys()].sort()) visit(n);
  return [...found].sort();
}

const outsideBridge = () => Object.entries(SOURCES).filter(([file]) => !file.startsWith("../src/bridge/"));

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

  it("the document model rests on the bridge, the data and shared modules alone", () => {
    const found: string[] = [];
    let files = 0;
    for (const [file, text] of Object.entries(SOURCES)) {
      if (!file.startsWith("../src/document/")) continue;
      files++;
      for (const target of importsOf(file, text)) {
        if (!/^\.\.\/src\/(bridge|data|shared|document)\//.test(target)) found.push(`${file} -> ${target}`);
      }
    }
    expect(files).toBeGreaterThan(10);
    expect(found).toEqual([]);
  });

  it("outside the editor, only its entry points are imported from it", () => {
    const found: string[] = [];
    for (const [file, text] of Object.entries(SOURCES)) {
      if (file.startsWith("../src/features/editor/")) continue;
      for (const target of importsOf(file, text)) {
        if (target.startsWith("../src/features/editor/") && !EDITOR_ENTRIES.includes(target.replace(/\.tsx?$/, ""))) found.push(`${file} -> ${target}`);
      }
    }
    expect(found).toEqual([]);
  });

  it("no two features depend on each other, directly or round a loop", () => {
    const graph = new Map<string, Set<string>>();
    for (const [file, text] of Object.entries(SOURCES)) {
      const from = featureOf(file);
      if (!from) continue;
      for (const target of importsOf(file, text)) {
        const to = featureOf(target);
        if (!to || to === from) continue;
        if (!graph.has(from)) graph.set(from, new Set());
        graph.get(from)!.add(to);
      }
    }
    expect(graph.size).toBeGreaterThan(5);
    expect(loops(graph)).toEqual([]);
  });

  it("no module imports itself back, directly or round a loop", () => {
    // Modules, not folders: each type lives beside the code that owns it, so no two modules need
    // each other. A worker's file asked for by URL ("?worker&url") is a separate bundle, not an import.
    const sourceOf = (target: string) => [target, `${target}.ts`, `${target}.tsx`, `${target}/index.ts`, `${target}/index.tsx`].find((p) => p in SOURCES);
    const graph = new Map<string, Set<string>>();
    for (const [file, text] of Object.entries(SOURCES)) {
      const to = new Set<string>();
      for (const target of importsOf(file, text)) {
        if (target.includes("?")) continue;
        const source = sourceOf(target);
        if (source) to.add(source);
      }
      graph.set(file, to);
    }
    expect(graph.get("../src/stores/book.ts")).toContain("../src/stores/bookStructure.ts");
    expect(loops(graph)).toEqual([]);
  });

  it("no module is passed on under a second name", () => {
    // A folder's own entry may gather that folder's modules; a whole module of another
    // folder passed on, anywhere in a file, gives it two import paths.
    const shims: string[] = [];
    for (const [file, text] of Object.entries(SOURCES)) {
      const lines = text
        .replace(/\/\*[\s\S]*?\*\//g, "")
        .split("\n")
        .map((l) => l.replace(/\/\/.*$/, "").trim())
        .filter(Boolean);
      if (lines.length === 1 && /^export \* from "[^"]+";?$/.test(lines[0])) shims.push(file);
      for (const m of text.matchAll(/^\s*export\s+\*\s+(?:as\s+\w+\s+)?from\s+"([^"]+)"/gm)) {
        if (!/^\.\/[^/]+$/.test(m[1])) shims.push(`${file} passes on ${m[1]}`);
      }
    }
    expect(shims).toEqual([]);
  });

  it("only the bridge calls the shell", () => {
    const calls: string[] = [];
    for (const [file, text] of outsideBridge()) {
      for (const m of text.matchAll(/import\s+(?:type\s+)?\{([^}]*)\}\s*from\s*"([^"]*bridge[^"]*)"/g)) {
        for (const name of m[1].split(",").map((n) => n.trim().replace(/^type\s+/, "").split(/\s+as\s+/)[0])) {
          if (name === "invoke" || name === "invokeCloud") calls.push(`${file} imports ${name}`);
        }
      }
      for (const m of text.matchAll(/(?<![.\w])(invoke|invokeCloud)\s*(?:<[^()]*>)?\(/g)) calls.push(`${file} calls ${m[1]}`);
    }
    expect(calls).toEqual([]);
  });

  it("only the bridge names back-end commands", () => {
    const names = new Set<string>();
    for (const [file, text] of Object.entries(SOURCES)) {
      if (!file.startsWith("../src/bridge/")) continue;
      // Back-end commands are snake_case; the shell's plugins go by "plugin:<name>|<command>".
      for (const m of text.matchAll(/\b(?:invoke|invokeCloud|call)\s*(?:<[^()]*>)?\(\s*"([a-z0-9]+(?:_[a-z0-9]+)+|plugin:[^"]+)"/g)) names.add(m[1]);
    }
    // The bridge's own calls are found: a book's, the cloud's, a job's and a plugin's.
    for (const name of ["read_manifest", "collab_sync", "audiobook_begin", "plugin:opener|reveal_item_in_dir"]) expect(names).toContain(name);
    const named: string[] = [];
    for (const [file, text] of outsideBridge()) {
      for (const m of text.matchAll(/["'`]([^"'`\n]+)["'`]/g)) if (names.has(m[1])) named.push(`${file}: ${m[1]}`);
    }
    expect(named).toEqual([]);
  });
});
