// Relationships the map can suggest from the ones it shows: two children of one parent are
// siblings, a parent's parent is a grandparent, a parent's sibling an aunt or uncle, children of
// siblings are cousins, and a sibling's sibling is a sibling. Nothing is suggested between two
// characters who already have a relationship, nor one the user dismissed. Pure.
import type { BondType, Relationship, RelationshipState } from "./relationships";

export interface ImpliedRelationship {
  /** Stable for the pair and the bond, whichever way round it was found; kept in `dismissed`. */
  key: string;
  a: string;
  b: string;
  bond: string;
  /** Why it is suggested, with the characters' names. */
  reason: string;
}

// Bonds that make one character the parent of the other (a is the parent).
const PARENT_BONDS = new Set(["parent", "adoptive"]);
// Full siblings only: a half-sibling's sibling need not be one's own.
const SIBLING_BONDS = new Set(["sibling"]);

const pairKey = (a: string, b: string) => (a < b ? `${a}|${b}` : `${b}|${a}`);

/** The key of an implied relationship: its bond and its pair (ordered for bonds without a direction). */
export function impliedKey(bond: string, a: string, b: string, directed: boolean): string {
  return `implied:${bond}:${directed ? `${a}>${b}` : pairKey(a, b)}`;
}

/**
 * The relationships implied by `shown` (the relationships as they stand at the chapter the map
 * shows), in a stable order, at most `limit` of them.
 */
export function impliedRelationships(
  shown: readonly { rel: Relationship; state: RelationshipState }[],
  names: ReadonlyMap<string, string>,
  dismissed: readonly string[],
  limit = 200,
): ImpliedRelationship[] {
  const related = new Set<string>();
  const parentsOf = new Map<string, Set<string>>();
  const childrenOf = new Map<string, Set<string>>();
  const siblingsOf = new Map<string, Set<string>>();
  const add = (m: Map<string, Set<string>>, k: string, v: string) => {
    let s = m.get(k);
    if (!s) m.set(k, (s = new Set()));
    s.add(v);
  };
  for (const { rel, state } of shown) {
    related.add(pairKey(rel.a, rel.b));
    const bond: BondType = state.bond;
    if (PARENT_BONDS.has(bond.id)) {
      add(childrenOf, rel.a, rel.b);
      add(parentsOf, rel.b, rel.a);
    } else if (SIBLING_BONDS.has(bond.id)) {
      add(siblingsOf, rel.a, rel.b);
      add(siblingsOf, rel.b, rel.a);
    }
  }
  const gone = new Set(dismissed);
  const out: ImpliedRelationship[] = [];
  const seen = new Set<string>();
  const name = (id: string) => names.get(id) || "Unnamed";
  const offer = (bond: string, a: string, b: string, directed: boolean, reason: string) => {
    if (out.length >= limit || a === b || !names.has(a) || !names.has(b) || related.has(pairKey(a, b))) return;
    const key = impliedKey(bond, a, b, directed);
    if (seen.has(key) || gone.has(key)) return;
    // One suggestion per pair: the first rule that finds it.
    const pair = `pair:${pairKey(a, b)}`;
    if (seen.has(pair)) return;
    seen.add(key);
    seen.add(pair);
    out.push({ key, a, b, bond, reason });
  };
  const sorted = (s: Iterable<string>) => [...s].sort();

  for (const p of sorted(childrenOf.keys())) {
    const kids = sorted(childrenOf.get(p)!);
    for (let i = 0; i < kids.length; i++)
      for (let j = i + 1; j < kids.length; j++) offer("sibling", kids[i], kids[j], false, `Both are children of ${name(p)}.`);
  }
  for (const c of sorted(parentsOf.keys())) {
    for (const p of sorted(parentsOf.get(c)!)) {
      for (const g of sorted(parentsOf.get(p) ?? [])) offer("grandparent", g, c, true, `${name(g)} is a parent of ${name(p)}, who is a parent of ${name(c)}.`);
      for (const s of sorted(siblingsOf.get(p) ?? [])) offer("aunt-uncle", s, c, true, `${name(s)} is a sibling of ${name(p)}, a parent of ${name(c)}.`);
    }
  }
  for (const x of sorted(siblingsOf.keys())) {
    const sibs = sorted(siblingsOf.get(x)!);
    for (let i = 0; i < sibs.length; i++)
      for (let j = i + 1; j < sibs.length; j++) offer("sibling", sibs[i], sibs[j], false, `Both are siblings of ${name(x)}.`);
    // Children of two siblings are cousins.
    for (const y of sibs) {
      if (y <= x) continue;
      for (const c1 of sorted(childrenOf.get(x) ?? []))
        for (const c2 of sorted(childrenOf.get(y) ?? [])) offer("cousin", c1, c2, false, `Their parents ${name(x)} and ${name(y)} are siblings.`);
    }
  }
  return out;
}
