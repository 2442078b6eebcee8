// Two HOMEs share a book through the real back end and the test cloud service: the editor of the
// book suggests a change in the manuscript editor and syncs; the owner syncs, finds it in the
// changes tab, accepts it and syncs; the editor's copy ends with the accepted text and no marks.
// Runs when VERNACO_INVOKE and VERNACO_TEST_CLOUD name the harness and the service (CTest runs it
// on a keyring of its own).
import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, expect, test } from "vitest";
import type { Editor } from "@tiptap/core";
import { ManuscriptEditor } from "../src/features/editor/ManuscriptEditor";
import type { EditingMode, EditorHandle } from "../src/features/editor/types";
import type { BookManifest, DocNode, SceneFile } from "../src/bridge/commands";
import { useSettings } from "../src/stores/settings";
import { failReply, installFakeShell, jsonReply } from "./fakeShell";
import { INVOKE_BIN, startRealBackEnd, type RealBackEnd } from "./realBackend";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const CLOUD_BIN = env.VERNACO_TEST_CLOUD ?? "";
const load = <T,>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;
// The fake shell takes over fetch; the service is spoken to directly.
const netFetch = globalThis.fetch.bind(globalThis);

interface Child {
  kill(): void;
  stdin: { end(): void };
}
let cloud: Child | null = null;
let a: RealBackEnd | null = null;
let b: RealBackEnd | null = null;
let root: Root | null = null;
let host: HTMLDivElement | null = null;

afterEach(async () => {
  if (root) await act(async () => root!.unmount());
  host?.remove();
  a?.dispose();
  b?.dispose();
  cloud?.stdin.end();
  cloud?.kill();
  a = b = null;
  cloud = null;
  root = null;
});

const ok = (r: { ok?: unknown; err?: unknown }) => {
  expect(r.err).toBeUndefined();
  return r.ok as any;
};

/** Starts the test cloud service on a free port; it stays up while its standard input is open. */
async function startCloud(): Promise<string> {
  const net = await load<{ createServer(): { listen(p: number, h: string, cb: () => void): void; address(): { port: number }; close(cb: () => void): void } }>("node:net");
  const port = await new Promise<number>((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const p = s.address().port;
      s.close(() => resolve(p));
    });
  });
  const { spawn } = await load<{ spawn(cmd: string, args: string[], o: { stdio: string[] }): Child }>("node:child_process");
  cloud = spawn(CLOUD_BIN, [String(port)], { stdio: ["pipe", "ignore", "ignore"] });
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 200; i++) {
    try {
      if ((await netFetch(`${url}/v1/health`)).ok) return url;
    } catch {
      // not up yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("the test cloud service did not start");
}

/** Signs up in one harness process: the sign-up waiting for its code lives in that process. */
async function makeAccount(side: RealBackEnd, url: string, email: string) {
  const { spawn } = await load<{
    spawn(cmd: string, args: string[], o: { env: Record<string, string | undefined> }): {
      stdin: { write(s: string): void; end(): void };
      stdout: { on(ev: "data", fn: (b: { toString(): string }) => void): void };
    };
  }>("node:child_process");
  const p = spawn(INVOKE_BIN, [], { env: { ...env, HOME: side.home, XDG_CONFIG_HOME: "" } });
  let out = "";
  const waiters: (() => void)[] = [];
  p.stdout.on("data", (d) => {
    out += d.toString();
    waiters.splice(0).forEach((w) => w());
  });
  const reply = async (cmd: string, args: unknown, n: number) => {
    p.stdin.write(JSON.stringify({ cmd, args }) + "\n");
    while (out.split("\n").filter(Boolean).length < n) await new Promise<void>((r) => waiters.push(r));
    return JSON.parse(out.split("\n").filter(Boolean)[n - 1]) as { ok?: unknown; err?: unknown };
  };
  ok(await reply("cloud_signup", { email, password: "a quiet river at dawn" }, 1));
  const text = await (await netFetch(`${url}/_test/code?email=${encodeURIComponent(email)}`)).text();
  const code = /"code":"(\d{6})"/.exec(text)?.[1];
  expect(code, text).toBeTruthy();
  ok(await reply("cloud_verify", { email, code }, 2));
  p.stdin.end();
}

const sceneText = (doc: unknown) => ((doc as DocNode).content ?? []).map((bl) => (bl.content ?? []).map((t) => t.text).join("")).join("\n");
const marksOf = (doc: unknown) => JSON.stringify(doc).match(/"type":"suggestion\w+"/g) ?? [];

async function settle(ms = 0) {
  await act(async () => new Promise((r) => setTimeout(r, ms)));
  for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

/** The manuscript editor on one side's library, showing one scene. */
async function openEditor(side: RealBackEnd, folderName: string, sceneId: string, mode?: EditingMode): Promise<{ ed: Editor; ref: React.RefObject<EditorHandle | null> }> {
  installFakeShell((r) => {
    const res = side.invoke(r.cmd, r.json ?? {});
    return "ok" in res ? jsonReply(res.ok) : failReply(res.err);
  });
  if (root) await act(async () => root!.unmount());
  host?.remove();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  const manifest = ok(side.invoke("read_manifest", { folderName })) as BookManifest;
  const chapterId = (manifest.structure as { id: string }[])[0].id;
  const ref = createRef<EditorHandle>();
  await act(async () => root!.render(<ManuscriptEditor ref={ref} folderName={folderName} manifest={manifest} selection={{ kind: "scene", chapterId, sceneId }} mode={mode} />));
  for (let i = 0; i < 200 && host.querySelector("[data-testid=editor]")?.getAttribute("data-state") === "loading"; i++) await settle(10);
  expect(host.querySelector("[data-testid=editor]")?.getAttribute("data-state")).toBe("saved");
  return { ed: ref.current!.editor()!, ref };
}

test.skipIf(!INVOKE_BIN || !CLOUD_BIN)(
  "an editor's suggestion goes to the owner, who accepts it, and comes back accepted and unmarked",
  async () => {
    const url = await startCloud();
    env.VERNACO_CLOUD_URL = url;
    a = await startRealBackEnd("vernaco-review-owner-");
    b = await startRealBackEnd("vernaco-review-editor-");
    await makeAccount(b, url, "bea@example.com");
    await makeAccount(a, url, "ada@example.com");

    // The owner's book, shared with Bea as its editor.
    const [manifest, folder] = ok(a.invoke("create_project", { title: "Harbour", subtitle: "", revaro: "Ada", synopsis: "", bookType: "fiction" }));
    const sceneId: string = manifest.structure[0].scenes[0].id;
    const doc = { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "The old boat rocked." }] }] };
    ok(a.invoke("write_scene", { folderName: folder, scene: { schemaVersion: 1, id: sceneId, wordCount: 4, updatedAt: "2026-01-01T00:00:00+00:00", doc } }));
    ok(a.invoke("collab_enable", { folderName: folder }));
    ok(a.invoke("collab_invite", { folderName: folder, email: "bea@example.com", role: "editor" }));
    ok(a.invoke("collab_sync", { folderName: folder, auto: false }));

    const [invite] = ok(b.invoke("collab_invites", {})) as { ownerHandle: string; bookId: string; ownerEmail: string; role: string }[];
    expect(invite.role).toBe("editor");
    const folderB = ok(b.invoke("collab_accept_with_progress", { ownerHandle: invite.ownerHandle, bookId: invite.bookId, ownerEmail: invite.ownerEmail })) as string;

    // Bea types over "old" in the editor, suggesting as her role has it.
    localStorage.setItem("tamsu:author-name", "Bea");
    useSettings.getState().reload();
    {
      const { ed, ref } = await openEditor(b, folderB, sceneId, "suggesting");
      let at = -1;
      ed.state.doc.descendants((n, pos) => {
        if (at < 0 && n.isText && n.text!.includes("old")) at = pos + n.text!.indexOf("old");
      });
      await act(async () => {
        ed.commands.setTextSelection({ from: at, to: at + 3 });
      });
      for (const ch of "young") {
        await act(async () => {
          const view = ed.view;
          const { from, to } = view.state.selection;
          view.someProp("handleTextInput", (f) => f(view, from, to, ch, () => view.state.tr.insertText(ch, from, to)));
        });
      }
      await act(async () => ref.current!.flush());
    }
    const synced = ok(b.invoke("collab_sync", { folderName: folderB, auto: false }));
    expect(JSON.stringify(synced)).not.toContain("suggesting the change"); // not refused by the role rules

    // Ada syncs, finds the suggestion in the changes tab and accepts it.
    ok(a.invoke("collab_sync", { folderName: folder, auto: false }));
    localStorage.setItem("tamsu:author-name", "Ada");
    useSettings.getState().reload();
    {
      const { ed, ref } = await openEditor(a, folder, sceneId);
      const q = (sel: string) => host!.querySelector<HTMLElement>(sel);
      await act(async () => q("[data-testid=toolbar-tab-review]")!.click());
      await act(async () => q("[data-testid=tool-changes]")!.click());
      const items = [...host!.querySelectorAll<HTMLElement>("[data-testid=review-suggestion]")];
      expect(items.map((i) => i.querySelector(".vn-suggestion-text")!.textContent)).toEqual(["old", "young"]);
      expect(items[0].textContent).toContain("Bea");
      await act(async () => q("[data-testid=review-accept-all]")!.click());
      expect(ed.getText()).toBe("The young boat rocked.");
      await act(async () => ref.current!.flush());
    }
    ok(a.invoke("collab_sync", { folderName: folder, auto: false }));

    // Bea's copy ends with the accepted text and no marks.
    ok(b.invoke("collab_sync", { folderName: folderB, auto: false }));
    const sceneB = ok(b.invoke("read_scene", { folderName: folderB, sceneId })) as SceneFile;
    expect(sceneText(sceneB.doc)).toBe("The young boat rocked.");
    expect(marksOf(sceneB.doc)).toEqual([]);
    expect(sceneB.wordCount).toBe(4);
  },
  120_000,
);
