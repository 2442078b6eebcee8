// The editor toolbar: tabs per book type, folding, tool search, pins, zoom.
import { act, Profiler } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { EditorToolbar } from "../src/features/editor/EditorToolbar";
import { parseTextSize, searchTools, TOOLS, toolsFor, usable } from "../src/features/editor/tools";
import type { ToolContext } from "../src/features/editor/toolTypes";
import { schemaExtensions, type SchemaKind } from "../src/document/schema";
import { Editor } from "@tiptap/core";
import { useSettings } from "../src/stores/settings";
import { installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";
import { settle } from "./wait";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let zoom = 100;

async function render(kind: SchemaKind) {
  await act(async () => root.render(<EditorToolbar editor={null} kind={kind} mode="editing" zoom={zoom} onZoom={(z) => (zoom = z)} onOpenHistory={() => undefined} />));
}
const q = (sel: string) => host.querySelector<HTMLElement>(sel);
const tabs = () => [...host.querySelectorAll("[data-testid^=toolbar-tab-]")].map((e) => e.getAttribute("data-testid")!.replace("toolbar-tab-", ""));

beforeEach(() => {
  localStorage.clear();
  useSettings.getState().reload();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
});
afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
});

describe("EditorToolbar", () => {
  it("shows three tabs for fiction and six for non-fiction, each kind keeping its own open tab", async () => {
    localStorage.setItem("tamsu:ribbon-tab:fiction", "home"); // a tab fiction lacks
    await render("fiction");
    expect(tabs()).toEqual(["insert", "review", "tools"]);
    expect(q("[data-testid=editor-toolbar]")!.dataset.tab).toBe("insert");
    await act(async () => q("[data-testid=toolbar-tab-review]")!.click());
    expect(localStorage.getItem("tamsu:ribbon-tab:fiction")).toBe("review");
    await act(async () => root.unmount());
    root = createTestRoot(host);
    await render("nonfiction");
    expect(tabs()).toEqual(["home", "text", "insert", "references", "review", "tools"]);
    expect(q("[data-testid=editor-toolbar]")!.dataset.tab).toBe("home");
    expect(q("[data-testid=tool-underline]")).toBeNull(); // on the Text tab, not this one
    await act(async () => q("[data-testid=toolbar-tab-text]")!.click());
    expect(q("[data-testid=tool-underline]")).not.toBeNull();
  });

  it("the Tools tab holds Characters, Focus mode, Timer and Reading voice; Timer and Reading voice ask by in-page events", async () => {
    await render("fiction");
    await act(async () => q("[data-testid=toolbar-tab-tools]")!.click());
    const labels = [...host.querySelectorAll("[data-testid=toolbar-tools] .vn-tool-label")].map((e) => e.textContent);
    expect(labels).toEqual(["Characters", "Focus mode", "Timer", "Reading voice"]);
    const heard: string[] = [];
    const hear = (e: Event) => heard.push(e.type);
    window.addEventListener("tamsu:open-timer", hear);
    try {
      await act(async () => q("[data-testid=tool-timer]")!.click());
      expect(heard).toEqual(["tamsu:open-timer"]);
    } finally {
      window.removeEventListener("tamsu:open-timer", hear);
    }
    await act(async () => q("[data-testid=tool-voice]")!.click());
    expect(q("[data-testid=reading-voice]")!.getAttribute("aria-label")).toBe("Reading voice");
    expect(q("[data-testid=read-aloud-start]")).toBeNull(); // the voice alone, not the reading's controls
    // Another screen's "Reading voice…" opens the same menu, whichever tab was open.
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(q("[data-testid=reading-voice]")).toBeNull();
    await act(async () => q("[data-testid=toolbar-tab-insert]")!.click());
    await act(async () => void window.dispatchEvent(new Event("tamsu:open-voice")));
    expect(q("[data-testid=editor-toolbar]")!.dataset.tab).toBe("tools");
    expect(q("[data-testid=reading-voice]")).not.toBeNull();
  });

  it.each([
    [true, true],
    [false, false],
  ])("the quick settings hold the folded dictation guide only where dictation is available (%s)", async (available, shown) => {
    installFakeShell((r) => (r.cmd === "dictation_status" ? jsonReply({ available }) : jsonReply(null)));
    try {
      await render("fiction");
      await act(async () => q("[data-testid=toolbar-guide]")!.click());
      await settle();
      const guide = q("[data-testid=dictation-guide]") as HTMLDetailsElement | null;
      expect(!!guide).toBe(shown);
      if (guide) {
        expect(guide.open).toBe(false);
        expect(guide.querySelector("summary")!.textContent).toBe("Dictation guide");
        expect(guide.closest("section")!.querySelector("h4")!.textContent).toBe("Quick settings");
      }
    } finally {
      removeFakeShell();
    }
  });

  it("the guide's pins are the seven the toolbar can hold, in order, Dictate and Read aloud among them", async () => {
    await render("fiction");
    await act(async () => q("[data-testid=toolbar-guide]")!.click());
    const pins = [...host.querySelectorAll<HTMLInputElement>(".vn-guide-pin input")].map((i) => i.dataset.tool);
    expect(pins).toEqual(["find", "analyze", "timer", "focus", "dictate", "readAloud", "notes"]);
    const hints = [...host.querySelectorAll(".vn-guide-pin .vn-hint")].map((e) => e.textContent);
    expect(hints.slice(4, 6)).toEqual(["Speak your writing", "Hear your writing back"]);
  });

  it("a double click folds or unfolds the tools; clicking a tab unfolds them", async () => {
    await render("fiction");
    // A real double click: two clicks, then the double click.
    const doubleClick = async (el: HTMLElement) => {
      await act(async () => {
        el.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 1 }));
        el.dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 2 }));
        el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, detail: 2 }));
      });
    };
    const tab = q("[data-testid=toolbar-tab-tools]")!;
    await doubleClick(tab);
    expect(q("[data-testid=toolbar-tools]")).toBeNull();
    expect(localStorage.getItem("tamsu:ribbon-folded")).toBe("1");
    await doubleClick(tab);
    expect(q("[data-testid=toolbar-tools]")).not.toBeNull();
    expect(localStorage.getItem("tamsu:ribbon-folded")).toBe("0");
    await doubleClick(tab);
    await act(async () => q("[data-testid=toolbar-tab-insert]")!.click());
    expect(q("[data-testid=toolbar-tools]")).not.toBeNull();
    expect(q("[data-testid=editor-toolbar]")!.dataset.tab).toBe("insert");
  });

  it("Ctrl+/ opens the tool search; choosing a tool while folded unfolds the toolbar", async () => {
    localStorage.setItem("tamsu:ribbon-folded", "1");
    await render("fiction");
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "/", ctrlKey: true })));
    const input = q("[data-testid=tool-search-input]") as HTMLInputElement;
    expect(input.placeholder).toBe("Find a tool: picture, table, footnote…");
    const item = [...host.querySelectorAll<HTMLElement>("[data-testid=tool-search-item]")].find((e) => e.dataset.tool === "history")!;
    await act(async () => item.click());
    expect(q("[data-testid=tool-search]")).toBeNull();
    expect(q("[data-testid=toolbar-tools]")).not.toBeNull();
    expect(q("[data-testid=editor-toolbar]")!.dataset.tab).toBe("review");
  });

  it("pinned tools show on every tab", async () => {
    useSettings.getState().setToolbarPin("find", true);
    await render("fiction");
    expect(q("[data-testid=toolbar-pin-find]")).not.toBeNull();
    await act(async () => q("[data-testid=toolbar-tab-review]")!.click());
    expect(q("[data-testid=toolbar-pin-find]")).not.toBeNull();
    expect(q("[data-testid=toolbar-pin-timer]")).toBeNull();
  });

  it("switches to the compact form below 720 px and back", async () => {
    const wide = window.innerWidth;
    const resize = async (w: number) => {
      Object.defineProperty(window, "innerWidth", { configurable: true, value: w });
      await act(async () => window.dispatchEvent(new Event("resize")));
    };
    try {
      await resize(719);
      await render("fiction");
      const bar = q("[data-testid=editor-toolbar]")!;
      expect(bar.classList.contains("vn-compact")).toBe(true);
      expect(q("[data-testid=tool-symbols] .vn-tool-label")).toBeNull();
      await resize(720);
      expect(bar.classList.contains("vn-compact")).toBe(false);
      expect(q("[data-testid=tool-symbols] .vn-tool-label")!.textContent).toBe("Symbols");
    } finally {
      await resize(wide);
    }
  });

  it("the zoom control moves in steps within its bounds", async () => {
    zoom = 100;
    await render("fiction");
    expect(q("[data-testid=editor-zoom]")!.dataset.value).toBe("100");
    await act(async () => (q("[aria-label='Zoom in']") as HTMLButtonElement).click());
    expect(zoom).toBe(110);
  });
});

describe("the toolbar following the editor", () => {
  it("draws itself again when a shown tool's state changes, not for every letter typed", async () => {
    const el = document.createElement("div");
    document.body.appendChild(el);
    const ed = new Editor({ element: el, extensions: schemaExtensions("nonfiction"), content: "<p>Some words here</p>" });
    let commits = 0;
    localStorage.setItem("tamsu:ribbon-tab:nonfiction", "text");
    await act(async () =>
      root.render(
        <Profiler id="toolbar" onRender={() => commits++}>
          <EditorToolbar editor={ed} kind="nonfiction" mode="editing" zoom={100} onZoom={() => undefined} onOpenHistory={() => undefined} />
        </Profiler>,
      ),
    );
    const bold = () => q("[data-testid=tool-bold]")!.getAttribute("aria-pressed");
    expect(bold()).toBe("false");
    commits = 0;
    await act(async () => {
      ed.commands.setTextSelection(5);
      for (const c of "more ") ed.commands.insertContent(c);
    });
    expect(commits).toBe(0);
    // Bold at the cursor shows at once, and typing on in bold changes nothing more.
    await act(async () => void ed.commands.toggleBold());
    expect(bold()).toBe("true");
    expect(commits).toBe(1);
    await act(async () => void ed.commands.insertContent("x"));
    expect(commits).toBe(1);
    // Into words already bold, and out of them again.
    await act(async () => void ed.commands.setTextSelection(2));
    expect(bold()).toBe("false");
    await act(async () => void ed.commands.setTextSelection(11));
    expect(bold()).toBe("true");
    ed.destroy();
    el.remove();
  });
});

describe("tool search", () => {
  const ctx: ToolContext = { editor: null, kind: "nonfiction", readOnly: false, openHistory: () => undefined, openPicker: () => undefined };
  it("offers only what the schema holds and puts tools unusable here last", () => {
    expect(toolsFor("fiction").some((t) => t.id === "underline")).toBe(false);
    expect(toolsFor("nonfiction").some((t) => t.id === "underline")).toBe(true);
    const hits = searchTools(toolsFor("nonfiction"), "", ctx);
    const firstUnusable = hits.findIndex((h) => !h.usable);
    expect(firstUnusable).toBeGreaterThan(0);
    expect(hits.slice(firstUnusable).every((h) => !h.usable)).toBe(true);
    // Without an editor only tools that change nothing are usable.
    expect(hits.filter((h) => h.usable).map((h) => h.tool.id)).toEqual(["history", "focus", "timer", "voice"]);
  });
  it("scores label matches before hint and keyword matches", () => {
    const ids = searchTools(toolsFor("nonfiction"), "poem", ctx).map((h) => h.tool.id);
    expect(ids[0]).toBe("poem");
    expect(searchTools(toolsFor("nonfiction"), "zzzz", ctx)).toEqual([]);
  });
});

describe("column tools", () => {
  const p = (text: string) => ({ type: "paragraph", content: [{ type: "text", text }] });
  type J = { type: string; attrs?: Record<string, unknown>; content?: J[]; text?: string };
  const shape = (ed: Editor) =>
    ((ed.getJSON() as J).content ?? []).map((b) =>
      b.type === "columns" ? `columns${b.attrs!.count}[${(b.content ?? []).map((c) => (c.type === "paragraph" ? c.content![0].text : c.type)).join(",")}]` : b.type === "paragraph" ? b.content![0].text : b.type,
    );
  const at = (ed: Editor, text: string) => {
    let pos = 0;
    ed.state.doc.descendants((n, p0) => {
      if (n.isText && n.text === text) pos = p0 + 1;
    });
    return pos;
  };
  const end = (ed: Editor, text: string) => at(ed, text) - 1 + text.length;
  const tool = (id: string) => TOOLS.find((t) => t.id === id)!;
  const use = (ed: Editor, id: string) => {
    const ctx: ToolContext = { editor: ed, kind: "nonfiction", readOnly: false, openHistory: () => undefined, openPicker: () => undefined };
    const ok = usable(tool(id), ctx);
    if (ok) tool(id).run(ctx);
    return ok;
  };

  it("sets a heading across all the columns and back, only in a heading", () => {
    const ed = new Editor({ extensions: schemaExtensions("nonfiction"), content: { type: "doc", content: [p("Intro"), { type: "heading", attrs: { level: 2 }, content: [{ type: "text", text: "Title" }] }] } });
    ed.commands.setTextSelection(at(ed, "Intro"));
    expect(use(ed, "headingAcross")).toBe(false);
    ed.commands.setTextSelection(at(ed, "Title"));
    expect(use(ed, "headingAcross")).toBe(true);
    expect(ed.getJSON().content![1].attrs!.span).toBe(true);
    expect(ed.view.dom.querySelector("h2")!.getAttribute("data-span")).toBe("true");
    expect(use(ed, "headingAcross")).toBe(true);
    expect(ed.getJSON().content![1].attrs!.span).toBe(false);
    ed.destroy();
  });

  it("puts the selected blocks into columns, changes their count and puts them back, column breaks dropped", () => {
    const ed = new Editor({ extensions: schemaExtensions("nonfiction"), content: { type: "doc", content: [p("Intro"), p("Left"), p("Right"), p("Outro")] } });
    ed.commands.setTextSelection({ from: at(ed, "Left"), to: at(ed, "Right") });
    expect(use(ed, "columnBreak")).toBe(false); // only inside columns
    expect(use(ed, "twoColumns")).toBe(true);
    expect(shape(ed)).toEqual(["Intro", "columns2[Left,Right]", "Outro"]);
    ed.commands.setTextSelection(at(ed, "Right"));
    expect(use(ed, "twoColumns")).toBe(false); // already two
    expect(use(ed, "threeColumns")).toBe(true);
    ed.commands.setTextSelection(end(ed, "Left"));
    expect(use(ed, "columnBreak")).toBe(true);
    expect(shape(ed)[1]).toMatch(/^columns3\[Left,columnBreak,.*Right\]$/);
    // The line between the columns goes on and off, and only inside columns.
    expect(use(ed, "columnRule")).toBe(true);
    expect(ed.getJSON().content![1].attrs!.rule).toBe(true);
    expect(ed.view.dom.querySelector(".vn-columns")!.getAttribute("data-rule")).toBe("true");
    expect(use(ed, "columnRule")).toBe(true);
    expect(ed.getJSON().content![1].attrs!.rule).toBe(false);
    // Even columns go off (each column fills before the next) and on again.
    expect(use(ed, "columnBalance")).toBe(true);
    expect(ed.getJSON().content![1].attrs!.balance).toBe(false);
    expect(ed.view.dom.querySelector(".vn-columns")!.getAttribute("data-balance")).toBe("false");
    expect(use(ed, "columnBalance")).toBe(true);
    expect(ed.getJSON().content![1].attrs!.balance).toBe(true);
    expect(use(ed, "oneColumn")).toBe(true);
    expect(use(ed, "columnBalance")).toBe(false);
    expect(use(ed, "columnRule")).toBe(false);
    expect(JSON.stringify(ed.getJSON())).not.toMatch(/columns|columnBreak/);
    expect(shape(ed)).toEqual(["Intro", "Left", "Right", "Outro"]);
    ed.destroy();
  });

  it("never wraps a scene break or the chapter title, and never nests", () => {
    const ed = new Editor({
      extensions: schemaExtensions("nonfiction"),
      content: {
        type: "doc",
        content: [{ type: "chapterTitle", content: [{ type: "text", text: "Title" }] }, p("One"), { type: "sceneBreak", attrs: { auto: true, sceneId: "s2" } }, p("Two")],
      },
    });
    for (const [from, to] of [
      ["One", "Two"],
      ["Title", "One"],
    ]) {
      ed.commands.setTextSelection({ from: at(ed, from), to: at(ed, to) });
      expect(use(ed, "twoColumns")).toBe(false);
    }
    ed.commands.setTextSelection(at(ed, "Two"));
    expect(use(ed, "twoColumns")).toBe(true);
    expect(use(ed, "threeColumns")).toBe(true);
    expect(JSON.stringify(ed.getJSON()).match(/"columns"/g)).toHaveLength(1);
    expect(ed.getJSON().content!.map((b) => b.type)).toEqual(["chapterTitle", "paragraph", "sceneBreak", "columns"]);
    ed.destroy();
  });
});

describe("text size", () => {
  it.each([
    ["12", 12],
    ["10.5", 10.5],
    ["10,5", 10.5],
    ["6", 6],
    ["96", 96],
    ["5.5", null],
    ["96.5", null],
    ["10.25", null],
    ["", null],
    ["big", null],
  ])("%s reads %s", (t, v) => expect(parseTextSize(t)).toBe(v));
});
