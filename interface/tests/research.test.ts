import { describe, expect, it } from "vitest";
import { deletedNotice, newResearchEntry, normaliseResearch, researchShared, researchView } from "../src/features/research/researchModel";

describe("research entries", () => {
  it("a new source has the stored shape", () => {
    const e = newResearchEntry();
    expect(e).toMatchObject({ schemaVersion: 1, sourceType: "book", title: "New Source", revaro: "", url: "", publicationDate: "", citation: "", notes: "", tags: [] });
    expect(e.updatedAt).toBeUndefined();
  });
  it("stored entries keep unknown keys; an unknown kind reads as other", () => {
    expect(normaliseResearch({ id: "r", sourceType: "podcast", title: 3, details: { pages: 4 } })).toMatchObject({ sourceType: "other", title: "", details: { pages: 4 } });
    expect(normaliseResearch({ title: "no id" })).toBeNull();
  });
  it("a source's pictures read as a list of paths; anything else in it is dropped", () => {
    expect(normaliseResearch({ id: "r", images: ["research/r-1.png", 4, "", null] })!.images).toEqual(["research/r-1.png"]);
    expect(normaliseResearch({ id: "r", images: "research/r-1.png" })!.images).toEqual([]);
    expect(newResearchEntry().images).toEqual([]);
  });
  it.each([
    [{ title: "Atlas" }, false, "Atlas was removed."],
    [{ title: "  " }, false, "Untitled was removed."],
    [{ title: "Atlas" }, true, "Atlas was removed. It was removed from every linked book in the series."],
  ])("deleting %j (shared %s) says %j", (patch, shared, body) => {
    expect(deletedNotice({ ...newResearchEntry(), ...patch }, shared)).toEqual({ title: "Source deleted", body });
  });
  it("research is shared when the book links it to its series", () => {
    expect(researchShared({ series: { seriesId: "s", links: { research: true } } })).toBe(true);
    expect(researchShared({ series: { seriesId: "s", links: { research: false } } })).toBe(false);
    expect(researchShared({ series: null })).toBe(false);
  });
  it("search looks in title, author, citation, notes and tags", () => {
    const list = [normaliseResearch({ id: "a", title: "Maps", tags: ["geo"] })!, normaliseResearch({ id: "b", title: "Tides", revaro: "Ng" })!];
    expect(researchView(list, "GEO").map((e) => e.id)).toEqual(["a"]);
    expect(researchView(list, "ng").map((e) => e.id)).toEqual(["b"]);
  });
});
