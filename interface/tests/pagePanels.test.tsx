// The page tools' panels under the toolbar: the book's styles written to its `document`
// record, spacing and the first line set on the paragraph, boxes of each kind, fonts on words.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Editor } from "@tiptap/core";
import { createTestRoot } from "./roots";
import { EditorToolbar } from "../src/features/editor/EditorToolbar";
import { schemaExtensions } from "../src/document/schema";
import { useSettings } from "../src/stores/settings";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let editor: Editor;
let documentRecord: Record<string, unknown>;

async function render(canChange = true) {
  await act(async () =>
    root.render(
      <EditorToolbar
        editor={editor}
        kind="nonfiction"
        mode="editing"
        zoom={100}
        onZoom={() => undefined}
        onOpenHistory={() => undefined}
        page={{ folderName: "book", document: documentRecord, changeDocument: canChange ? (make) => void (documentRecord = make(documentRecord)) : undefined }}
      />,
    ),
  );
}
const q = <T extends HTMLElement = HTMLElement>(sel: string) => host.querySelector<T>(sel);
const click = async (sel: string) => {
  const el = q(sel);
  if (!el) throw new Error(`no ${sel}`);
  await act(async () => el.click());
};
async function change(sel: string, value: string, event = "change") {
  const el = q<HTMLInputElement | HTMLSelectElement>(sel)!;
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event(event, { bubbles: true }));
  });
}

beforeEach(() => {
  localStorage.clear();
  useSettings.getState().reload();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  documentRecord = { numbering: "decimal" };
  editor = new Editor({
    element: document.createElement("div"),
    extensions: schemaExtensions("nonfiction"),
    content: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Some words here" }] }] },
  });
  editor.commands.setTextSelection({ from: 1, to: 5 });
});
afterEach(async () => {
  await act(async () => root.unmount());
  editor.destroy();
  host.remove();
});

describe("page panels", () => {
  it("writes the book's styles as they are chosen, and takes one back to the usual look", async () => {
    await render();
    await click("[data-testid=toolbar-tab-text]");
    await click("[data-testid=tool-styles]");
    expect(q("[data-testid=page-panel-styles]")).not.toBeNull();
    await change("[data-testid=style-id]", "h3");
    await change("[data-testid=style-size]", "15.5", "input");
    await render();
    await change("[data-testid=style-bold]", "off");
    await render();
    await change("[data-testid=style-color]", "#AA3300", "input");
    expect(documentRecord).toEqual({ numbering: "decimal", styles: { h3: { size: 15.5, bold: false, color: "#aa3300" } } });
    await render();
    await click("[data-testid=style-reset]");
    expect(documentRecord).toEqual({ numbering: "decimal" });
  });

  it("takes a size typed key by key, and brings it into the range when the field is left or Enter pressed", async () => {
    await render();
    await click("[data-testid=toolbar-tab-text]");
    await click("[data-testid=tool-styles]");
    const size = () => q<HTMLInputElement>("[data-testid=style-size]")!;
    const typeKeys = async (keys: string) => {
      for (const k of keys) {
        await change("[data-testid=style-size]", size().value + k, "input");
        await render();
      }
    };
    const clear = async () => {
      await change("[data-testid=style-size]", "", "input");
      await render();
    };
    const h2 = () => (documentRecord.styles as Record<string, { size?: number }> | undefined)?.h2?.size;
    await typeKeys("19");
    expect([size().value, h2()]).toEqual(["19", 19]);
    // Digits key by key; a decimal whole (a number field reads "35." as no value at all).
    for (const [keys, leave, shown] of [
      ["35.5", "blur", 35.5],
      ["120", "enter", 96],
      ["3", "blur", 6],
      ["12.3", "enter", 12.5],
    ] as const) {
      await clear();
      if (keys.includes(".")) await change("[data-testid=style-size]", keys, "input");
      else await typeKeys(keys);
      const el = size();
      await act(async () => {
        if (leave === "blur") el.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
        else el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      });
      await render();
      expect([keys, size().value, h2()]).toEqual([keys, String(shown), shown]);
    }
    await clear();
    await act(async () => size().dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    await render();
    expect([size().value, h2()]).toEqual(["", undefined]);
  });

  it("shows the styles without changing them for someone who may not", async () => {
    documentRecord = { styles: { h2: { size: 20 } } };
    await render(false);
    await click("[data-testid=toolbar-tab-text]");
    await click("[data-testid=tool-styles]");
    expect(q<HTMLInputElement>("[data-testid=style-size]")!.disabled).toBe(true);
    expect(q<HTMLInputElement>("[data-testid=style-size]")!.value).toBe("20");
  });

  it("sets spacing and the first line on the paragraph from the Home tab", async () => {
    await render();
    await click("[data-testid=toolbar-tab-home]");
    await click("[data-testid=tool-spacing]");
    await click("[data-spacing='lineSpacing-1.15']");
    await click("[data-spacing='spaceBefore-18']");
    await click("[data-spacing='firstLine-first']");
    expect(editor.getJSON().content![0].attrs).toMatchObject({ lineSpacing: 1.15, spaceBefore: 18, firstLine: "first" });
    expect(q("[data-spacing='lineSpacing-1.15']")!.className).toContain("vn-on");
    await click("[data-spacing='lineSpacing-none']");
    expect(editor.getJSON().content![0].attrs!.lineSpacing).toBeNull();
  });

  it("puts a font on the selected words and takes it away", async () => {
    await render();
    await click("[data-testid=toolbar-tab-text]");
    await click("[data-testid=tool-font]");
    await click("[data-font=courier]");
    expect(editor.getJSON().content![0].content![0]).toMatchObject({ text: "Some", marks: [{ type: "textFont", attrs: { font: "courier" } }] });
    editor.commands.setTextSelection({ from: 1, to: 5 });
    await click("[data-testid=tool-font]");
    await click("[data-font=none]");
    expect(editor.getJSON().content![0].content![0].marks).toBeUndefined();
  });

  it("puts the paragraph in a box of the chosen kind from the Insert tab", async () => {
    await render();
    await click("[data-testid=toolbar-tab-insert]");
    await click("[data-testid=tool-box]");
    expect([...host.querySelectorAll("[data-box]")].map((b) => b.textContent)).toEqual(["Note", "Tip", "Warning", "Important", "Example", "Text box", "Pull quote"]);
    await click("[data-box=example]");
    expect(editor.getJSON().content![0]).toMatchObject({ type: "callout", attrs: { type: "example" } });
    expect(q("[data-testid=page-panel-box]")).toBeNull();
  });
});
