// The real back end behind the fake shell: one vernaco-invoke process per
// command, in a temporary HOME. Tests using it run when VERNACO_INVOKE names
// the harness (CTest sets it).
import { failReply, installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";

// Node's modules, typed as far as used here (the interface has no Node types).
export interface NodeFs {
  mkdirSync(p: string): void;
  mkdtempSync(prefix: string): string;
  readFileSync(p: string, encoding?: string): string & Uint8Array;
  readdirSync(p: string): string[];
  rmSync(p: string, o: { recursive: boolean; force: boolean }): void;
  writeFileSync(p: string, data: string): void;
}
type ExecFileSync = (file: string, args: string[], o: { input: string; env: Record<string, string | undefined> }) => Uint8Array;

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const load = <T,>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;

export const INVOKE_BIN = env.VERNACO_INVOKE ?? "";
export const join = (...parts: string[]) => parts.join("/");

export interface RealBackEnd {
  fs: NodeFs;
  home: string;
  /** The library folder in the temporary HOME. */
  library: string;
  /** One command straight to the harness, without the shell. */
  invoke(cmd: string, args: unknown): { ok?: unknown; err?: unknown };
  readJson(path: string): any;
  /** Removes the fake shell and the temporary HOME. */
  dispose(): void;
}

/** Starts a temporary HOME and routes every bridge call to the real back end. */
export async function startRealBackEnd(prefix: string): Promise<RealBackEnd> {
  const fs = await load<NodeFs>("node:fs");
  const { execFileSync } = await load<{ execFileSync: ExecFileSync }>("node:child_process");
  const home = fs.mkdtempSync(join(env.TMPDIR || "/tmp", prefix));
  fs.mkdirSync(join(home, "Documents"));
  fs.mkdirSync(join(home, ".config"));
  fs.writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  const invoke = (cmd: string, args: unknown) => {
    const line = JSON.stringify({ cmd, args }) + "\n";
    const out = execFileSync(INVOKE_BIN, [], { input: line, env: { ...env, HOME: home, XDG_CONFIG_HOME: "" } });
    return JSON.parse(out.toString().trim().split("\n").pop()!) as { ok?: unknown; err?: unknown };
  };
  installFakeShell((req) => {
    const r = invoke(req.cmd, req.json ?? {});
    return "ok" in r ? jsonReply(r.ok) : failReply(r.err);
  });
  return {
    fs,
    home,
    library: join(home, "Documents", "Tamsu Revaro"),
    invoke,
    readJson: (p) => JSON.parse(fs.readFileSync(p, "utf8")),
    dispose: () => {
      removeFakeShell();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}
