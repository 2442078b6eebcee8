// The Numbering tab's columns: the whole book's count, its rule and evenness, and a chapter's own
// count, each written into the `columns` member of the book's `document` record.
import { describe, expect, it } from "vitest";
import { act } from "react";
import type { BookManifest } from "../src/bridge/commands";
import { NumberingTab } from "../src/features/documentPanel/NumberingTab";
import { createTestRoot } from "./roots";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const choose = (el: Element | null, value: string) =>
  act(() => {
    const s = el as HTMLSelectElement;
    s.value = value;
    s.dispatchEvent(new Event("change", { bubbles: true }));
  });
const tick = (el: Element | null) => act(() => (el as HTMLInputElement).click());

describe("the columns of the book and its chapters", () => {
  it("are chosen in the Numbering tab and kept with the rest of the record", () => {
    let manifest: BookManifest = {
      id: "b",
      title: "Columns",
      bookType: "nonfiction",
      document: { numbering: "decimal" },
      structure: [
        { id: "c1", title: "One", scenes: [{ id: "s1", title: "" }] },
        { id: "c2", title: "Two", scenes: [{ id: "s2", title: "" }] },
      ],
    };
    const host = document.createElement("div");
    const root = createTestRoot(host);
    const draw = () => act(() => root.render(<NumberingTab manifest={manifest} readOnly={false} onChange={(make) => ((manifest = { ...manifest, document: make(manifest.document as Record<string, unknown>) }), draw())} />));
    draw();
    expect(host.querySelector("[data-testid=doc-columns-rule]")).toBeNull();
    choose(host.querySelector("[data-testid=doc-columns-book]"), "2");
    tick(host.querySelector("[data-testid=doc-columns-rule]"));
    tick(host.querySelector("[data-testid=doc-columns-balance]"));
    choose(host.querySelector("[data-chapter-columns=c2]"), "3");
    expect(manifest.document).toEqual({
      numbering: "decimal",
      columns: { book: { count: 2, rule: true, balance: false }, chapters: { c2: { count: 3, rule: true, balance: false } } },
    });
    // Back to the book's and to one column: nothing is left behind.
    choose(host.querySelector("[data-chapter-columns=c2]"), "0");
    choose(host.querySelector("[data-testid=doc-columns-book]"), "1");
    expect(manifest.document).toEqual({ numbering: "decimal" });
  });
});
