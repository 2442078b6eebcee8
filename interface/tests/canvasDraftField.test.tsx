// A canvas card's or frame's field: keys change nothing in the page but the field's own text,
// and the text reaches the document on losing the focus, a pause after the last key, on closing
// and when asked; the document's own changes show while nothing typed waits.
import { describe, expect, it, vi } from "vitest";
import { act, createRef, type MutableRefObject } from "react";
import { createTestRoot } from "./roots";
import { DraftField, FIELD_COMMIT_MS } from "../src/features/canvas/DraftField";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Field = HTMLTextAreaElement | HTMLInputElement;

async function mount(multiline: boolean, value = "Card 0") {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createTestRoot(host);
  const commits: string[] = [];
  const flushRef = createRef<(() => void) | null>() as MutableRefObject<(() => void) | null>;
  flushRef.current = null;
  const render = (v: string) =>
    act(async () => root.render(<DraftField value={v} multiline={multiline} testId="f" flushRef={flushRef} onCommit={(t) => commits.push(t)} />));
  await render(value);
  const field = host.querySelector("[data-testid=f]") as Field;
  return { host, root, field, commits, flushRef, render };
}

/** A key as the web view delivers it: the field's text changes, then an input event. */
async function key(field: Field, ch: string) {
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(field, field.value + ch);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const KINDS = [
  ["a card's text (multi-line)", true],
  ["a frame's title (one line)", false],
] as const;

describe("canvas field", () => {
  it.each(KINDS)("%s: keys touch nothing in the page, the text goes in once on losing the focus", async (_n, multiline) => {
    const { host, field, commits } = await mount(multiline);
    expect(document.activeElement).toBe(field);
    const seen = new MutationObserver(() => {});
    seen.observe(host, { subtree: true, childList: true, attributes: true, characterData: true });
    for (const ch of " and the storm") await key(field, ch);
    // No node, attribute or text of the page changed: each key would otherwise restyle the screen.
    expect(seen.takeRecords().map((r) => `${r.type}:${r.attributeName ?? ""}`)).toEqual([]);
    seen.disconnect();
    expect(field.value).toBe("Card 0 and the storm");
    // The field's default text (a child node of a textarea, an attribute of an input) stays.
    expect(field.defaultValue).toBe("Card 0");
    expect(commits).toEqual([]);
    await act(async () => field.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(commits).toEqual(["Card 0 and the storm"]);
  });

  it.each(KINDS)("%s: the text goes in a pause after the last key, when asked and on closing, each change once", async (_n, multiline) => {
    const { root, field, commits, flushRef } = await mount(multiline);
    await key(field, "!");
    await vi.waitFor(() => expect(commits).toEqual(["Card 0!"]), { timeout: FIELD_COMMIT_MS * 20 });
    await key(field, "?");
    await act(async () => flushRef.current!());
    expect(commits).toEqual(["Card 0!", "Card 0!?"]);
    await key(field, ".");
    await act(async () => root.unmount());
    expect(commits).toEqual(["Card 0!", "Card 0!?", "Card 0!?."]);
    expect(flushRef.current).toBeNull();
  });

  it.each(KINDS)("%s: the document's change shows while nothing waits, and never replaces what is typed", async (_n, multiline) => {
    const { field, commits, flushRef, render } = await mount(multiline);
    await render("Undone");
    expect(field.value).toBe("Undone");
    await key(field, "x");
    await render("From elsewhere");
    expect(field.value).toBe("Undonex");
    await act(async () => flushRef.current!());
    expect(commits).toEqual(["Undonex"]);
    await render("Undonex");
    expect(field.value).toBe("Undonex");
  });
});
