// An empty scene divides nothing: the chapter's blocks, its PDF and its EPUB carry a scene
// break only between two scenes that hold text.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import JSZip from "jszip";
import { describe, expect, it } from "vitest";
import { readBookMatter } from "../src/document/bookMatter";
import { buildEpub } from "../src/features/export/epub";
import { buildExportModel } from "../src/features/export/model";
import { buildPdf } from "../src/features/export/pdf";
import { liberationFonts } from "./exportFixtures";

const para = (text: string) => ({ type: "paragraph", ...(text ? { content: [{ type: "text", text }] } : {}) });

/** A chapter of scenes, each given as its paragraphs' texts ("" an empty paragraph, [] no content). */
function book(scenes: string[][]) {
  const manifest = { id: "b", title: "Tides", revaro: "Ada Quill", bookType: "fiction", structure: [{ id: "c1", title: "One", scenes: scenes.map((_, i) => ({ id: `s${i}`, title: "" })) }] };
  const docs = new Map<string, unknown>(scenes.map((ps, i) => [`s${i}`, { type: "doc", content: ps.map(para) }]));
  // A plain ornament that poppler reads back as text.
  const matter = readBookMatter(JSON.stringify({ advanced: { presetId: "paperback", sceneBreak: "text", sceneBreakId: "asterisks" } }));
  return buildExportModel({ manifest, scenes: docs, matter, purpose: "publish", pictures: new Map(), year: 2026 });
}

const shape = (scenes: string[][]) => book(scenes).chapters[0].blocks.map((b) => (b.kind === "sceneBreak" ? "#" : b.kind === "paragraph" ? b.runs.map((r) => r.text).join("") || "_" : b.kind));

describe("scene breaks and empty scenes", () => {
  it.each<[string, string[][], string[]]>([
    ["between two scenes with text", [["First."], ["Second."]], ["First.", "#", "Second."]],
    ["an empty last scene", [["First."], [""]], ["First.", "_"]],
    ["a last scene with no content at all", [["First."], []], ["First."]],
    ["an empty first scene", [[""], ["Second."]], ["_", "Second."]],
    ["an empty scene between two: one break", [["First."], ["", ""], ["Third."]], ["First.", "_", "_", "#", "Third."]],
  ])("%s", (_name, scenes, blocks) => {
    expect(shape(scenes)).toEqual(blocks);
  });

  it("the PDF and the EPUB end the chapter on its last paragraph", async () => {
    const model = book([["The tide went out."], ["It came back."], [""]]);
    const ornament = model.sceneBreak;
    expect(ornament.trim()).not.toBe("");
    const dir = mkdtempSync(join(tmpdir(), "scenes-"));
    try {
      writeFileSync(join(dir, "a.pdf"), await buildPdf(model, await liberationFonts()));
      const text = execFileSync("pdftotext", ["-enc", "UTF-8", join(dir, "a.pdf"), "-"], { encoding: "utf8" }).replace(/\s+/g, "");
      expect(text.split(ornament.replace(/\s+/g, "")).length - 1, text).toBe(1);
      expect(text.replace(/\d+$/, "")).toMatch(/Itcameback\.$/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    const zip = await JSZip.loadAsync(await buildEpub(model));
    const page = await zip.file("OEBPS/chapter-001.xhtml")!.async("string");
    expect(page.split('class="scene-break').length - 1).toBe(1);
    expect(page.indexOf("scene-break")).toBeLessThan(page.indexOf("It came back."));
  }, 60_000);
});
