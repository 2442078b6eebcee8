import { describe, expect, it } from "vitest";
import JSZip from "jszip";
import { castWiki, exportFileName, pageFile, zipCast } from "../src/features/characters/castExport";
import { normaliseCharacter, type Character } from "../src/features/characters/characterModel";
import { readRelationshipsDoc } from "../src/features/characters/relationships";
import { docFromText } from "../src/features/characters/proseText";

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
});
