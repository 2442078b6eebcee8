// Exchange files in the interface: the names and reports, the panel against the fake shell, and a
// file made in one library and opened in a second through the real back end.
import { afterEach, beforeEach, describe, expect, it, test } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import { failReply, installFakeShell, jsonReply, removeFakeShell, type Handler, type Received } from "./fakeShell";
import { INVOKE_BIN as BIN, join, startRealBackEnd, type RealBackEnd } from "./realBackend";
import type { Opened } from "../src/bridge/commands";
import { cleanName, madeReport, openedReport, proposedFileName } from "../src/features/exchange/exchange";
import { inviteRoles } from "../src/shared/roles";
import { settle, until } from "./wait";
import { ExchangePanel } from "../src/features/exchange/ExchangePanel";
import { openSharedFile } from "../src/features/exchange/openFile";
import { useNotices } from "../src/stores/notices";
import { useLibrary } from "../src/stores/library";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const opened = (o: Partial<Opened>): Opened => ({ kind: "merged", title: "Tide", from: "Ann", role: "editor", taken: 0, merged: 0, conflicts: [], warnings: [], ...o });

describe("names and reports", () => {
  it("cleans names and proposes file names", () => {
    const rows: [string, string, number | undefined, string][] = [
      ["Tide", "Ann", undefined, "Tide - for Ann.vernacoshare"],
      ['  A/B: "C"?  ', " <Bo>|* ", undefined, "AB C - for Bo.vernacoshare"],
      ["", "", undefined, "Book - for collaborator.vernacoshare"],
      ["///", "\\", 3, "Book - for collaborator (round 3).vernacoshare"],
      ["Tide", "Ann", 2, "Tide - for Ann (round 2).vernacoshare"],
    ];
    for (const [title, name, round, want] of rows) expect(proposedFileName(title, name, round)).toBe(want);
    expect(cleanName(' a\\b/c:d*e?f"g<h>i|j ')).toBe("abcdefghij");
  });

  it("offers the roles a book can give", () => {
    expect(inviteRoles("fiction")).toEqual(["cowriter", "editor", "commenter", "viewer"]);
    expect(inviteRoles("nonfiction")).toEqual(["cowriter", "editor", "commenter", "viewer"]);
    expect(inviteRoles("children")).toEqual(["cowriter", "viewer"]);
  });

  it("words a made file", () => {
    expect(madeReport({ files: 1, warnings: [] }, "/home/a/Tide - for Ann.vernacoshare")).toEqual({
      title: "File ready",
      body: "1 file saved to Tide - for Ann.vernacoshare. Send it any way you like.",
      warnings: [],
    });
    const r = madeReport({ files: 12, warnings: ["a", "b", "c"] }, "C:\\x\\f.vernacoshare");
    expect(r.body).toBe("12 files saved to f.vernacoshare. Send it any way you like.");
    expect(r.warnings).toEqual(["a", "b"]);
  });

  it("words an opened file", () => {
    const rows: [Partial<Opened>, string, string, boolean][] = [
      [{ kind: "new", role: "cowriter" }, "“Tide” is on your shelf", "From Ann. You are co-writer.", false],
      [{ kind: "new", from: "", role: "viewer" }, "“Tide” is on your shelf", "From the sender. You are viewer.", false],
      [{}, "Opened Ann's file", "Nothing new in it", false],
      [{ from: "" }, "Opened the file", "Nothing new in it", false],
      [{ taken: 1 }, "Opened Ann's file", "1 change taken in", false],
      [{ taken: 2, merged: 1 }, "Opened Ann's file", "3 changes taken in", false],
      [
        { merged: 1, conflicts: ["Opening"] },
        "Opened Ann's file",
        "1 change taken in. 1 scene was changed in the same place (yours was kept; theirs is in the scene's history)",
        true,
      ],
      [
        { taken: 4, conflicts: ["A", "B"], warnings: ["first", "second"] },
        "Opened Ann's file",
        "4 changes taken in. 2 scenes were changed in the same place (yours was kept; theirs is in the scene's history). first",
        true,
      ],
      [{ warnings: ["A comment was refused."] }, "Opened Ann's file", "Nothing new in it. A comment was refused.", true],
    ];
    for (const [o, title, body, warn] of rows) expect(openedReport(opened(o))).toEqual({ title, body, warn });
  });
});

// ---- the panel against the fake shell ---------------------------------------------------------

let root: Root | null = null;
let host: HTMLDivElement;
let received: Received[];


const q = (id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);
const qa = (id: string) => [...host.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
const notices = () => useNotices.getState().notices.map((n) => [n.kind, n.title, n.body ?? ""]);
const sent = (cmd: string) => received.filter((r) => r.cmd === cmd);

async function click(el: HTMLElement | null) {
  expect(el).not.toBeNull();
  await act(async () => el!.click());
  await settle();
}

async function type(el: HTMLElement | null, value: string) {
  const input = el as HTMLInputElement | HTMLSelectElement;
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

async function render(el: React.ReactElement) {
  await act(async () => root!.render(el));
  await settle();
}

beforeEach(() => {
  localStorage.clear();
  useNotices.setState({ notices: [] });
  useLibrary.setState({ projects: [], stacks: [], loaded: false, loading: false, error: null });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  host.remove();
  removeFakeShell();
});

function shell(answers: Record<string, Handler>): void {
  received = installFakeShell((r) => (answers[r.cmd] ? answers[r.cmd](r) : jsonReply(r.cmd === "list_projects" || r.cmd === "list_library_stacks" ? [] : null))).received;
}

describe("the exchange panel", () => {
  it("lists the owner's partners and makes a file for a new one", async () => {
    const partners = [
      { exchangeId: "x1", name: "Ann", theirRole: "editor", round: 2, lastAt: Date.now() - 3 * 3600_000 },
      { exchangeId: "x2", name: "", theirRole: "viewer", round: 0, lastAt: null },
    ];
    shell({
      exchange_partners: () => jsonReply(partners),
      "plugin:dialog|save": () => jsonReply("/tmp/out/Tide - for Bo.vernacoshare"),
      exchange_create: () => jsonReply({ exchangeId: "x3", files: 5, bytes: 10, warnings: ["w1", "w2", "w3"] }),
    });
    await render(<ExchangePanel folderName="Tide.tamsuproj" title="Tide: Two" bookType="fiction" />);
    expect(qa("exchange-partner").map((li) => li.textContent)).toEqual([
      expect.stringContaining("AnnEditorLast file 3 hours ago"),
      expect.stringContaining("CollaboratorViewerNo files yet"),
    ]);

    await click(q("exchange-make"));
    expect([...q("exchange-role")!.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["Co-writer", "Editor", "Commenter", "Viewer"]);
    expect((q("exchange-role") as HTMLSelectElement).value).toBe("editor");
    expect((q("exchange-make-submit") as HTMLButtonElement).disabled).toBe(true);
    await type(q("exchange-partner-name"), " Bo ");
    await type(q("exchange-role"), "commenter");
    expect(q("exchange-role-description")!.textContent).toBe("Can read and add comments, but not change the text.");
    await act(async () => q("exchange-make-form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await until(() => sent("exchange_create").length === 1, "the file");
    await settle();
    expect(sent("plugin:dialog|save")[0].json).toEqual({
      options: { title: "Save the file for your partner", defaultPath: "Tide Two - for Bo.vernacoshare", filters: [{ name: "Vernaco shared book", extensions: ["vernacoshare"] }] },
    });
    expect(sent("exchange_create")[0].json).toEqual({
      folderName: "Tide.tamsuproj",
      myName: "Me",
      partnerName: "Bo",
      role: "commenter",
      dest: "/tmp/out/Tide - for Bo.vernacoshare",
    });
    expect(notices()).toEqual([
      ["success", "File ready", "5 files saved to Tide - for Bo.vernacoshare. Send it any way you like."],
      ["warning", "Not everything was included", "w1"],
      ["warning", "Not everything was included", "w2"],
    ]);
    // The list is read again after the action.
    expect(sent("exchange_partners").length).toBe(2);
    expect(q("exchange-make-form")).toBeNull();
  });

  it("sends an update for the next round, and shows a failure with its message", async () => {
    localStorage.setItem("tamsu:author-name", "  ");
    let fail = false;
    shell({
      exchange_partners: () => jsonReply([{ exchangeId: "x1", name: "Ann", theirRole: "cowriter", round: 2, lastAt: null }]),
      "plugin:dialog|save": () => jsonReply("/tmp/f.vernacoshare"),
      exchange_update: () => (fail ? failReply({ code: "nothing_new", message: "There is nothing new to send.", extra: null }) : jsonReply({ files: 1, warnings: [] })),
    });
    await render(<ExchangePanel folderName="T.tamsuproj" title="Tide" bookType="fiction" />);
    await click(q("exchange-send-update"));
    await until(() => sent("exchange_update").length === 1, "the update");
    expect((sent("plugin:dialog|save")[0].json as { options: { defaultPath: string } }).options.defaultPath).toBe("Tide - for Ann (round 3).vernacoshare");
    expect(sent("exchange_update")[0].json).toEqual({ folderName: "T.tamsuproj", exchangeId: "x1", myName: "Me", dest: "/tmp/f.vernacoshare" });
    fail = true;
    useNotices.setState({ notices: [] });
    await click(q("exchange-send-update"));
    await until(() => notices().length > 0, "the failure");
    expect(notices()).toEqual([["error", "That didn't work", "There is nothing new to send."]]);
  });

  it("a cancelled save dialog makes nothing and removing asks the back end", async () => {
    shell({
      exchange_partners: () => jsonReply([{ exchangeId: "x1", name: "Ann", theirRole: "editor", round: 0, lastAt: null }]),
      "plugin:dialog|save": () => jsonReply(null),
    });
    await render(<ExchangePanel folderName="T.tamsuproj" title="Tide" bookType="children" />);
    await click(q("exchange-make"));
    expect([...q("exchange-role")!.querySelectorAll("option")].map((o) => o.value)).toEqual(["cowriter", "viewer"]);
    await type(q("exchange-partner-name"), "Bo");
    await act(async () => q("exchange-make-form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await until(() => sent("plugin:dialog|save").length === 1, "the dialog");
    await settle();
    expect(sent("exchange_create")).toEqual([]);
    expect(notices()).toEqual([]);
    await click(q("exchange-remove"));
    await until(() => sent("exchange_remove").length === 1, "the removal");
    expect(sent("exchange_remove")[0].json).toEqual({ exchangeId: "x1" });
  });

  it("a partner sees who sent the book and the role it gave them", async () => {
    localStorage.setItem("tamsu:exchange-role:T.tamsuproj", "editor");
    shell({ exchange_partners: () => jsonReply([{ exchangeId: "x1", name: "Mia", theirRole: "owner", round: 1, lastAt: null }]) });
    await render(<ExchangePanel folderName="T.tamsuproj" title="Tide" bookType="fiction" />);
    expect(q("exchange-owner-view")).toBeNull();
    expect(q("exchange-from")!.textContent).toBe("Mia sent you this book.");
    expect(q("exchange-role-line")!.textContent).toBe("You are editor. Suggests changes and comments. The owner or a co-writer accepts or rejects them.");
    expect(q("exchange-send-mine")).not.toBeNull();
    expect(q("exchange-open-theirs")).not.toBeNull();
  });

  it("opening a file: cancelled, failed, and an update with conflicts", async () => {
    let pick: string | null = null;
    shell({
      "plugin:dialog|open": () => jsonReply(pick),
      exchange_open: () =>
        pick === "/bad"
          ? failReply({ code: "not_a_package", message: "This isn't a Vernaco shared file.", extra: null })
          : jsonReply(opened({ folder: "T.tamsuproj", merged: 2, conflicts: ["One"] })),
    });
    expect(await openSharedFile("Couldn't open that file")).toBeNull();
    expect(sent("exchange_open")).toEqual([]);
    expect((sent("plugin:dialog|open")[0].json as { options: unknown }).options).toEqual({
      title: "Open a shared file",
      filters: [{ name: "Vernaco shared book", extensions: ["vernacoshare"] }],
      multiple: false,
      directory: false,
    });
    pick = "/bad";
    expect(await openSharedFile("Couldn't open that file")).toBeNull();
    expect(notices()).toEqual([["error", "Couldn't open that file", "This isn't a Vernaco shared file."]]);
    pick = "/good";
    useNotices.setState({ notices: [] });
    expect((await openSharedFile("x"))?.kind).toBe("merged");
    expect(notices()).toEqual([
      ["warning", "Opened Ann's file", "2 changes taken in. 1 scene was changed in the same place (yours was kept; theirs is in the scene's history)"],
    ]);
    expect(sent("list_projects").length).toBe(1);
  });
});

// ---- two libraries, the real back end -----------------------------------------------------------

let a: RealBackEnd | null = null;
let b: RealBackEnd | null = null;

afterEach(() => {
  // Each disposal removes the fake shell too; the HOMEs go with them.
  a?.dispose();
  b?.dispose();
  a = b = null;
});

const doc = (text: string) => ({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }] });

test.skipIf(!BIN)("a file made in one library opens in a second, and the partner's changes come back", async () => {
  a = await startRealBackEnd("vernaco-exchange-a-");
  b = await startRealBackEnd("vernaco-exchange-b-");
  const fs = a.fs;
  const drop = join(a.home, "drop");
  fs.mkdirSync(drop);
  const ok = (r: { ok?: unknown; err?: unknown }) => {
    expect(r.err).toBeUndefined();
    return r.ok as any;
  };
  const [manifest, folder] = ok(a.invoke("create_project", { title: "Tide", subtitle: "", revaro: "Mia", synopsis: "", bookType: "fiction" }));
  const sceneId: string = manifest.structure[0].scenes[0].id;
  ok(a.invoke("write_scene", { folderName: folder, scene: { schemaVersion: 1, id: sceneId, wordCount: 2, updatedAt: "2026-01-01T00:00:00+00:00", doc: doc("Mia's opening.") } }));

  // Which library the window shows, and where the next dialogs point.
  let side: RealBackEnd = a;
  let savePath = "";
  let openPath = "";
  received = installFakeShell((r) => {
    if (r.cmd === "plugin:dialog|save") return jsonReply(savePath);
    if (r.cmd === "plugin:dialog|open") return jsonReply(openPath);
    const res = side.invoke(r.cmd, r.json ?? {});
    return "ok" in res ? jsonReply(res.ok) : failReply(res.err);
  }).received;

  localStorage.setItem("tamsu:author-name", "Mia");
  await render(<ExchangePanel folderName={folder} title="Tide" bookType="fiction" />);
  await until(() => q("exchange-nobody"), "the empty partner list");
  await click(q("exchange-make"));
  await type(q("exchange-partner-name"), "Ann");
  await type(q("exchange-role"), "cowriter");
  savePath = join(drop, "Tide - for Ann.vernacoshare");
  await act(async () => q("exchange-make-form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
  await until(() => q("exchange-partner"), "the new partner");
  expect(q("exchange-partner")!.textContent).toContain("AnnCo-writer");
  expect(notices()[0]).toEqual(["success", "File ready", expect.stringMatching(/^\d+ files? saved to Tide - for Ann\.vernacoshare\. Send it any way you like\.$/)]);
  await act(async () => root!.unmount());

  // The second library opens it as a new book.
  side = b;
  localStorage.setItem("tamsu:author-name", "Ann");
  useNotices.setState({ notices: [] });
  openPath = savePath;
  const got = await openSharedFile("Couldn't open that file");
  expect(notices()).toEqual([["success", "“Tide” is on your shelf", "From Mia. You are co-writer."]]);
  expect(useLibrary.getState().projects.map((p) => p.title)).toEqual(["Tide"]);
  const theirs = got!.folder!;
  ok(b.invoke("write_scene", { folderName: theirs, scene: { schemaVersion: 1, id: sceneId, wordCount: 3, updatedAt: "2026-01-01T00:00:00+00:00", doc: doc("Ann's better opening.") } }));

  root = createTestRoot(host);
  await render(<ExchangePanel folderName={theirs} title="Tide" bookType="fiction" />);
  await until(() => q("exchange-partner-view"), "the partner view");
  expect(q("exchange-from")!.textContent).toMatch(/^Mia sent you this book/);
  expect(q("exchange-role-line")!.textContent).toMatch(/^You are co-writer\./);
  savePath = join(drop, "Tide - for Mia (round 1).vernacoshare");
  await click(q("exchange-send-mine"));
  await until(() => notices().some((n) => n[1] === "File ready"), "the update file");
  expect((sent("plugin:dialog|save").at(-1)!.json as { options: { defaultPath: string } }).options.defaultPath).toBe(
    "Tide - for Mia (round 2).vernacoshare",
  );

  // Back in the first library the change report names the change.
  side = a;
  useNotices.setState({ notices: [] });
  openPath = savePath;
  await openSharedFile("Couldn't open that file");
  expect(notices()).toEqual([["success", "Opened Ann's file", "1 change taken in"]]);
  expect(a.readJson(join(a.library, folder, "scenes", `${sceneId}.json`)).doc.content[0].content[0].text).toBe("Ann's better opening.");
  // The same file twice says so.
  useNotices.setState({ notices: [] });
  await openSharedFile("Couldn't open that file");
  expect(notices()).toEqual([["error", "Couldn't open that file", "You already opened this file."]]);
}, 60_000);
