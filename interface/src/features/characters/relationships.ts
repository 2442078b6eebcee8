// The relationships document (only the interface reads it): bonds between two characters that may
// change or end from a chapter on, and the places characters were dragged to on the map.
import { newUuid } from "../../shared/ids";

export type BondGroup = "family" | "partner" | "social" | "conflict" | "other";

export interface BondType {
  id: string;
  label: string;
  group: BondGroup;
  a: string;
  b: string;
  directed: boolean;
}

const bond = (id: string, label: string, group: BondGroup, a: string, b: string, directed: boolean): BondType => ({ id, label, group, a, b, directed });

export const BOND_TYPES: readonly BondType[] = [
  bond("parent", "Parent and child", "family", "Parent of", "Child of", true),
  bond("adoptive", "Adoptive parent and child", "family", "Adoptive parent of", "Adopted child of", true),
  bond("step", "Step-parent and step-child", "family", "Step-parent of", "Step-child of", true),
  bond("grandmother", "Grandmother and grandchild", "family", "Grandmother of", "Grandchild of", true),
  bond("grandfather", "Grandfather and grandchild", "family", "Grandfather of", "Grandchild of", true),
  bond("grandparent", "Grandparent and grandchild", "family", "Grandparent of", "Grandchild of", true),
  bond("aunt", "Aunt and niece or nephew", "family", "Aunt of", "Niece or nephew of", true),
  bond("uncle", "Uncle and niece or nephew", "family", "Uncle of", "Niece or nephew of", true),
  bond("aunt-uncle", "Aunt or uncle and niece or nephew", "family", "Aunt or uncle of", "Niece or nephew of", true),
  bond("sibling", "Siblings", "family", "Sibling of", "Sibling of", false),
  bond("half-sibling", "Half-siblings", "family", "Half-sibling of", "Half-sibling of", false),
  bond("cousin", "Cousins", "family", "Cousin of", "Cousin of", false),
  bond("relative", "Other relatives", "family", "Related to", "Related to", false),
  bond("married", "Married", "partner", "Married to", "Married to", false),
  bond("romantic", "In a relationship", "partner", "Partner of", "Partner of", false),
  bond("ex", "Former partners", "partner", "Ex of", "Ex of", false),
  bond("crush", "Has feelings for", "partner", "Has feelings for", "Admired by", true),
  bond("friend", "Friends", "social", "Friend of", "Friend of", false),
  bond("ally", "Allies", "social", "Ally of", "Ally of", false),
  bond("mentor", "Mentor and mentee", "social", "Mentor of", "Mentee of", true),
  bond("employer", "Employer and employee", "social", "Employer of", "Works for", true),
  bond("colleague", "Colleagues", "social", "Colleague of", "Colleague of", false),
  bond("acquaintance", "Acquaintances", "social", "Knows", "Knows", false),
  bond("rival", "Rivals", "conflict", "Rival of", "Rival of", false),
  bond("enemy", "Enemies", "conflict", "Enemy of", "Enemy of", false),
  bond("hunts", "Hunts or threatens", "conflict", "Hunts", "Hunted by", true),
  bond("secret", "Secret or unknown", "other", "Secretly tied to", "Secretly tied to", false),
  bond("other", "Other", "other", "Linked to", "Linked to", false),
];

export const BOND_GROUPS: readonly { id: BondGroup; label: string }[] = [
  { id: "family", label: "Family" },
  { id: "partner", label: "Partners" },
  { id: "social", label: "Friends and colleagues" },
  { id: "conflict", label: "Rivals and enemies" },
  { id: "other", label: "Other" },
];

const OTHER = BOND_TYPES[BOND_TYPES.length - 1];
/** A bond type by id; an unknown id reads as "other". */
export const bondType = (id: unknown): BondType => BOND_TYPES.find((b) => b.id === id) ?? OTHER;

export interface RelationshipChange {
  id: string;
  chapterId: string;
  bond?: string;
  label?: string;
  aView?: string;
  bView?: string;
  ended?: boolean;
  [key: string]: unknown;
}

export interface Relationship {
  id: string;
  a: string;
  b: string;
  bond: string;
  label?: string;
  aView?: string;
  bView?: string;
  changes?: RelationshipChange[];
  [key: string]: unknown;
}

export interface RelationshipsDoc {
  schemaVersion: number;
  relationships: Relationship[];
  positions: Record<string, { x: number; y: number }>;
  dismissed: string[];
  [key: string]: unknown;
}

const isObj = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

export const emptyRelationships = (): RelationshipsDoc => ({ schemaVersion: 1, relationships: [], positions: {}, dismissed: [] });

/** The stored document; one that cannot be read, or lacks its list, reads as an empty one. */
export function readRelationshipsDoc(raw: unknown): RelationshipsDoc {
  if (!isObj(raw) || !Array.isArray(raw.relationships)) return emptyRelationships();
  const relationships = raw.relationships.filter(
    (r): r is Relationship => isObj(r) && typeof r.id === "string" && typeof r.a === "string" && typeof r.b === "string",
  );
  const positions: RelationshipsDoc["positions"] = {};
  if (isObj(raw.positions)) {
    for (const [id, p] of Object.entries(raw.positions)) {
      if (isObj(p) && Number.isFinite(p.x) && Number.isFinite(p.y)) positions[id] = { x: p.x as number, y: p.y as number };
    }
  }
  const dismissed = Array.isArray(raw.dismissed) ? raw.dismissed.filter((k): k is string => typeof k === "string") : [];
  return { ...raw, schemaVersion: typeof raw.schemaVersion === "number" ? raw.schemaVersion : 1, relationships, positions, dismissed };
}

/** What a relationship is at one point of the book. */
export interface RelationshipState {
  bond: BondType;
  label?: string;
  aView?: string;
  bView?: string;
}

/**
 * The relationship as it stands at a chapter (null: as it begins): the changes of every chapter up
 * to that one, in manuscript order, apply in turn; an `ended` change hides it until a later change
 * gives it a bond again. Null when it does not hold there. Changes at chapters no longer in the
 * book are left out.
 */
export function relationshipAt(rel: Relationship, chapterOrder: readonly string[], at: string | null): RelationshipState | null {
  let state: RelationshipState | null = { bond: bondType(rel.bond), label: rel.label, aView: rel.aView, bView: rel.bView };
  if (at === null) return state;
  const upTo = chapterOrder.indexOf(at);
  if (upTo < 0) return state;
  const changes = (Array.isArray(rel.changes) ? rel.changes : [])
    .map((c) => ({ c, i: isObj(c) ? chapterOrder.indexOf(c.chapterId) : -1 }))
    .filter((x) => x.i >= 0 && x.i <= upTo)
    .sort((x, y) => x.i - y.i);
  for (const { c } of changes) {
    if (c.ended) {
      state = null;
      continue;
    }
    const base: RelationshipState = state ?? { bond: bondType(rel.bond) };
    state = {
      bond: typeof c.bond === "string" ? bondType(c.bond) : base.bond,
      label: c.label !== undefined ? c.label : base.label,
      aView: c.aView !== undefined ? c.aView : base.aView,
      bView: c.bView !== undefined ? c.bView : base.bView,
    };
  }
  return state;
}

/** The relationships drawn and counted at a chapter: both characters still there, holding at that point. */
export function visibleRelationships(
  doc: RelationshipsDoc,
  characterIds: ReadonlySet<string>,
  chapterOrder: readonly string[],
  at: string | null,
): { rel: Relationship; state: RelationshipState }[] {
  const out: { rel: Relationship; state: RelationshipState }[] = [];
  for (const rel of doc.relationships) {
    if (rel.a === rel.b || !characterIds.has(rel.a) || !characterIds.has(rel.b)) continue;
    const state = relationshipAt(rel, chapterOrder, at);
    if (state) out.push({ rel, state });
  }
  return out;
}

/** The words shown on a relationship's line. */
export const relationshipWords = (s: RelationshipState) => (s.label?.trim() ? s.label.trim() : s.bond.directed ? s.bond.a : s.bond.label);

export function newRelationship(a: string, b: string, bondId = "friend"): Relationship {
  return { id: newUuid(), a, b, bond: bondType(bondId).id };
}

/** The chapter a new change goes at: the one after the relationship's last change, or the first chapter. */
export function nextChangeChapter(rel: Relationship, chapterOrder: readonly string[]): string | null {
  if (!chapterOrder.length) return null;
  const last = (rel.changes ?? []).reduce((m, c) => Math.max(m, chapterOrder.indexOf(c.chapterId)), -1);
  if (last < 0) return chapterOrder[0];
  return chapterOrder[Math.min(last + 1, chapterOrder.length - 1)];
}

// Spacing of the automatic layout: room for a name beside each place, and between rings.
const PLACE_SPACING = 180;
const RING_SPACING = 200;

/**
 * A place on the map for everyone without a stored one: a circle for a small cast; a larger one
 * fills rings outward from the middle, so the map stays compact and its lines short.
 */
export function layoutPositions(ids: readonly string[], stored: RelationshipsDoc["positions"]): Record<string, { x: number; y: number }> {
  const out: Record<string, { x: number; y: number }> = {};
  const n = ids.length;
  const free = ids.filter((id) => !stored[id]);
  for (const id of ids) if (stored[id]) out[id] = stored[id];
  if (n <= 24) {
    const radius = Math.max(160, n * 28);
    ids.forEach((id, i) => {
      if (out[id]) return;
      const t = (2 * Math.PI * i) / Math.max(1, n);
      out[id] = { x: Math.round(radius + radius * Math.cos(t)), y: Math.round(radius + radius * Math.sin(t)) };
    });
    return out;
  }
  let placed = 0;
  for (let ring = 1; placed < free.length; ring++) {
    const radius = ring * RING_SPACING;
    const room = Math.max(1, Math.floor((2 * Math.PI * radius) / PLACE_SPACING));
    const here = Math.min(room, free.length - placed);
    for (let k = 0; k < here; k++) {
      const t = (2 * Math.PI * k) / here + ring * 0.5;
      out[free[placed + k]] = { x: Math.round(radius * Math.cos(t)), y: Math.round(radius * Math.sin(t)) };
    }
    placed += here;
  }
  return out;
}
