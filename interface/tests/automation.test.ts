// The hooks real-window tests and benchmarks reach on `window` are there only while a test driver
// controls the web view, and only the automation module puts them there.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";

type Automation = typeof import("../src/shared/automation");

const SOURCES = import.meta.glob<string>("../src/**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true });

/** The `window.__vernaco…` globals set now. */
const hooksOnWindow = () => Object.getOwnPropertyNames(window).filter((n) => n.startsWith("__vernaco"));

function driven(on: boolean) {
  if (on) Object.defineProperty(navigator, "webdriver", { value: true, configurable: true });
  else delete (navigator as { webdriver?: boolean }).webdriver;
}

/** The real modules that register at load and at start, loaded afresh. */
async function start(): Promise<{ automation: Automation; stopClose: () => void }> {
  vi.resetModules();
  installFakeShell(() => jsonReply(1));
  await import("../src/features/editor/sceneSaving");
  const { installCloseHandler } = await import("../src/app/closeSequence");
  const stopClose = installCloseHandler();
  return { automation: await import("../src/shared/automation"), stopClose };
}

let stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  for (const name of hooksOnWindow()) delete (window as unknown as Record<string, unknown>)[name];
  removeFakeShell();
  driven(false);
});

describe("automation hooks", () => {
  it("without a test driver no hook is set", async () => {
    driven(false);
    const { automation, stopClose } = await start();
    stops.push(stopClose);
    for (const name of ["editorStats", "cover", "pictureBook", "test"] as const) stops.push(automation.register(name, () => ({})));
    expect(automation.underAutomation()).toBe(false);
    expect(hooksOnWindow()).toEqual([]);
  });

  it("under a test driver the hooks are there, read live, and go with their registration", async () => {
    driven(true);
    const { automation, stopClose } = await start();
    stops.push(stopClose);
    const w = window as unknown as Record<string, unknown> & {
      __vernacoEditorStats: unknown;
      __vernacoTest: { hangSave: () => boolean; closeReady: () => boolean };
    };
    expect(w.__vernacoEditorStats).toEqual({ saves: 0, scenes: 0, buildMs: 0, writeMs: 0 });
    expect(typeof w.__vernacoTest.hangSave).toBe("function");
    expect(typeof w.__vernacoTest.closeReady()).toBe("boolean");

    let shown = { page: 1 };
    const first = automation.register("pictureBook", () => shown);
    expect(w.__vernacoPictureBook).toEqual({ page: 1 });
    shown = { page: 2 };
    expect(w.__vernacoPictureBook).toEqual({ page: 2 });
    // A later registration (the next design on screen) stays when the earlier one goes.
    const second = automation.register("pictureBook", () => "next");
    first();
    expect(w.__vernacoPictureBook).toBe("next");
    second();
    expect("__vernacoPictureBook" in w).toBe(false);

    stops.push(automation.register("cover", () => "designer"), automation.register("pictureBook", () => "again"));
    expect(hooksOnWindow().sort()).toEqual([...automation.HOOK_GLOBALS].sort());
  });

  it("no module but the automation module writes a hook onto window", () => {
    const own = "../src/shared/automation.ts";
    const named: string[] = [];
    for (const [file, text] of Object.entries(SOURCES)) {
      if (file === own) continue;
      // The page typesetter's file leaves its answer function under its own name; it is no hook.
      for (const m of text.matchAll(/__vernaco\w*/g)) if (m[0] !== "__vernacoTypesetter") named.push(`${file}: ${m[0]}`);
      if (/navigator\.webdriver/.test(text)) named.push(`${file}: navigator.webdriver`);
    }
    expect(named).toEqual([]);
  });
});
