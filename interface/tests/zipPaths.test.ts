// Paths inside an outside zip: a Word part's relationship target and a picture named by a Markdown
// file both resolve through one rule, and neither reaches outside the archive.
import { describe, expect, it } from "vitest";
import { zipEntryPath } from "../src/shared/zipLimits";
import { zipPath } from "../src/features/bookDetails/importSources";

describe("paths inside a zip", () => {
  it.each([
    ["word", "media/a.png", {}, "word/media/a.png"],
    ["word", "../customXml/item1.xml", {}, "customXml/item1.xml"],
    ["word", "/word/comments.xml", {}, "word/comments.xml"],
    ["word/", "./media//a.png", {}, "word/media/a.png"],
    ["", "word/document.xml", {}, "word/document.xml"],
    ["word", "../../etc/passwd", {}, null],
    ["", "../a", {}, null],
    ["word", "/../a", {}, null],
    ["word", "..", {}, ""],
    ["word", "/", {}, ""],
    // A backslash is part of the name unless asked for.
    ["a", "b\\c.png", {}, "a/b\\c.png"],
    ["a", "b\\c.png", { backslash: true }, "a/b/c.png"],
    ["a", "..\\..\\c.png", { backslash: true }, null],
  ])("%j + %j %j is %j", (folder, path, o, want) => {
    expect(zipEntryPath(folder, path, o)).toBe(want);
  });

  it.each([
    ["notes", "pics/a%20b.png?x=1#top", "notes/pics/a b.png"],
    ["notes", " ..\\cover.png ", "cover.png"],
    ["notes", "../../cover.png", null],
    ["notes", "..", null],
    ["notes", "https://example.com/a.png", null],
    ["notes", "//example.com/a.png", null],
    ["notes", "%E0%A4%A", "notes/%E0%A4%A"],
  ])("a Markdown picture %j + %j is %j", (folder, src, want) => {
    expect(zipPath(folder, src)).toBe(want);
  });
});
