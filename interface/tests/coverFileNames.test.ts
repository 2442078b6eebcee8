import { describe, expect, it } from "vitest";
import { ebookFileName, paperbackFileName } from "../src/features/cover/exportCover";

describe("the cover files' names", () => {
  it.each([
    ["Moth and Lamp", "Moth and Lamp - cover.pdf"],
    ['A: "B"?', "A B - cover.pdf"],
    ["", "Untitled - cover.pdf"],
    ["  ?*  ", "Untitled - cover.pdf"],
    ["Cover", "Cover - cover.pdf"],
  ])("a paperback titled %j is saved as %j", (title, name) => {
    expect(paperbackFileName(title)).toBe(name);
  });

  it("keeps the eBook's own rule", () => {
    expect(ebookFileName("", "png")).toBe("cover - ebook cover.png");
  });
});
