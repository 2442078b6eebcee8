// "This book’s page" in the toolbar's guide pop-over: the page size and layout choices and what
// each writes into the book's matter document, read from and written to the real back end.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it, test } from "vitest";
import { Editor } from "@tiptap/core";
import { createTestRoot } from "./roots";
import { EditorToolbar } from "../src/features/editor/EditorToolbar";
import { schemaExtensions } from "../src/features/editor/schema";
import { bookPageChoices, chooseLayout, choosePageSize, MANUSCRIPT_PAGE } from "../src/features/editor/page/BookPageGuide";
import { INVOKE_BIN as BIN, startRealBackEnd, type RealBackEnd } from "./realBackend";
import { until } from "./wait";
import type { BookManifest } from "../src/bridge/commands";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const adv = (r: Record<string, unknown>) => r.advanced as Record<string, unknown>;

describe("the book's page choices", () => {
  it.each([
    ["no page of its own", {}, { size: MANUSCRIPT_PAGE, layout: MANUSCRIPT_PAGE, custom: null, extraLayout: null }],
    ["a paperback page", { bookPage: true, advanced: { presetId: "paperback", trimId: "5x8", widthIn: 5, heightIn: 8 } }, { size: "5x8", layout: "paperback", custom: null, extraLayout: null }],
    ["the manuscript preset", { bookPage: true, advanced: { presetId: "manuscript", trimId: "letter" } }, { size: "letter", layout: "manuscript", extraLayout: { id: "manuscript", label: "Manuscript" } }],
    ["its own custom page", { bookPage: true, advanced: { presetId: "custom", trimId: "custom", widthIn: 6.5, heightIn: 9.5 } }, { size: "custom", layout: "custom", custom: { widthIn: 6.5, heightIn: 9.5 }, extraLayout: { id: "custom", label: "Your own" } }],
  ])("show %s", (_name, raw, expected) => {
    expect(bookPageChoices(raw)).toMatchObject(expected);
  });

  it("the standard manuscript page sets no page of the book's own and keeps the rest", () => {
    const raw = { bookPage: true, dedicationText: "For A.", advanced: { presetId: "paperback", calloutColors: { tip: "#00aa00" } } };
    expect(choosePageSize(raw, MANUSCRIPT_PAGE)).toEqual({ ...raw, version: 1, bookPage: false });
    expect(chooseLayout(raw, MANUSCRIPT_PAGE)).toEqual({ ...raw, version: 1, bookPage: false });
  });

  it("a trim sets the book's page to its size, keeping the preset and the other settings", () => {
    const next = choosePageSize({ bookPage: false, advanced: { presetId: "largePrint", sizePt: 15, calloutColors: { tip: "#00aa00" } } }, "5.5x8.5");
    expect(next.bookPage).toBe(true);
    expect(adv(next)).toMatchObject({ presetId: "largePrint", trimId: "5.5x8.5", widthIn: 5.5, heightIn: 8.5, sizePt: 15, calloutColors: { tip: "#00aa00" } });
  });

  it.each([
    ["takes the paperback preset on the new trim", { presetId: "manuscript", trimId: "letter", fontId: "times", sizePt: 12 }, { presetId: "paperback", trimId: "6x9", widthIn: 6, heightIn: 9, sizePt: 11, fontId: "times" }],
    ["keeps a font of its own and reads as its own", { presetId: "manuscript", trimId: "letter", fontId: "helvetica", sizePt: 12 }, { presetId: "custom", trimId: "6x9", fontId: "helvetica", sizePt: 11 }],
    ["keeps a size of its own and reads as its own", { presetId: "manuscript", trimId: "letter", fontId: "times", sizePt: 14 }, { presetId: "custom", trimId: "6x9", fontId: "times", sizePt: 14 }],
  ])("a manuscript-preset book moved to another trim %s", (_name, advanced, expected) => {
    expect(adv(choosePageSize({ bookPage: true, advanced }, "6x9"))).toMatchObject(expected);
  });

  it("a manuscript-preset book stays on it for US Letter", () => {
    expect(adv(choosePageSize({ bookPage: true, advanced: { presetId: "manuscript", trimId: "letter" } }, "letter"))).toMatchObject({ presetId: "manuscript", trimId: "letter" });
  });

  it.each([
    ["on the book's own trim", { bookPage: true, advanced: { presetId: "paperback", trimId: "5x8", widthIn: 5, heightIn: 8 } }, { presetId: "largePrint", trimId: "5x8", widthIn: 5, sizePt: 16, fontId: "helvetica" }],
    ["on the preset's trim for a book without its own page", { bookPage: false, advanced: { presetId: "paperback", trimId: "5x8", widthIn: 5, heightIn: 8 } }, { presetId: "largePrint", trimId: "7x10", widthIn: 7, heightIn: 10 }],
  ])("a layout applies its preset %s", (_name, raw, expected) => {
    const next = chooseLayout(raw, "largePrint");
    expect(next.bookPage).toBe(true);
    expect(adv(next)).toMatchObject(expected);
  });
});

let backend: RealBackEnd | null = null;
let root: Root | null = null;
let host: HTMLDivElement | null = null;
let editor: Editor | null = null;
afterEach(async () => {
  if (root) await act(async () => root!.unmount());
  editor?.destroy();
  host?.remove();
  backend?.dispose();
  backend = root = host = editor = null;
});

test.skipIf(!BIN)("the guide's page choices write the book's matter document at once", async () => {
  backend = await startRealBackEnd("vernaco-guide-");
  const [, folder] = backend.invoke("create_project", { title: "Guide", subtitle: "", revaro: "", synopsis: "", bookType: "nonfiction" }).ok as [BookManifest, string];
  backend.invoke("write_book_matter", { folderName: folder, json: JSON.stringify({ version: 1, dedicationText: "For A.", advanced: { presetId: "paperback", trimId: "6x9" } }) });
  const matter = () => JSON.parse((backend!.invoke("read_book_matter", { folderName: folder }).ok as string) ?? "{}");
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  editor = new Editor({ element: document.createElement("div"), extensions: schemaExtensions("nonfiction"), content: { type: "doc", content: [{ type: "paragraph" }] } });
  const ed = editor;
  await act(async () =>
    root!.render(
      <EditorToolbar editor={ed} kind="nonfiction" mode="editing" zoom={100} onZoom={() => undefined} onOpenHistory={() => undefined} page={{ folderName: folder, document: {}, changeDocument: () => undefined }} />,
    ),
  );
  await act(async () => host!.querySelector<HTMLButtonElement>("[data-testid=toolbar-guide]")!.click());
  await until(() => !!host!.querySelector("[data-testid=guide-book-page]"), "the book's page section");
  const size = () => host!.querySelector<HTMLSelectElement>("[data-testid=guide-page-size]")!;
  const layout = () => host!.querySelector<HTMLSelectElement>("[data-testid=guide-layout]")!;
  expect([size().value, layout().value]).toEqual([MANUSCRIPT_PAGE, MANUSCRIPT_PAGE]);
  expect(size().options[0].textContent).toBe("Standard manuscript (US Letter)");
  expect([...layout().options].map((o) => o.textContent)).toEqual(["Standard manuscript", "Paperback", "Large print", "Non-fiction"]);
  const choose = async (el: HTMLSelectElement, value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(el, value);
      el.dispatchEvent(new Event("change", { bubbles: true }));
    });
  await choose(size(), "5x8");
  await until(() => matter().bookPage === true, "the book's own page stored");
  expect(matter()).toMatchObject({ dedicationText: "For A.", bookPage: true, advanced: { presetId: "paperback", trimId: "5x8", widthIn: 5, heightIn: 8 } });
  // The lists follow the stored document.
  await until(() => size().value === "5x8" && layout().value === "paperback", "the lists showing the stored page");
  await choose(layout(), "textbook");
  await until(() => matter().advanced.presetId === "textbook", "the layout stored");
  expect(matter().advanced).toMatchObject({ trimId: "5x8", sizePt: 11, lineSpacing: 1.35 });
  await choose(size(), MANUSCRIPT_PAGE);
  await until(() => matter().bookPage === false, "the manuscript page stored");
  await until(() => layout().value === MANUSCRIPT_PAGE, "the layout list back on the manuscript page");
  expect(matter().dedicationText).toBe("For A.");
}, 60_000);
