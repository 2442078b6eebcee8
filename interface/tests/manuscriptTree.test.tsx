import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import { settle } from "./wait";
import { ManuscriptTree, type TreeActions } from "../src/features/workspace/ManuscriptTree";
import { rowAt, rowTop, treePlan, treeRows } from "../src/features/workspace/treeWindow";
import type { ChapterNode, WorkspaceSelection } from "../src/stores/bookStructure";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const book = (chapters: number, scenesEach: number): ChapterNode[] =>
  Array.from({ length: chapters }, (_, c) => ({
    id: `c${c}`,
    title: `Chapter ${c + 1}`,
    scenes: Array.from({ length: scenesEach }, (_, s) => ({ id: `s${c}-${s}`, title: `Scene ${s + 1}` })),
  }));

describe("the tree's drawn window", () => {
  const rows = treeRows([
    { id: "a", scenes: [{ id: "a1" }, { id: "a2" }] },
    { id: "b", scenes: [] },
    { id: "c", scenes: [{ id: "c1" }, { id: "c2" }, { id: "c3" }] },
  ]);
  const sizes = { chapter: 30, scene: 20 };

  it("places rows by their kind's height and finds the row at a height", () => {
    // Rows: a a1 a2 b c c1 c2 c3
    expect([0, 1, 3, 4, 5, 8].map((r) => rowTop(rows, sizes, r))).toEqual([0, 30, 70, 100, 130, 190]);
    expect([0, 29, 30, 75, 129, 131, 500].map((y) => rowAt(rows, sizes, y))).toEqual([0, 0, 1, 3, 4, 5, 7]);
  });

  it("draws the rows asked for and the kept ones, with gaps of the others' height", () => {
    const cases: [number, number, number[], string][] = [
      [0, 7, [], "a[a1 a2] b[] c[c1 c2 c3] +0"],
      [2, 2, [], "a[-20 a2] +120"],
      [5, 6, [], "-100 c[c1 c2 -20] +0"],
      [1, 1, [7], "a[a1 -20] -30 c[-40 c3] +0"],
      [3, 3, [], "-70 b[] +90"],
    ];
    for (const [from, to, kept, want] of cases) {
      const plan = treePlan(rows, sizes, from, to, kept);
      const names = ["a", "b", "c"];
      const got = plan.chapters
        .map((p) => {
          const inner = p.scenes.map((s) => ("gap" in s ? `-${s.gap}` : `${names[p.chapter]}${s.scene + 1}`)).join(" ");
          return `${p.before ? `-${p.before} ` : ""}${names[p.chapter]}[${inner}]`;
        })
        .join(" ");
      expect(`${got} +${plan.after}`).toBe(want);
    }
  });
});

describe("the manuscript tree of a long book", () => {
  let root: Root;
  let host: HTMLElement;
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  const noop = () => undefined;
  const actions: TreeActions = {
    select: noop,
    open: noop,
    renameChapter: noop,
    renameScene: noop,
    addChapter: noop,
    addScene: noop,
    deleteChapter: noop,
    deleteScene: noop,
    moveChapter: noop,
    moveScene: noop,
  };

  // The sidebar scrolls; jsdom lays nothing out, so its height and the list's place are given.
  async function mount(chapters: ChapterNode[], selection: WorkspaceSelection) {
    host = document.createElement("aside");
    document.body.appendChild(host);
    Object.defineProperty(host, "clientHeight", { configurable: true, value: 560 });
    root = createTestRoot(host);
    await act(async () => root.render(<ManuscriptTree chapters={chapters} selection={selection} pages={["outline"]} sceneWord="Scene" actions={actions} />));
    const list = host.querySelector<HTMLElement>('[role="tree"]')!;
    list.getBoundingClientRect = () => new DOMRect(0, -host.scrollTop, 240, 0);
    await settle();
  }
  const items = () => [...host.querySelectorAll<HTMLElement>('[role="treeitem"]')].map((e) => e.dataset.treeId);
  const height = () =>
    [...host.querySelectorAll<HTMLElement>(".ws-tree-gap")].reduce((n, g) => n + parseFloat(g.style.height), 0) + host.querySelectorAll(".ws-tree-row:not(.ws-tree-page)").length * 28;
  async function scrollTo(y: number) {
    host.scrollTop = y;
    await act(async () => host.dispatchEvent(new Event("scroll")));
    await settle();
  }

  it("draws only the rows in view, keeps the book's height and follows the scroll", async () => {
    await mount(book(500, 10), { kind: "scene", chapterId: "c0", sceneId: "s0-0" });
    expect(items().length).toBeLessThan(100);
    expect(items().slice(0, 3)).toEqual(["c:c0", "s:s0-0", "s:s0-1"]);
    expect(height()).toBe(5500 * 28);
    await scrollTo(2750 * 28);
    expect(items()).toEqual(expect.arrayContaining(["s:s249-9", "c:c250", "s:s250-9"]));
    expect(items()).not.toContain("s:s0-5");
    expect(height()).toBe(5500 * 28);
  });

  it("moves with the keys to rows not drawn yet, and draws the open scene wherever it is", async () => {
    await mount(book(500, 10), { kind: "scene", chapterId: "c400", sceneId: "s400-3" });
    expect(items()).toContain("s:s400-3");
    const first = host.querySelector<HTMLElement>('[data-tree-id="c:c0"]')!;
    await act(async () => first.focus());
    const key = async (k: string) => {
      await act(async () => (document.activeElement as HTMLElement).dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
      await settle();
    };
    await key("End");
    expect((document.activeElement as HTMLElement).dataset.treeId).toBe("s:s499-9");
    await key("ArrowUp");
    expect((document.activeElement as HTMLElement).dataset.treeId).toBe("s:s499-8");
    await key("Home");
    expect((document.activeElement as HTMLElement).dataset.treeId).toBe("c:c0");
    await key("F2");
    expect(host.querySelector('[data-testid="tree-rename-input"]')).not.toBeNull();
  });
});
