// The backup section of the settings and the home screen's backup reminder,
// rendered against the fake shell.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import { failReply, installFakeShell, jsonReply, removeFakeShell, type Handler, type Received } from "./fakeShell";
import { until } from "./wait";
import { BackupSection, bookStatus, restoredTitle } from "../src/features/settings/BackupSection";
import { BackupReminder } from "../src/features/library/BackupReminder";
import { useBackups, DEFAULT_BACKUP_PREFS } from "../src/stores/backups";
import { useLibrary } from "../src/stores/library";
import { useNotices } from "../src/stores/notices";
import { useNavigation, installNavigationEvents } from "../src/stores/navigation";
import { parseTime, timeAgo } from "../src/shared/backupFormat";
import type { BackupPrefs, BackupRun, ProjectSummary } from "../src/bridge/commands";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function book(id: string, title = `Book ${id}`): ProjectSummary {
  return {
    id,
    folderName: `${id}.tamsuproj`,
    title,
    revaro: "",
    coverImage: { kind: "generated", path: null, generatedSeed: null },
    createdAt: "2026-01-01T00:00:00+00:00",
    updatedAt: "2026-01-01T00:00:00+00:00",
    bookType: "fiction",
    seriesId: null,
    coverAspect: null,
    wordCount: 10,
    wordGoal: null,
    archived: false,
  };
}

const minutesAgo = (m: number) => new Date(Date.now() - m * 60_000).toISOString();

let root: Root;
let host: HTMLDivElement;
let received: Received[];

async function settle() {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

/** A shell holding one backup state; `extra` answers or overrides single commands. */
function shell(prefs: Partial<BackupPrefs>, lastRuns: Record<string, BackupRun>, books: ProjectSummary[], extra: Record<string, Handler> = {}): Handler {
  return (r) => {
    if (extra[r.cmd]) return extra[r.cmd](r);
    switch (r.cmd) {
      case "get_backup_state":
        return jsonReply({ prefs: { ...DEFAULT_BACKUP_PREFS, ...prefs }, lastRuns });
      case "list_projects":
        return jsonReply(books);
      case "list_library_stacks":
      case "detect_sync_folders":
        return jsonReply([]);
      default:
        return jsonReply(null);
    }
  };
}

async function mount(node: React.ReactNode, handler: Handler) {
  received = installFakeShell(handler).received;
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  await act(async () => root.render(node));
  await settle();
}

const q = (sel: string) => host.querySelector<HTMLElement>(sel);
const texts = (sel: string) => [...host.querySelectorAll<HTMLElement>(sel)].map((e) => e.textContent);
const byText = (text: string) => [...host.querySelectorAll<HTMLElement>("button")].find((b) => b.textContent === text) ?? null;
const click = async (el: HTMLElement | null) => {
  expect(el).not.toBeNull();
  await act(async () => el!.click());
  await settle();
};
/** Waits (in real time) until a command has been sent; dialogs load on demand. */
async function sent(cmd: string) {
  await until(() => received.some((r) => r.cmd === cmd), `${cmd} sent`, { every: 10 });
  await settle();
  return received.find((r) => r.cmd === cmd);
}
const lastNotice = () => {
  const n = useNotices.getState().notices.at(-1);
  return n ? [n.kind, n.title, n.body] : null;
};

beforeEach(() => {
  localStorage.clear();
  useBackups.setState({ state: { prefs: DEFAULT_BACKUP_PREFS, lastRuns: {} }, loaded: false, running: false });
  useLibrary.setState({ projects: [], stacks: [], loaded: false, loading: false, error: null });
  useNotices.getState().clear();
});
afterEach(async () => {
  if (root) await act(async () => root.unmount());
  host?.remove();
  root = undefined as unknown as Root;
  host = undefined as unknown as HTMLDivElement;
  removeFakeShell();
  useNotices.getState().clear();
});

describe("backup texts", () => {
  const now = new Date(2026, 5, 10, 12, 0, 0);
  it.each([
    [false, { ok: true, at: "2026-06-10T11:55:00Z", error: null }, "Left out of automatic backups"],
    [true, undefined, "Not backed up yet"],
    [true, { ok: true, at: new Date(2026, 5, 10, 11, 55).toISOString(), error: null }, "Backed up 5 mins ago"],
    [true, { ok: false, at: "", error: "The backup folder can't be found. Is the drive connected?" }, "Couldn't back up: The backup folder can't be found. Is the drive connected?"],
    [true, { ok: false, at: "", error: null }, "Couldn't back up: unknown problem"],
  ])("book included %s, run %j reads %s", (included, run, text) => expect(bookStatus(included, run, now)).toBe(text));

  it.each([
    ["Dune", "Dune 2.tamsuproj", "Dune (restored)"],
    [null, "Dune (restored).tamsuproj", "Dune (restored)"],
    [null, 42, "Untitled"],
  ])("a restore of %s replying %j is announced as %s", (listed, reply, title) => expect(restoredTitle(listed, reply)).toBe(title));

  it("reads archive times as local wall time and run times with their offset", () => {
    expect(parseTime("2026-06-10 09:05:07")).toEqual(new Date(2026, 5, 10, 9, 5, 7));
    expect(parseTime("2026-06-10T09:05:07.123+02:00")?.toISOString()).toBe("2026-06-10T07:05:07.123Z");
    expect(parseTime("not a time")).toBeNull();
    expect(timeAgo("2026-06-10 11:00:00", now)).toBe("1 hour ago");
    expect(timeAgo("2026-06-09 08:05:00", now)).toBe("Yesterday, 08:05");
    expect(timeAgo(new Date(2026, 5, 1, 7, 4), now)).toMatch(/^.*1.*, 07:04$/);
  });
});

describe("backup section", () => {
  it("without a folder: says so and cannot back up", async () => {
    await mount(<BackupSection />, shell({}, {}, [book("a")]));
    expect(q('[data-testid="backup-destination"]')!.textContent).toBe("Not chosen yet");
    expect(q('[data-testid="backup-choose-folder"]')!.textContent).toBe("Choose folder…");
    expect(q('[data-testid="backup-last"]')!.textContent).toBe("No backup yet");
    expect((q('[data-testid="backup-now"]') as HTMLButtonElement).disabled).toBe(true);
    expect(texts('[data-testid="backup-book-status"]')).toEqual(["Not backed up yet"]);
  });

  it("backs up every book, lists statuses and leaves a book out", async () => {
    const runs = { a: { ok: true, at: minutesAgo(5), error: null }, b: { ok: false, at: minutesAgo(1), error: "disk full" } };
    await mount(
      <BackupSection />,
      shell({ destination: "/media/usb", excludedBooks: ["c"] }, runs, [book("a"), book("b"), book("c")], {
        run_backup_all: () => jsonReply([{ folderName: "a.tamsuproj", bookId: "a", title: "Book a", at: minutesAgo(0), error: null }]),
      }),
    );
    expect(q('[data-testid="backup-destination"]')!.textContent).toBe("/media/usb");
    expect(q('[data-testid="backup-choose-folder"]')!.textContent).toBe("Change…");
    expect(q('[data-testid="backup-last"]')!.textContent).toBe("Last backed up 5 mins ago");
    expect(texts('[data-testid="backup-book-status"]')).toEqual(["Backed up 5 mins ago", "Couldn't back up: disk full", "Left out of automatic backups"]);

    await click(q('[data-testid="backup-now"]'));
    expect(received.find((r) => r.cmd === "run_backup_all")?.json).toEqual({ onlyIfChanged: false });
    expect(lastNotice()).toEqual(["success", "Book backed up", '"Book a" is safe in your backup folder.']);

    // Ticking book a leaves it out; unticking c takes it back in.
    const box = (id: string) => q(`[data-book-id="${id}"] input[type="checkbox"]`) as HTMLInputElement;
    await click(box("a"));
    expect(received.filter((r) => r.cmd === "set_backup_prefs").at(-1)?.json).toMatchObject({ prefs: { excludedBooks: ["c", "a"] } });
    await click(box("c"));
    expect(received.filter((r) => r.cmd === "set_backup_prefs").at(-1)?.json).toMatchObject({ prefs: { excludedBooks: ["a"] } });
    expect(box("a").checked).toBe(false);
  });

  it("browses backups, restores one at a time and reports failures", async () => {
    let finish: (r: Response) => void = () => {};
    const entries = [
      { path: "/b/Vernaco Backups/Dune/Dune 2026-06-10 10-00-00.zip", fileName: "x.zip", bookTitle: "Dune", createdAt: "2026-06-10 10:00:00", size: 1536 * 1024 },
      { path: "/b/Vernaco Backups/Emma/Emma.zip", fileName: "y.zip", bookTitle: "Emma", createdAt: "2026-06-09 10:00:00", size: 900 },
    ];
    let listReply: () => Response | Promise<Response> = () => new Promise((r) => (finish = r));
    await mount(
      <BackupSection />,
      shell({ destination: "/b" }, {}, [], {
        list_backups: () => listReply(),
        restore_backup: (r) => ((r.json as { path: string }).path.includes("Emma") ? failReply("Not a Vernaco backup") : new Promise((res) => (finish = res))),
      }),
    );
    await click(byText("Browse backups"));
    expect(q('[data-testid="backup-list"]')!.textContent).toBe("Looking…");
    expect(byText("Hide backups")).not.toBeNull();
    finish(jsonReply(entries));
    await settle();
    expect(texts('[data-testid="backup-entry"] .muted').map((t) => t!.split(" · ")[1])).toEqual(["1.5 MB", "900 B"]);

    const restoreButtons = () => [...host.querySelectorAll<HTMLButtonElement>('[data-testid="backup-entry"] button')];
    await click(restoreButtons()[0]);
    expect(restoreButtons().map((b) => [b.textContent, b.disabled])).toEqual([["Restoring…", true], ["Restore", true]]);
    finish(jsonReply("Dune (restored).tamsuproj"));
    await settle();
    expect(lastNotice()).toEqual(["success", "Book restored", '"Dune (restored)" is back on your shelf as a new book. Your other books are untouched.']);
    expect(received.filter((r) => r.cmd === "list_projects").length).toBeGreaterThanOrEqual(2);

    await click(restoreButtons()[1]);
    expect(lastNotice()).toEqual(["error", "Couldn't restore that backup", "Not a Vernaco backup"]);
    expect(restoreButtons().map((b) => b.textContent)).toEqual(["Restore", "Restore"]);

    // Hiding and browsing again; a failing listing counts as empty.
    await click(byText("Hide backups"));
    expect(q('[data-testid="backup-list"]')).toBeNull();
    listReply = () => failReply("Choose a backup folder first.");
    await click(byText("Browse backups"));
    expect(q('[data-testid="backup-list"]')!.textContent).toBe("No backups in this folder yet.");
  });

  it("restores a chosen file and names it after its new folder", async () => {
    await mount(
      <BackupSection />,
      shell({ destination: "/b" }, {}, [], {
        "plugin:dialog|open": () => jsonReply("/home/me/Dune.zip"),
        restore_backup: () => jsonReply("Dune (restored) 2.tamsuproj"),
      }),
    );
    await click(byText("Choose a file…"));
    expect((await sent("plugin:dialog|open"))?.json).toEqual({
      options: { title: "Choose a Vernaco backup", filters: [{ name: "Vernaco backup", extensions: ["zip"] }], multiple: false, directory: false },
    });
    expect((await sent("restore_backup"))?.json).toEqual({ path: "/home/me/Dune.zip" });
    await settle();
    expect(lastNotice()).toEqual(["success", "Book restored", '"Dune (restored) 2" is back on your shelf as a new book. Your other books are untouched.']);
  });

  it("chooses a folder through the dialog or from the folders found", async () => {
    await mount(
      <BackupSection />,
      shell({}, {}, [], {
        "plugin:dialog|open": () => jsonReply("/media/usb"),
        detect_sync_folders: () => jsonReply([{ kind: "dropbox", label: "Dropbox", path: "/home/me/Dropbox" }]),
      }),
    );
    await click(q('[data-testid="backup-choose-folder"]'));
    expect((await sent("plugin:dialog|open"))?.json).toMatchObject({ options: { title: "Choose a folder for backups", directory: true } });
    await sent("set_backup_prefs");
    expect(q('[data-testid="backup-destination"]')!.textContent).toBe("/media/usb");
    await click(q('[data-testid="backup-found-folder"]'));
    expect(received.filter((r) => r.cmd === "set_backup_prefs").map((r) => (r.json as { prefs: BackupPrefs }).prefs.destination)).toEqual([
      "/media/usb",
      "/home/me/Dropbox",
    ]);
  });
});

describe("backup reminder", () => {
  it("asks to set up backups, opens the settings there, and stays away for 336 hours once closed", async () => {
    const stop = installNavigationEvents();
    await mount(<BackupReminder bookCount={1} />, shell({}, {}, []));
    expect(q('[data-testid="backup-reminder"]')!.textContent).toContain("Your books aren't backed up yet");
    await click(q('[data-testid="backup-reminder-setup"]'));
    expect(useNavigation.getState().screen).toEqual({ name: "settings", section: "backup" });
    await click(q('[data-testid="backup-reminder-close"]'));
    expect(q('[data-testid="backup-reminder"]')).toBeNull();
    const at = Number(localStorage.getItem("tamsu:backup-reminder-dismissed"));
    expect(Math.abs(Date.now() - at)).toBeLessThan(5000);
    stop();
    // Closed 337 hours ago: it shows again.
    await act(async () => root.unmount());
    localStorage.setItem("tamsu:backup-reminder-dismissed", String(Date.now() - 337 * 3_600_000));
    root = createTestRoot(host);
    await act(async () => root.render(<BackupReminder bookCount={1} />));
    expect(q('[data-testid="backup-reminder"]')).not.toBeNull();
  });

  it.each([
    ["no books: nothing", {}, {}, 0, null],
    ["a failed run", { destination: "/b" }, { a: { ok: true, at: minutesAgo(3), error: null }, b: { ok: false, at: minutesAgo(2), error: "disk full" } }, 1, "failed"],
    ["a destination but no backup yet: nothing", { destination: "/b" }, {}, 1, null],
    ["a recent backup", { destination: "/b" }, { a: { ok: true, at: minutesAgo(5), error: null } }, 1, "ok"],
    ["a backup older than a week", { destination: "/b" }, { a: { ok: true, at: minutesAgo(10_081), error: null } }, 1, "stale"],
  ])("%s", async (_, prefs, runs, count, state) => {
    await mount(<BackupReminder bookCount={count} />, shell(prefs, runs, []));
    const el = q('[data-testid="backup-reminder"]');
    expect(el?.getAttribute("data-state") ?? null).toBe(state);
    if (state === "failed") {
      expect(el!.textContent).toContain("A backup didn't work");
      expect(q('[data-testid="backup-reminder-check"]')!.title).toBe("disk full");
    }
    if (state === "ok") expect(el!.textContent).toBe("Backed up 5 mins ago");
    expect(el?.classList.contains("backup-reminder--warn") ?? false).toBe(state === "stale" || state === "failed");
  });

  it("leaves out failures of books that have left the library", async () => {
    useLibrary.setState({ projects: [book("a")], loaded: true });
    const runs = { a: { ok: true, at: minutesAgo(5), error: null }, gone: { ok: false, at: minutesAgo(1), error: "disk full" } };
    await mount(<BackupReminder bookCount={1} />, shell({ destination: "/b" }, runs, [book("a")]));
    expect(q('[data-testid="backup-reminder"]')!.getAttribute("data-state")).toBe("ok");
  });

  it("opens its panel and backs up every book from it", async () => {
    let finish: (r: Response) => void = () => {};
    await mount(
      <BackupReminder bookCount={2} />,
      shell({ destination: "/media/usb", keep: 20 }, { a: { ok: true, at: minutesAgo(90), error: null } }, [], {
        run_backup_all: () => new Promise((r) => (finish = r)),
      }),
    );
    await click(q('[data-testid="backup-reminder"]'));
    const panel = q('[data-testid="backup-panel"]')!;
    expect([...panel.querySelectorAll("dt")].map((d) => d.textContent)).toEqual(["Last backup", "Saved to", "Keeps"]);
    expect([...panel.querySelectorAll("dd")].map((d) => d.textContent)).toEqual(["2 hours ago", "/media/usb", "the last 20 backups of each book"]);
    await click(q('[data-testid="backup-panel-now"]'));
    expect(received.find((r) => r.cmd === "run_backup_all")?.json).toEqual({ onlyIfChanged: false });
    expect(q('[data-testid="backup-reminder"]')!.textContent).toBe("Backing up…");
    finish(jsonReply([]));
    await settle();
    expect(lastNotice()).toEqual(["info", "Nothing new to back up", "Your books haven't changed since the last backup."]);
    await click(byText("Close"));
    expect(q('[data-testid="backup-panel"]')).toBeNull();
  });
});
