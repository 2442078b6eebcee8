// @vitest-environment node
import { describe, expect, it } from "vitest";
import JSZip from "jszip";
import { PDFDocument } from "pdf-lib";
import { castBible, castFile, castWiki, pageFile, zipCast } from "../src/features/characters/castExport";
import { exportFileName } from "../src/shared/exportFileName";
import { normaliseCharacter, type Character } from "../src/features/characters/characterModel";
import { readRelationshipsDoc } from "../src/features/characters/relationships";
import { docFromText } from "../src/shared/proseText";

const ch = (raw: Record<string, unknown>) => normaliseCharacter(raw) as Character;

describe("cast export", () => {
  it.each([
    ["Cast", "Cast"],
    ['My: "Cast"/v2?', "My   Cast  v2"],
    ["a\\b*c<d>e|f", "a b c d e f"],
    ["  ", "Cast"],
  ])("the file name %j becomes %j", (name, out) => expect(exportFileName(name)).toBe(out));

  const ann = ch({ id: "ann", name: "Ann <the bold>", order: 0, role: "protagonist", body: docFromText("Born at sea."), fields: [{ key: "physical-scars-birthmarks", label: "Scars/Birthmarks", value: "left hand", section: "physical" }] });
  const bo = ch({ id: "bo", name: "Bo", order: 1 });
  const doc = readRelationshipsDoc({
    relationships: [
      { id: "r1", a: "ann", b: "bo", bond: "mentor" },
      { id: "r2", a: "bo", b: "gone", bond: "enemy" },
    ],
  });

  it("holds an index, a page per character with its filled-in profile, and both sides of each relationship", () => {
    const files = castWiki("Cast", [bo, ann], doc);
    expect([...files.keys()].sort()).toEqual(["characters/ann.html", "characters/bo.html", "index.html", "style.css"]);
    const index = files.get("index.html")!;
    expect(index.indexOf("Ann &lt;the bold&gt;")).toBeLessThan(index.indexOf(">Bo<"));
    const annPage = files.get(pageFile(ann))!;
    expect(annPage).toContain("<h2>Physical Appearance</h2>");
    expect(annPage).toContain("left hand");
    expect(annPage).not.toContain("<h2>History</h2>");
    expect(annPage).toContain("Born at sea.");
    expect(annPage).toContain("Mentor of <a");
    const boPage = files.get(pageFile(bo))!;
    expect(boPage).toContain("Mentee of <a");
    expect(boPage).not.toContain("Enemy");
  });

  it("a character's page is named from its id, never from its name", () => {
    expect(pageFile(ch({ id: "../../evil", name: "x" }))).toBe("characters/evil.html");
  });

  it("zips the pages", async () => {
    const zip = await JSZip.loadAsync(await zipCast(castWiki("Cast", [ann], doc)));
    expect(await zip.file("index.html")!.async("string")).toContain("<!doctype html>");
  });

  it("as story-bible entries: custom order, filled-in fields under their section, the overview, both sides of each relationship", () => {
    const [part, ...rest] = castBible([bo, ann], doc);
    expect(rest).toEqual([]);
    expect(part.title).toBe("Cast");
    expect(part.entries.map((e) => e.title)).toEqual(["Ann <the bold>", "Bo"]);
    const [a, b] = part.entries;
    expect(a.fields.filter((f) => f.value.trim()).map((f) => `${f.label}=${f.value}`)).toEqual(["Role=Protagonist", "Physical Appearance: Scars/Birthmarks=left hand"]);
    expect(a.body).toEqual(ann.body);
    expect(a.notes).toBe("Relationships: Mentor of Bo");
    expect(b.notes).toBe("Relationships: Mentee of Ann <the bold>");
    // The deleted character's relationship is left out.
    expect(b.notes).not.toContain("Enemy");
    expect(castBible([], doc)).toEqual([]);
  });

  it("writes a Word document with each character as a Heading 1, and a PDF book with a cover, contents and a page each", async () => {
    const docx = await JSZip.loadAsync(await castFile("docx", "Cast", [ann, bo], doc));
    const xml = await docx.file("word/document.xml")!.async("string");
    expect(xml).toContain("Ann &lt;the bold&gt;");
    expect(xml).toContain("Mentee of Ann");
    expect(xml).toContain("Physical Appearance: Scars/Birthmarks");
    expect((xml.match(/w:val="Heading1"/g) ?? []).length).toBe(2);
    const pdf = await PDFDocument.load(await castFile("pdf", "Cast", [ann, bo], doc));
    expect(pdf.getPageCount()).toBe(4);
    const wiki = await JSZip.loadAsync(await castFile("wiki", "Cast", [ann, bo], doc));
    expect(Object.keys(wiki.files)).toContain("characters/bo.html");
  });
});
