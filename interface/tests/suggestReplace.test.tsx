// Find and replace in suggesting mode: every match proposed for deletion with the replacement
// proposed after it, so the role rules of a shared book's editor let it through.
import { describe, expect, it } from "vitest";
import type { DocNode } from "../src/bridge/commands";
import { schemaFor } from "../src/document/schema";
import { buildMatcher, findInDoc } from "../src/features/workspace/findReplace";
import { suggestReplaceInDoc } from "../src/features/workspace/suggestReplace";
import { countWords } from "../src/shared/wordCount";

const fiction = schemaFor("fiction");
const who = { id: "bea", name: "Bea" };
const doc = (...paras: DocNode[][]): DocNode => ({ type: "doc", content: paras.map((content) => ({ type: "paragraph", content })) });
const t = (text: string, marks?: DocNode["marks"]): DocNode => ({ type: "text", text, ...(marks ? { marks } : {}) });

/** The text once every suggestion is turned down (what the editor's role rule compares). */
const rejected = (d: DocNode) =>
  (d.content ?? []).map((b) => (b.content ?? []).filter((n) => !n.marks?.some((m) => m.type === "suggestionInsert")).map((n) => n.text).join("")).join("|");
const accepted = (d: DocNode) =>
  (d.content ?? []).map((b) => (b.content ?? []).filter((n) => !n.marks?.some((m) => m.type === "suggestionDelete")).map((n) => n.text).join("")).join("|");

describe("suggestReplaceInDoc", () => {
  it.each([
    ["one match", doc([t("The lantern hung.")]), "lantern", "The lamp hung."],
    ["two matches in a block and one in another", doc([t("lantern, lantern")], [t("A lantern.")]), "lantern", "lamp, lamp|A lamp."],
    ["a match across marks", doc([t("The lan"), t("tern", [{ type: "bold" }]), t(" hung.")]), "lantern", "The lamp hung."],
  ])("%s", (_name, d, query, after) => {
    const before = rejected(d);
    const out = suggestReplaceInDoc(d, findInDoc("s1", d, buildMatcher(query, { caseSensitive: false, wholeWord: false })!), "lamp", who, fiction);
    expect(rejected(out)).toBe(before); // nothing changed directly
    expect(accepted(out)).toBe(after);
    expect(JSON.stringify(out)).toContain('"revaroName":"Bea"');
    expect(countWords(out)).toBe(countWords({ type: "doc", content: accepted(out).split("|").map((p) => ({ type: "paragraph", content: [t(p)] })) }));
  });
});

describe("suggestReplaceInDoc on a scene stored with values outside their rules", () => {
  it("reads every value by its rule, as the editor does on opening the scene", () => {
    const d: DocNode = {
      type: "doc",
      content: [
        { type: "paragraph", attrs: { textAlign: "center;}</p><script>", indent: 1e9 }, content: [t("The lantern hung.", [{ type: "textColor", attrs: { color: "red;background:url(//x)" } }, { type: "link", attrs: { href: "javascript:alert(1)" } }])] },
        { type: "columns", content: [{ type: "columns", content: [{ type: "paragraph", content: [t("A lantern.")] }] }] },
      ],
    };
    const out = suggestReplaceInDoc(d, findInDoc("s1", d, buildMatcher("lantern", { caseSensitive: false, wholeWord: false })!), "lamp", who, schemaFor("nonfiction"));
    expect(JSON.stringify(out)).not.toMatch(/script|url\(|javascript|1000000000/);
    expect(out.content?.[0].attrs).toMatchObject({ indent: 8 });
    // The inner set of columns is unwrapped, and the match inside it is still the one replaced.
    const inner = out.content?.[1].content ?? [];
    expect(inner.map((b) => b.type)).toEqual(["paragraph"]);
    expect(accepted({ type: "doc", content: [out.content![0], ...inner] })).toBe("The lamp hung.|A lamp.");
    expect(rejected({ type: "doc", content: [out.content![0], ...inner] })).toBe("The lantern hung.|A lantern.");
  });
});

describe("the find panel of a book open for viewing", () => {
  it("offers finding only, no replacing", async () => {
    const { act } = await import("react");
    const { createRoot } = await import("react-dom/client");
    const { FindPanel } = await import("../src/features/workspace/FindPanel");
    const { installFakeShell, jsonReply, removeFakeShell } = await import("./fakeShell");
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    installFakeShell(() => jsonReply([]));
    const host = document.createElement("div");
    document.body.appendChild(host);
    const root = createRoot(host);
    for (const viewOnly of [true, false]) {
      await act(async () =>
        root.render(<FindPanel folderName="Book" bookType="fiction" chapters={[]} afterWrite={async () => undefined} onClose={() => undefined} onOpen={() => undefined} viewOnly={viewOnly} />),
      );
      const has = (id: string) => !!host.querySelector(`[data-testid=${id}]`);
      expect([has("find-query"), has("find-replace-with"), has("find-replace-one"), has("find-replace-all")]).toEqual([true, !viewOnly, !viewOnly, !viewOnly]);
    }
    await act(async () => root.unmount());
    host.remove();
    removeFakeShell();
  });
});
