// "This book’s page" against the real back end: a choice in the guide is written to the book's
// settings at once, keeping what else they hold, and the lists show it afterwards.
import { act } from "react";
import { afterEach, expect, test } from "vitest";
import { INVOKE_BIN, startRealBackEnd, type RealBackEnd } from "./realBackend";
import { createTestRoot } from "./roots";
import { until } from "./wait";
import { BookPageGuide } from "../src/features/editor/page/BookPageGuide";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let backend: RealBackEnd | null = null;
afterEach(() => {
  backend?.dispose();
  backend = null;
});

async function choose(sel: HTMLSelectElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(sel, value);
    sel.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

test.skipIf(!INVOKE_BIN)("a page size and a layout chosen in the guide are stored with the rest of the book's settings", async () => {
  backend = await startRealBackEnd("vernaco-page-guide-");
  const made = backend.invoke("create_project", { title: "Tides", subtitle: "", revaro: "", synopsis: "", bookType: "nonfiction" });
  const folderName = (made.ok as [unknown, string])[1];
  expect(backend.invoke("write_book_matter", { folderName, json: JSON.stringify({ version: 1, dedicationText: "For A." }) })).toHaveProperty("ok");
  const stored = () => JSON.parse(String(backend!.invoke("read_book_matter", { folderName }).ok ?? "{}"));

  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createTestRoot(host);
  await act(async () => root.render(<BookPageGuide folderName={folderName} canChange />));
  const size = await until(() => host.querySelector<HTMLSelectElement>("[data-testid=guide-page-size]"), "the page size list");
  expect(size.value).toBe("manuscript-page");

  await choose(size, "5x8");
  await until(() => stored().bookPage === true && stored().advanced?.trimId === "5x8", () => `5x8 stored (${JSON.stringify(stored())})`);
  expect(stored().dedicationText).toBe("For A.");
  await until(() => size.value === "5x8", "the list showing 5x8");

  const layout = host.querySelector<HTMLSelectElement>("[data-testid=guide-layout]")!;
  await choose(layout, "largePrint");
  await until(() => stored().advanced?.presetId === "largePrint", () => `large print stored (${JSON.stringify(stored())})`);
  await choose(size, "manuscript-page");
  await until(() => stored().bookPage === false, "the manuscript page stored");
  expect(stored().dedicationText).toBe("For A.");
});
