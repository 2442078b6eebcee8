// File access to the generated data for the interface's tests (which are typed without Node's types).
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");

/** Runs the data build (a no-op when its inputs are unchanged). */
export function runDataBuild() {
  execFileSync(process.execPath, [join(root, "scripts", "build-data.mjs")], { cwd: root, stdio: "inherit" });
}

/** Bytes of a generated file by its address ("/dictionaries/en_US/index.aff"). */
export function readDataFile(address) {
  return new Uint8Array(readFileSync(join(root, "public", address)));
}

/** Whether dist/ holds a build, and whether it holds the file at an address. */
export const distBuilt = () => existsSync(join(root, "dist", "index.html"));
export const distHas = (address) => existsSync(join(root, "dist", address));

/** All built style sheets joined, or "" without a build. */
export function distCss() {
  const dir = join(root, "dist", "assets");
  if (!existsSync(dir)) return "";
  return readdirSync(dir)
    .filter((f) => f.endsWith(".css"))
    .map((f) => readFileSync(join(dir, f), "utf8"))
    .join("\n");
}

/** Whether the generated data holds the file at an address. */
export const dataHas = (address) => existsSync(join(root, "public", address));

/** The interface's own style sheets under src/, by path, with their text. */
export function sourceCss() {
  const out = [];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, e.name);
      if (e.isDirectory()) walk(path);
      else if (e.name.endsWith(".css")) out.push({ path: path.slice(root.length + 1), text: readFileSync(path, "utf8") });
    }
  };
  walk(join(root, "src"));
  return out;
}

/** Text of a file by its path from the repository's root ("resources/third-party.json"). */
export function readProjectFile(path) {
  return readFileSync(join(root, "..", path), "utf8");
}
