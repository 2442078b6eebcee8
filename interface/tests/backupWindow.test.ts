// The main window's side of backups and closing: the close request handled
// by the page, and the window bounds saved for the next start.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, jsonReply, removeFakeShell, type Received } from "./fakeShell";

interface Win {
  fullscreen: boolean;
  maximized: boolean;
  scale: number;
  pos: { x: number; y: number };
  size: { width: number; height: number };
}

let received: Received[];
let callbacks: Map<number, (d: unknown) => void>;
let win: Win;

async function freshShell(extra: (r: Received) => Response | null = () => null) {
  vi.resetModules();
  win = { fullscreen: false, maximized: false, scale: 2, pos: { x: 200, y: 100 }, size: { width: 1600, height: 1200 } };
  let nextEvent = 1;
  const shell = installFakeShell((r) => {
    const answered = extra(r);
    if (answered) return answered;
    switch (r.cmd) {
      case "plugin:event|listen":
        return jsonReply(nextEvent++);
      case "plugin:window|is_fullscreen":
        return jsonReply(win.fullscreen);
      case "plugin:window|is_maximized":
        return jsonReply(win.maximized);
      case "plugin:window|scale_factor":
        return jsonReply(win.scale);
      case "plugin:window|outer_position":
        return jsonReply(win.pos);
      case "plugin:window|inner_size":
        return jsonReply(win.size);
      default:
        return jsonReply(null);
    }
  });
  received = shell.received;
  callbacks = shell.callbacks;
  // Loaded on demand by the code under test; loaded here first so fake timers
  // never race the module loader.
  await import("../src/bridge/window");
}

/** Delivers a window event the way the shell does. */
function fire(event: string, payload: unknown = null) {
  const listens = received.filter((r) => r.cmd === "plugin:event|listen" && (r.json as { event: string }).event === event);
  expect(listens.length).toBeGreaterThan(0);
  for (const l of listens) callbacks.get((l.json as { handler: number }).handler)?.({ event, id: 1, payload });
}

const saved = () => received.filter((r) => r.cmd === "save_window_state").map((r) => (r.json as { state: unknown }).state);

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe("window bounds", () => {
  it("saves logical bounds 500 ms after the last move or resize, and once at start", async () => {
    await freshShell();
    const { installWindowBounds } = await import("../src/app/windowBounds");
    installWindowBounds();
    await vi.advanceTimersByTimeAsync(499);
    expect(saved()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saved()).toEqual([{ x: 100, y: 50, width: 800, height: 600, maximized: false }]);

    // A burst of moves saves once, with the latest position.
    for (let i = 0; i < 5; i++) {
      win.pos = { x: 300 + i * 10, y: 100 };
      fire("tamsu://move", win.pos);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(500);
    expect(saved().slice(1)).toEqual([{ x: 170, y: 50, width: 800, height: 600, maximized: false }]);
  });

  it("keeps the last normal bounds while maximised, and skips full screen", async () => {
    await freshShell();
    const { installWindowBounds } = await import("../src/app/windowBounds");
    installWindowBounds();
    await vi.advanceTimersByTimeAsync(500);
    win.maximized = true;
    win.pos = { x: 0, y: 0 };
    win.size = { width: 3840, height: 2160 };
    fire("tamsu://resize", win.size);
    await vi.advanceTimersByTimeAsync(500);
    fire("tamsu://move", win.pos);
    await vi.advanceTimersByTimeAsync(500);
    win.fullscreen = true;
    fire("tamsu://resize", win.size);
    await vi.advanceTimersByTimeAsync(500);
    const normal = { x: 100, y: 50, width: 800, height: 600 };
    expect(saved()).toEqual([
      { ...normal, maximized: false },
      { ...normal, maximized: true },
      { ...normal, maximized: true },
    ]);
  });

  it("sends nothing until one normal bound is known", async () => {
    await freshShell();
    win.maximized = true;
    const { installWindowBounds } = await import("../src/app/windowBounds");
    installWindowBounds();
    await vi.advanceTimersByTimeAsync(2000);
    expect(saved()).toEqual([]);
    win.maximized = false;
    win.scale = 1;
    fire("tamsu://resize", win.size);
    await vi.advanceTimersByTimeAsync(500);
    expect(saved()).toEqual([{ x: 200, y: 100, width: 1600, height: 1200, maximized: false }]);
  });
});

describe("close request", () => {
  it("is handled by the page, which flushes, backs up when due and destroys the window", async () => {
    const prefs = { destination: "/b", excludedBooks: [], keep: 10, includeHistory: true, onClose: true, intervalMinutes: 0, cloudAuto: false };
    await freshShell((r) => (r.cmd === "get_backup_state" ? jsonReply({ prefs, lastRuns: {} }) : r.cmd === "run_backup_all" ? jsonReply([]) : null));
    const { installCloseHandler } = await import("../src/app/closeSequence");
    const stop = installCloseHandler();
    await vi.advanceTimersByTimeAsync(0);
    fire("tamsu://close-requested");
    // A second request while closing changes nothing.
    fire("tamsu://close-requested");
    await vi.advanceTimersByTimeAsync(100);
    const order = received.map((r) => r.cmd).filter((c) => !c.startsWith("plugin:event|"));
    expect(order).toEqual(["get_backup_state", "plugin:window|hide", "run_backup_all", "plugin:window|destroy"]);
    expect(received.find((r) => r.cmd === "plugin:window|destroy")?.json).toEqual({ label: "main" });
    stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(received.some((r) => r.cmd === "plugin:event|unlisten" && (r.json as { event: string }).event === "tamsu://close-requested")).toBe(true);
  });
});
