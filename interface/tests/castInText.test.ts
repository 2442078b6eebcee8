// Finding the cast in the manuscript: whole words, names and their parts, aliases, capitals-only
// aliases and words the character is never taken for; the panel's two lists.
import { describe, expect, it } from "vitest";
import { Editor } from "@tiptap/core";
import { castMatcher, characterTerms, panelLists } from "../src/features/characters/castInText";
import { castHighlightPlugin } from "../src/features/characters/castHighlight";
import { linkWords, linkedCharacters } from "../src/features/characters/CharactersPanel";
import { schemaExtensions } from "../src/document/schema";

const person = (id: string, name: string, more: { aliases?: string[]; capsOnlyAliases?: string[]; ignoreInText?: string[] } = {}) => ({
  id,
  name,
  aliases: more.aliases ?? [],
  capsOnlyAliases: more.capsOnlyAliases ?? [],
  ignoreInText: more.ignoreInText ?? [],
});

describe("the cast in the text", () => {
  const cast = [
    person("mara", "Mara Ash", { aliases: ["the Widow"], ignoreInText: ["ash"] }),
    person("rook", "Rook", { capsOnlyAliases: ["ROOK"] }),
    person("ted", "Teddy", { capsOnlyAliases: ["BEAR"] }),
  ];
  const m = castMatcher(cast);
  const words = (text: string) => m.find(text).map((x) => `${text.slice(x.from, x.to)}=${x.id}`);

  it.each([
    ["Mara Ash came home.", ["Mara Ash=mara"]],
    ["mara waited; the widow slept.", ["mara=mara", "the widow=mara"]],
    ["Ashes and ash fell.", []],
    ["Maraschino is no name.", []],
    ["Rook and rook.", ["Rook=rook", "rook=rook"]],
    ["The BEAR roared; a bear slept.", ["BEAR=ted"]],
    ["ROOK!", ["ROOK=rook"]],
    ["Élan, Mara.", ["Mara=mara"]],
  ])("%j", (text, want) => {
    expect(words(text)).toEqual(want);
  });

  it("a name's parts stand for it; small words and words to ignore do not", () => {
    expect(characterTerms(person("x", "Anna of Cleves")).any.sort()).toEqual(["Anna", "Anna of Cleves", "Cleves"]);
    expect(characterTerms(person("x", "Mara Ash", { ignoreInText: ["Ash"] })).any.sort()).toEqual(["Mara", "Mara Ash"]);
    expect(characterTerms(person("x", " ")).any).toEqual([]);
  });

  it("the panel lists who is in the text first, then everyone else, both by name and searched", () => {
    const all = [person("b", "Bo"), person("a", "Ann", { aliases: ["Nan"] }), person("c", "Cai")];
    const here = new Set(["c", "a"]);
    const l = panelLists(all, here, "");
    expect(l.here.map((c) => c.id)).toEqual(["a", "c"]);
    expect(l.others.map((c) => c.id)).toEqual(["b"]);
    expect(panelLists(all, here, "NAN").here.map((c) => c.id)).toEqual(["a"]);
  });
});

describe("names in the editor", () => {
  const doc = (text: string) => ({ type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text }] }, { type: "paragraph", content: [{ type: "text", text: "Nobody here." }] }] });

  it("marks names without changing the document and follows typing", () => {
    const editor = new Editor({ extensions: schemaExtensions("fiction"), content: doc("Mara met Rook.") });
    const before = JSON.stringify(editor.getJSON());
    editor.registerPlugin(castHighlightPlugin(castMatcher([person("mara", "Mara"), person("rook", "Rook")])));
    const marked = () => [...editor.view.dom.querySelectorAll(".vn-cast-name")].map((e) => `${e.textContent}=${e.getAttribute("data-character")}`);
    expect(marked()).toEqual(["Mara=mara", "Rook=rook"]);
    expect(JSON.stringify(editor.getJSON())).toBe(before);
    // Typing in the second paragraph leaves the first's marks and finds the new name.
    editor.commands.insertContentAt(editor.state.doc.content.size - 1, " Mara too");
    expect(marked()).toEqual(["Mara=mara", "Rook=rook", "Mara=mara"]);
    editor.destroy();
  });

  it("Link to… ties the selected words to the character", () => {
    const editor = new Editor({ extensions: schemaExtensions("fiction"), content: doc("The tall stranger left.") });
    expect(linkWords(editor, { from: 5, to: 18 }, "c9")).toBe(true);
    expect(linkedCharacters(editor)).toEqual(new Set(["c9"]));
    const json = JSON.stringify(editor.getJSON());
    expect(json).toContain('"characterLink"');
    expect(editor.state.doc.textBetween(5, 18)).toBe("tall stranger");
    expect(linkWords(editor, { from: 3, to: 3 }, "c9")).toBe(false);
    editor.destroy();
  });
});
