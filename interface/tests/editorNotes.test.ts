// The book notes follow the note marks of saved scenes.
import { describe, expect, it } from "vitest";
import { cutQuote, updateNotes } from "../src/document/notesSync";
import type { SceneFile } from "../src/bridge/commands";

const scene = (id: string, content: unknown[]): SceneFile => ({ schemaVersion: 1, id, wordCount: 0, updatedAt: "", doc: { type: "doc", content } });
const marked = (text: string, noteId: string) => ({ type: "text", text, marks: [{ type: "note", attrs: { noteId } }] });
const note = (id: string, extra: Record<string, unknown> = {}) => ({ id, text: "", color: "yellow", tags: [], resolved: false, sceneId: null, quote: "", lost: false, createdAt: "t0", updatedAt: "t0", ...extra });

describe("updateNotes", () => {
  it("places, re-quotes and loses notes from the saved scenes only", () => {
    const notes = {
      schemaVersion: 1,
      notes: [note("n1"), note("n2", { sceneId: "s1", quote: "gone" }), note("n3", { sceneId: "s9", quote: "elsewhere" }), note("n4", { sceneId: "s2", quote: "same words" })],
    };
    const saved = [
      scene("s1", [{ type: "paragraph", content: [{ type: "text", text: "Before " }, marked("the  marked", "n1"), marked(" words", "n1")] }]),
      scene("s2", [{ type: "paragraph", content: [marked("same words", "n4")] }]),
    ];
    const next = updateNotes(notes, saved, "t1")!;
    expect(next.notes.map((n) => [n.id, n.sceneId, n.quote, n.lost, n.updatedAt])).toEqual([
      ["n1", "s1", "the marked words", false, "t1"],
      ["n2", "s1", "gone", true, "t1"], // its mark vanished from its scene
      ["n3", "s9", "elsewhere", false, "t0"], // another scene: untouched
      ["n4", "s2", "same words", false, "t0"], // nothing changed
    ]);
    expect(updateNotes(next, saved, "t2")).toBeNull();
  });

  it("cuts long quotes to 160 characters and an ellipsis", () => {
    expect(cutQuote("a".repeat(160))).toBe("a".repeat(160));
    expect(cutQuote("b".repeat(161))).toBe("b".repeat(160) + "\u2026");
  });
});
