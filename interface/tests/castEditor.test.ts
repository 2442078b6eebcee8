// Words of the manuscript tied to the cast: a new character from selected words, against the real
// back end, and finding the character linked at a place in the text.
import { afterEach, describe, expect, it, test } from "vitest";
import { Editor } from "@tiptap/core";
import { schemaExtensions } from "../src/document/schema";
import { characterAt } from "../src/features/editor/characterLink";
import { nameFromWords, newCharacterFromWords } from "../src/features/characters/editorLinks";
import { castById } from "../src/features/characters/castStore";
import { useNotices } from "../src/stores/notices";
import { INVOKE_BIN as BIN, join, startRealBackEnd, type RealBackEnd } from "./realBackend";
import type { BookManifest } from "../src/bridge/commands";

let backend: RealBackEnd | null = null;
let editor: Editor | null = null;
afterEach(() => {
  editor?.destroy();
  editor = null;
  backend?.dispose();
  backend = null;
  useNotices.getState().clear();
});

const makeEditor = (text: string) =>
  new Editor({ extensions: schemaExtensions("fiction"), content: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }] } });

describe("names from selected words", () => {
  it.each([
    ["  Mara  Vell, ", "Mara Vell"],
    ["“Old Tom”", "Old Tom"],
    ["Ann\nMarie", "Ann Marie"],
    ["...", ""],
  ])("%j names %j", (words, name) => expect(nameFromWords(words)).toBe(name));
});

test.skipIf(!BIN)("New character makes a minor character named by the words and links them to it", async () => {
  backend = await startRealBackEnd("vernaco-castlink-");
  const folder = (backend.invoke("create_project", { title: "Linked", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" }).ok as [BookManifest, string])[1];
  editor = makeEditor("Then Mara Vell walked in.");
  // "Mara Vell" is at 6..15 (the paragraph opens at 1).
  const id = await newCharacterFromWords(folder, editor, { from: 6, to: 15 });
  expect(id).toBeTruthy();
  expect(castById(id!)).toMatchObject({ name: "Mara Vell", role: "minor", templateId: "minor" });
  const stored = backend.readJson(join(backend.library, folder, "characters", `${id}.json`));
  expect(stored.name).toBe("Mara Vell");
  expect(stored.shared).toBeUndefined();
  expect(characterAt(editor.state.doc, 8)).toBe(id);
  expect(characterAt(editor.state.doc, 3)).toBeNull();
  const linked = editor.getJSON().content![0].content!.find((n) => n.marks?.some((m) => m.type === "characterLink"));
  expect((linked as { text?: string } | undefined)?.text).toBe("Mara Vell");
  expect(useNotices.getState().notices.map((n) => [n.title, n.body])).toContainEqual(['Created "Mara Vell"', "A new character, ready to fill in."]);
});
