// Relationships the map suggests from the ones it shows.
import { describe, expect, it } from "vitest";
import { impliedKey, impliedRelationships } from "../src/features/characters/implied";
import { readRelationshipsDoc, visibleRelationships, type Relationship } from "../src/features/characters/relationships";

const names = new Map(["ann", "bo", "cai", "dara", "eli", "fen"].map((id) => [id, id.toUpperCase()]));
const rel = (id: string, a: string, b: string, bond: string, extra: Partial<Relationship> = {}): Relationship => ({ id, a, b, bond, ...extra });
const suggest = (rels: Relationship[], dismissed: string[] = [], chapters: string[] = [], at: string | null = null) => {
  const doc = readRelationshipsDoc({ relationships: rels, dismissed });
  return impliedRelationships(visibleRelationships(doc, new Set(names.keys()), chapters, at), names, doc.dismissed);
};
const brief = (list: ReturnType<typeof suggest>) => list.map((r) => `${r.a} ${r.bond} ${r.b}`);

describe("implied relationships", () => {
  it.each([
    ["two children of one parent are siblings", [rel("1", "ann", "bo", "parent"), rel("2", "ann", "cai", "parent")], ["bo sibling cai"]],
    ["an adoptive parent counts as a parent", [rel("1", "ann", "bo", "adoptive"), rel("2", "ann", "cai", "parent")], ["bo sibling cai"]],
    ["a parent's parent is a grandparent", [rel("1", "ann", "bo", "parent"), rel("2", "bo", "cai", "parent")], ["ann grandparent cai"]],
    ["a parent's sibling is an aunt or uncle", [rel("1", "ann", "bo", "sibling"), rel("2", "bo", "cai", "parent")], ["ann aunt-uncle cai"]],
    [
      "children of siblings are cousins",
      [rel("1", "ann", "bo", "sibling"), rel("2", "ann", "cai", "parent"), rel("3", "bo", "dara", "parent")],
      ["bo aunt-uncle cai", "ann aunt-uncle dara", "cai cousin dara"],
    ],
    ["a sibling's sibling is a sibling", [rel("1", "ann", "bo", "sibling"), rel("2", "bo", "cai", "sibling")], ["ann sibling cai"]],
    ["a half-sibling's sibling is not suggested", [rel("1", "ann", "bo", "half-sibling"), rel("2", "bo", "cai", "sibling")], []],
    ["friends of friends are nothing", [rel("1", "ann", "bo", "friend"), rel("2", "bo", "cai", "friend")], []],
  ])("%s", (_what, rels, want) => {
    expect(brief(suggest(rels)).sort()).toEqual([...want].sort());
  });

  it("nothing is suggested for a pair that already has any relationship", () => {
    expect(suggest([rel("1", "ann", "bo", "parent"), rel("2", "ann", "cai", "parent"), rel("3", "cai", "bo", "rival")])).toEqual([]);
  });

  it("a dismissed suggestion stays away, whichever way round the pair was found", () => {
    const rels = [rel("1", "ann", "bo", "parent"), rel("2", "ann", "cai", "parent")];
    const [s] = suggest(rels);
    expect(s.key).toBe(impliedKey("sibling", "cai", "bo", false));
    expect(s.reason).toBe("Both are children of ANN.");
    expect(suggest(rels, [s.key])).toEqual([]);
    // A directed bond keeps its direction in the key.
    expect(impliedKey("grandparent", "ann", "cai", true)).not.toBe(impliedKey("grandparent", "cai", "ann", true));
  });

  it("follows the chapter the map shows and never names a deleted character", () => {
    const rels = [rel("1", "ann", "bo", "parent", { changes: [{ id: "x", chapterId: "c2", ended: true }] }), rel("2", "ann", "cai", "parent"), rel("3", "ann", "gone", "parent")];
    expect(brief(suggest(rels, [], ["c1", "c2"], "c1"))).toEqual(["bo sibling cai"]);
    expect(suggest(rels, [], ["c1", "c2"], "c2")).toEqual([]);
  });

  it("stays quick and bounded on a large cast", () => {
    const big = new Map<string, string>();
    for (let i = 0; i < 500; i++) big.set(`c${i}`, `C${i}`);
    let seed = 7;
    const rnd = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    const rels: Relationship[] = [];
    for (let i = 0; i < 2000; i++) rels.push(rel(`r${i}`, `c${rnd(500)}`, `c${rnd(500)}`, ["parent", "sibling", "friend", "rival"][rnd(4)]));
    const doc = readRelationshipsDoc({ relationships: rels });
    const list = impliedRelationships(visibleRelationships(doc, new Set(big.keys()), [], null), big, [], 50);
    expect(list.length).toBe(50);
    expect(new Set(list.map((r) => r.key)).size).toBe(50);
  });
});
