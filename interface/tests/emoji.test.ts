import { describe, expect, it } from "vitest";
import { emojiNames, emojiPictures, emojiShapes, splitEmoji, withEmojiCredit } from "../src/features/export/emoji";
import { readBookMatter } from "../src/document/bookMatter";
import { buildExportModel } from "../src/features/export/model";
import { emojiArchive } from "./exportFixtures";

describe("emoji", () => {
  it("finds whole emoji sequences in text", () => {
    const parts = splitEmoji("Hi 😀, 👍🏽 and ❤️ 🇬🇧 #️⃣ 👨‍👩‍👧!");
    expect(parts.filter((p) => p.emoji).map((p) => emojiNames(p.text)[0])).toEqual(["1f600", "1f44d-1f3fd", "2764-fe0f", "1f1ec-1f1e7", "23-fe0f-20e3", "1f468-200d-1f469-200d-1f467"]);
    expect(parts.filter((p) => !p.emoji).map((p) => p.text).join("|")).toBe("Hi |, | and | | | |!");
    expect(emojiNames("❤️")).toEqual(["2764-fe0f", "2764"]);
  });

  it("leaves the short signs of ordinary text as letters unless asked for as pictures", () => {
    const parts = splitEmoji("© 2026 Ada™ ‼ ® ↔ ↪ ©️ ⌚ #⃣ ☺");
    expect(parts.filter((p) => p.emoji).map((p) => emojiNames(p.text)[0])).toEqual(["2194", "21aa", "a9-fe0f", "231a", "263a"]);
    expect(parts[0]).toEqual({ text: "© 2026 Ada™ ‼ ® ", emoji: false });
  });

  it("never loads the archive for a copyright page's ©", async () => {
    const manifest = { id: "c", title: "Plain", revaro: "Ada Quill", bookType: "fiction", structure: [{ id: "c", title: "One", scenes: [{ id: "s", title: "" }] }] };
    const scenes = new Map([["s", { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "Words ® and ™." }] }] }]]);
    const model = buildExportModel({ manifest, scenes, matter: readBookMatter(JSON.stringify({ enabled: { copyright: true } })), purpose: "publish", pictures: new Map(), year: 2026 });
    expect(JSON.stringify(model.front)).toContain("©");
    let loaded = false;
    expect(await emojiPictures(model, () => ((loaded = true), emojiArchive(["a9", "ae", "2122"])))).toEqual({});
    expect(loaded).toBe(false);
  });

  it("reads a picture's shapes with their fills, groups passing theirs on", () => {
    const shapes = emojiShapes('<svg viewBox="0 0 36 36"><defs><clipPath id="a"><path d="M0 0h1"/></clipPath></defs><circle cx="18" cy="18" r="18" fill="#FFCC4D"/><g fill="#664500"><ellipse cx="12" cy="13.5" rx="2.5" ry="3.5"/><path d="M1 1h2"/></g><path fill="none" d="M0 0"/></svg>');
    expect(shapes.map((s) => s.fill)).toEqual(["#FFCC4D", "#664500", "#664500"]);
    expect(shapes[0].d).toBe("M0 18a18 18 0 1 0 36 0a18 18 0 1 0 -36 0z");
  });

  it("takes only the pictures a book uses from the archive", async () => {
    const manifest = { id: "e", title: "Smiles 😀", bookType: "fiction", structure: [{ id: "c", title: "One", scenes: [{ id: "s", title: "" }] }] };
    const scenes = new Map([["s", { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "A heart ❤️ and a thumb 👍🏽." }] }] }]]);
    const model = buildExportModel({ manifest, scenes, matter: readBookMatter(null), purpose: "publish", pictures: new Map(), year: 2026 });
    const pics = await emojiPictures(model, () => emojiArchive(["1f600", "2764", "1f44d-1f3fd", "1f44d"]));
    expect(Object.keys(pics).sort()).toEqual(["1f44d-1f3fd", "1f600", "2764"]);
  });

  it("credits the emoji artwork and its licence on the copyright page when pictures are drawn, and greys them in a greyscale book", async () => {
    const manifest = { id: "e", title: "Smiles", revaro: "Ada Quill", bookType: "fiction", structure: [{ id: "c", title: "One", scenes: [{ id: "s", title: "" }] }] };
    const scenes = new Map([["s", { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "A smile 😀." }] }] }]]);
    const matter = readBookMatter(JSON.stringify({ enabled: { copyright: true } }));
    const copyrightText = (m: ReturnType<typeof buildExportModel>) => JSON.stringify(m.front.find((p) => p.id === "copyright")!.blocks);
    for (const greyscale of [false, true]) {
      const model = buildExportModel({ manifest, scenes, matter, purpose: "print", greyscale, pictures: new Map(), year: 2026 });
      const pics = await emojiPictures(model, () => emojiArchive(["1f600"]));
      const fills = emojiShapes(pics["1f600"]).map((s) => s.fill.toLowerCase());
      expect(fills.every((f) => /^#([0-9a-f]{2})\1\1$/.test(f)), fills.join(" ")).toBe(greyscale);
      const credited = copyrightText(withEmojiCredit(model, pics));
      expect(credited).toContain("Creative Commons Attribution 4.0");
      expect(credited.includes("greyscale")).toBe(greyscale);
      // No picture drawn, no credit.
      expect(withEmojiCredit(model, {})).toBe(model);
    }
  });
});
