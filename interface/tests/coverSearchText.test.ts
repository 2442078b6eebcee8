// The paperback cover's PDF carries its words as hidden text: every letter of every script the
// cover can show comes back out of poppler exactly, each set in an embedded face that has it.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { paperbackPdf } from "../src/features/cover/exportCover";
import { PNG_BYTES } from "./exportFixtures";

const LINES = [
  "Zażółć gęślą jaźń",
  "Příliš žluťoučký kůň",
  "Τάχιστη αλώπηξ βαφής ψημένη γη",
  "Съешь же ещё этих мягких булок",
  "Tiếng Việt có dấu: những đứa trẻ",
  // Armenian and Georgian: beyond the standard serif, in the face of many scripts.
  "Բարեւ ձեզ · გამარჯობა",
];

let readDataFile: (address: string) => Uint8Array;

beforeAll(async () => {
  const files = await import("../scripts/data-files.mjs");
  files.runDataBuild();
  readDataFile = files.readDataFile;
});

afterEach(() => vi.unstubAllGlobals());

/** poppler's text of a PDF, in composed form, and its font rows. */
function readBack(bytes: Uint8Array): { text: string; fonts: string[] } {
  const dir = mkdtempSync(join(tmpdir(), "cover-text-"));
  try {
    const path = join(dir, "cover.pdf");
    writeFileSync(path, bytes);
    const text = execFileSync("pdftotext", ["-enc", "UTF-8", path, "-"], { encoding: "utf8" }).normalize("NFC");
    const fonts = execFileSync("pdffonts", [path], { encoding: "utf8" }).split("\n").slice(2).filter((l) => l.trim());
    return { text, fonts };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe("the paperback cover's search text", () => {
  it("gives back every line exactly, in embedded faces", async () => {
    vi.stubGlobal("fetch", async (url: string) => new Response(readDataFile(url) as BlobPart));
    const texts = LINES.map((text, i) => ({ text: text.normalize("NFD"), x: 0.5, y: 0.5 + i * 0.6, size: 0.3 }));
    // A title typed with a joiner and a variation selector keeps its letters.
    texts.push({ text: "Moth\u200d and Lamp\ufe0f", x: 0.5, y: 5, size: 0.3 });
    const { text, fonts } = readBack(await paperbackPdf(PNG_BYTES, 6, 9, "Letters", texts));
    const lines = text.split("\n").map((l) => l.trim());
    for (const line of LINES) expect(lines, line).toContain(line);
    expect(lines).toContain("Moth and Lamp");
    expect(text).not.toContain("?");
    const names = fonts.map((r) => r.split(/\s+/)[0]);
    expect(names.some((n) => n.includes("LiberationSerif"))).toBe(true);
    expect(names.some((n) => n.includes("DejaVuSans"))).toBe(true);
    for (const row of fonts) expect(row.trim().split(/\s+/).slice(-5, -4), row).toEqual(["yes"]);
  }, 60_000);

  it("a cover whose faces cannot be fetched is still written, without search text", async () => {
    vi.stubGlobal("fetch", async () => new Response("", { status: 404 }));
    const { text, fonts } = readBack(await paperbackPdf(PNG_BYTES, 6, 9, "Letters", [{ text: LINES[0], x: 0.5, y: 0.5, size: 0.3 }]));
    expect([text.trim(), fonts]).toEqual(["", []]);
  }, 60_000);
});
