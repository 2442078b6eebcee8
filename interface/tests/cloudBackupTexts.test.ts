// The words of the cloud backup screens.
import { describe, expect, it } from "vitest";
import { backedUpText, backupAllText, phaseText, restoredText } from "../src/features/cloud/backupTexts";

describe("cloud backup texts", () => {
  it("words a backup of one book by what it did", () => {
    expect(backedUpText({ title: "Sea", uploaded: 0, skipped: [] })).toEqual(['"Sea" backed up', "Nothing had changed."]);
    expect(backedUpText({ title: "", uploaded: 3, skipped: [] })).toEqual(['"Untitled" backed up', undefined]);
    expect(backedUpText({ title: "Sea", uploaded: 1, skipped: ["book/a.png"] })[1]).toBe("1 file was too large to back up.");
    expect(backedUpText({ title: "Sea", uploaded: 1, skipped: ["a", "b"] })[1]).toBe("2 files were too large to back up.");
  });
  it("words restores, runs over all books and progress", () => {
    expect(restoredText({ folderName: "x", title: "Sea (restored)", asCopy: true })).toEqual([
      "Restored as a copy",
      '"Sea (restored)" is on your shelf. The book that was already here wasn\'t touched.',
    ]);
    expect(restoredText({ folderName: "x", title: "Sea", asCopy: false })[0]).toBe("Book restored");
    expect(backupAllText([{ ok: true }, { ok: true }]).title).toBe("2 books backed up");
    expect(backupAllText([{ ok: true }]).title).toBe("Book backed up");
    expect(backupAllText([{ ok: true }, { ok: false, error: { message: "Full." } }])).toEqual({
      ok: false,
      title: "1 backed up, 1 didn't work",
      body: "Full.",
    });
    expect(phaseText({ folderName: "f", title: "Sea", phase: "uploading", done: 2, total: 5 })).toBe(
      "Encrypting and sending · Sea · 2/5",
    );
  });
});
