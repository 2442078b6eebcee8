// The read-aloud popover on the Tools tab: it lists the installed engines and voices (falling back
// to what is installed), keeps the choice, starts, pauses, resumes and stops a real controller
// run, shows the progress, "Preparing the next part…" while a clip is late, and the error with
// its Dismiss action.
import { act } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Editor } from "@tiptap/core";
import type { TtsStatus } from "../src/bridge/commands";
import { until as waitUntil } from "./wait";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let status: TtsStatus = { available: true, engines: [] };
const requests: { args: Record<string, unknown>; resolve: (pcm: Uint8Array) => void; reject: (e: unknown) => void }[] = [];

vi.mock("../src/bridge/commands", async (orig) => ({
  ...(await orig<typeof import("../src/bridge/commands")>()),
  ttsStatus: async () => status,
  // Each clip arrives when the test says so.
  ttsSynthesize: (args: Record<string, unknown>) => new Promise<Uint8Array>((resolve, reject) => requests.push({ args, resolve, reject })),
}));

const { EditorToolbar } = await import("../src/features/editor/EditorToolbar");
const { schemaExtensions } = await import("../src/document/schema");
const { readAloud } = await import("../src/features/editor/readAloud");
const { clipCache } = await import("../src/shared/speech/clipCache");
const { useSettings } = await import("../src/stores/settings");
const { manuscriptDictation } = await import("../src/features/dictation/session");

// An audio output whose clock the test moves.
let clock = 0;
class FakeOutput {
  running = false;
  destination = {};
  get currentTime() {
    return clock;
  }
  suspend = async () => {
    this.running = false;
  };
  resume = async () => {
    this.running = true;
  };
  close = async () => undefined;
  createBuffer(_c: number, length: number, rate: number) {
    return { length, duration: length / rate, copyToChannel: () => undefined };
  }
  createBufferSource() {
    return { buffer: null, connect: () => undefined, start: () => undefined };
  }
}

const natural = { id: "natural", label: "Natural sounding", sampleRate: 24000, voices: [{ id: "oak", label: "Oak" }, { id: "elm", label: "Elm" }] };
const fast = { id: "fast", label: "Fast", sampleRate: 22050, voices: [{ id: "lark", label: "Lark" }] };

let host: HTMLDivElement;
let root: Root;
let editor: Editor;
const q = (sel: string) => host.querySelector<HTMLElement>(sel);
const p = (t: string) => ({ type: "paragraph", content: [{ type: "text", text: t }] });

const until = (check: () => boolean) => waitUntil(check, String(check), { every: 5 });

async function openPopover() {
  // Read aloud and Dictate are pinned tools, off the Tools tab.
  useSettings.getState().setToolbarPin("readAloud", true);
  useSettings.getState().setToolbarPin("dictate", true);
  await act(async () => root.render(<EditorToolbar editor={editor} kind="fiction" mode="editing" zoom={100} onZoom={() => undefined} onOpenHistory={() => undefined} />));
  await act(async () => q("[data-testid=toolbar-tab-tools]")!.click());
  await act(async () => q("[data-testid=toolbar-pin-readAloud]")!.click());
  await until(() => !!q("[data-testid=read-aloud]") && !q(".vn-read-aloud .vn-hint")?.textContent?.includes("Looking"));
}

const select = async (testid: string, value: string) => {
  const el = q(`[data-testid=${testid}]`) as HTMLSelectElement;
  await act(async () => {
    el.value = value;
    el.dispatchEvent(new Event("change", { bubbles: true }));
  });
};

beforeEach(() => {
  vi.stubGlobal("AudioContext", FakeOutput);
  localStorage.clear();
  useSettings.getState().reload();
  requests.length = 0;
  clock = 0;
  clipCache.clear();
  readAloud.stop();
  (readAloud as unknown as { status: TtsStatus | null }).status = null;
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  editor = new Editor({ extensions: schemaExtensions("fiction"), content: { type: "doc", content: [p("The first part."), p("The second part.")] } });
});
afterEach(async () => {
  await act(async () => readAloud.stop());
  await act(async () => root.unmount());
  host.remove();
  editor.destroy();
  vi.unstubAllGlobals();
});

describe("read-aloud popover", () => {
  it("offers the installed engines and voices and keeps the choice per engine", async () => {
    status = { available: true, engines: [natural, fast] };
    localStorage.setItem("vernaco.readaloud.engine", "fast");
    await openPopover();
    const engine = q("[data-testid=read-aloud-engine]") as HTMLSelectElement;
    expect([...engine.options].map((o) => o.textContent)).toEqual(["Natural sounding", "Fast"]);
    expect(engine.value).toBe("fast");
    await select("read-aloud-engine", "natural");
    expect(localStorage.getItem("vernaco.readaloud.engine")).toBe("natural");
    const voice = q("[data-testid=read-aloud-voice]") as HTMLSelectElement;
    expect([...voice.options].map((o) => o.value)).toEqual(["oak", "elm"]);
    expect(voice.value).toBe("oak");
    await select("read-aloud-voice", "elm");
    expect(localStorage.getItem("vernaco.readaloud.voice.natural")).toBe("elm");
    expect((q("[data-testid=read-aloud-voice]") as HTMLSelectElement).value).toBe("elm");

    // The sample uses the chosen voice.
    await act(async () => q("[data-testid=read-aloud-preview]")!.click());
    await until(() => requests.length === 1);
    expect(requests[0].args).toEqual({ text: "This is how I sound when I read your story aloud.", voice: "elm", engine: "natural" });

    // Escape closes the popover; the tool button opens and closes it.
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(q("[data-testid=read-aloud]")).toBeNull();
    await act(async () => q("[data-testid=toolbar-pin-readAloud]")!.click());
    expect(q("[data-testid=read-aloud]")).not.toBeNull();
    await act(async () => q("[data-testid=toolbar-pin-readAloud]")!.click());
    expect(q("[data-testid=read-aloud]")).toBeNull();
  });

  it("runs the reading: buffering, progress, pause and resume, stop", async () => {
    status = { available: true, engines: [fast] };
    await openPopover();
    await act(async () => q("[data-testid=read-aloud-start]")!.click());
    await until(() => requests.length === 1 && !!q("[data-testid=read-aloud-buffering]"));
    expect(q("[data-testid=read-aloud]")!.dataset.phase).toBe("starting");
    expect(q("[data-testid=read-aloud-buffering]")!.textContent).toBe("Preparing the next part…");
    expect(requests[0].args).toEqual({ text: "The first part.", voice: "lark", engine: "fast" });
    expect((q("[data-testid=read-aloud-engine]") as HTMLSelectElement).disabled).toBe(true);

    // 2 s of fast audio is more than it waits for: playback starts.
    await act(async () => requests[0].resolve(new Uint8Array(2 * 44100)));
    await until(() => q("[data-testid=read-aloud]")!.dataset.phase === "playing");
    expect(q("[data-testid=read-aloud-buffering]")).toBeNull();
    await until(() => requests.length === 2);
    expect(q("[data-testid=read-aloud-progress]")!.textContent).toBe("Part 1 of 2");

    await act(async () => q("[data-testid=read-aloud-pause]")!.click());
    expect(q("[data-testid=read-aloud]")!.dataset.phase).toBe("paused");
    expect(q("[data-testid=read-aloud-pause]")!.textContent).toContain("Resume");
    await act(async () => q("[data-testid=read-aloud-pause]")!.click());
    expect(q("[data-testid=read-aloud]")!.dataset.phase).toBe("playing");

    // The toolbar button shows the reading, also with the popover closed.
    expect(q("[data-testid=toolbar-pin-readAloud]")!.getAttribute("aria-pressed")).toBe("true");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(q("[data-testid=read-aloud]")).toBeNull();
    expect(readAloud.state.phase).toBe("playing");
    await act(async () => q("[data-testid=toolbar-pin-readAloud]")!.click());

    await act(async () => q("[data-testid=read-aloud-stop]")!.click());
    expect(q("[data-testid=read-aloud]")!.dataset.phase).toBe("idle");
    expect(q("[data-testid=toolbar-pin-readAloud]")!.getAttribute("aria-pressed")).toBe("false");
    expect(q("[data-testid=read-aloud-progress]")).toBeNull();
    // A clip of the stopped run arriving late changes nothing.
    await act(async () => {
      requests[1].resolve(new Uint8Array(200));
      await new Promise((r) => setTimeout(r, 10));
    });
    expect(q("[data-testid=read-aloud]")!.dataset.phase).toBe("idle");
    expect(q("[data-testid=read-aloud-start]")).not.toBeNull();
  });

  it("shows a failed synthesis until it is dismissed, and the missing voices", async () => {
    status = { available: true, engines: [natural] };
    await openPopover();
    await act(async () => q("[data-testid=read-aloud-start]")!.click());
    await until(() => requests.length === 1);
    await act(async () => requests[0].reject("The natural voice could not speak: out of memory"));
    await until(() => !!q("[data-testid=read-aloud-error]"));
    expect(q("[data-testid=read-aloud-error] span")!.textContent).toBe("The natural voice could not speak: out of memory");
    expect(q("[data-testid=read-aloud]")!.dataset.phase).toBe("idle");
    const dismiss = [...host.querySelectorAll<HTMLButtonElement>("[data-testid=read-aloud-error] button")].find((b) => b.textContent === "Dismiss")!;
    await act(async () => dismiss.click());
    expect(q("[data-testid=read-aloud-error]")).toBeNull();

    await act(async () => root.unmount());
    root = createTestRoot(host);
    status = { available: false, engines: [] };
    (readAloud as unknown as { status: TtsStatus | null }).status = null;
    await openPopover();
    expect(q(".vn-read-aloud-missing")!.textContent).toBe("The reading voices are missing from this installation of Vernaco.");
    const hint = q("[data-testid=install-hint]")?.textContent ?? "";
    for (const part of ["“en_US-lark-medium.onnx”", "“en_US-lark-medium.onnx.json”", "folder “fast”", "the “resources” folder beside the Vernaco program", "Read aloud then reads"]) expect(hint).toContain(part);
    expect((q("[data-testid=read-aloud-start]") as HTMLButtonElement).disabled).toBe(true);
  });

  it("reading aloud and dictating hold each other back, saying why", async () => {
    status = { available: true, engines: [fast] };
    // Dictation stays starting until its model check is answered.
    let answer: (r: Response) => void = () => undefined;
    vi.stubGlobal("fetch", () => new Promise<Response>((resolve) => (answer = resolve)));
    await openPopover();
    const target = { before: () => "", multiLine: true, type: () => undefined };
    let started: Promise<void> = Promise.resolve();
    await act(async () => {
      started = manuscriptDictation.start(target, { autoDialogue: false, autoParagraph: false, pauseParagraphs: true });
    });
    expect(manuscriptDictation.state.phase).toBe("starting");
    const start = q("[data-testid=read-aloud-start]") as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    expect(start.title).toBe("Stop dictating first");
    const readTool = q("[data-testid=toolbar-pin-readAloud]") as HTMLButtonElement;
    expect(readTool.disabled).toBe(true);
    expect(readTool.title).toBe("Stop dictating first");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "/", ctrlKey: true })));
    const found = (id: string) => [...host.querySelectorAll<HTMLElement>("[data-testid=tool-search-item]")].find((e) => e.dataset.tool === id)!;
    expect(found("readAloud").getAttribute("aria-disabled")).toBe("true");
    expect(found("readAloud").querySelector(".vn-hint")!.textContent).toBe(" — Stop dictating first");
    expect(found("dictate").getAttribute("aria-disabled")).toBe("false");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));

    // The model is missing: dictation ends and reading may start again.
    await act(async () => {
      answer(new Response(JSON.stringify({ available: false }), { status: 200, headers: { "Content-Type": "application/json" } }));
      await started;
    });
    expect(manuscriptDictation.state.phase).toBe("idle");
    manuscriptDictation.clearError();
    expect((q("[data-testid=toolbar-pin-readAloud]") as HTMLButtonElement).disabled).toBe(false);
    // Escape closed the popover with the search.
    expect(q("[data-testid=read-aloud]")).toBeNull();
    await act(async () => q("[data-testid=toolbar-pin-readAloud]")!.click());
    await until(() => !!q("[data-testid=read-aloud-start]"));
    expect((q("[data-testid=read-aloud-start]") as HTMLButtonElement).disabled).toBe(false);

    await act(async () => q("[data-testid=read-aloud-start]")!.click());
    await until(() => requests.length > 0);
    const dictate = q("[data-testid=toolbar-pin-dictate]") as HTMLButtonElement;
    expect(dictate.disabled).toBe(true);
    expect(dictate.title).toBe("Stop reading first");
    // A running reading can still be reached to stop it.
    expect((q("[data-testid=toolbar-pin-readAloud]") as HTMLButtonElement).disabled).toBe(false);
  });
});
