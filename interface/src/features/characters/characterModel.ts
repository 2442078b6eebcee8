// The character record as the interface writes it, its profile sections and templates, and the
// cast list's search, filter and order. Pure: the cast store and the screens build on it.
import { newUuid } from "../../shared/ids";

export type Role = "protagonist" | "antagonist" | "supporting" | "minor" | "other";
export const ROLES: readonly Role[] = ["protagonist", "antagonist", "supporting", "minor", "other"];
export const ROLE_LABELS: Record<Role, string> = {
  protagonist: "Protagonist",
  antagonist: "Antagonist",
  supporting: "Supporting",
  minor: "Minor",
  other: "Other",
};

export interface CharacterField {
  key: string;
  label: string;
  value: string;
  section: string;
}
export interface CharacterFact {
  key: string;
  label: string;
  value: string;
}
export interface CustomSection {
  id: string;
  title: string;
  body: unknown;
}

/** A character record; keys the interface does not know are kept as they came. */
export interface Character {
  schemaVersion: number;
  id: string;
  name: string;
  tagline: string;
  aliases: string[];
  capsOnlyAliases: string[];
  ignoreInText: string[];
  tags: string[];
  role: Role | null;
  colour: string | null;
  portraitPath: string | null;
  images: string[];
  order: number;
  templateId?: string;
  fields: CharacterField[];
  facts: CharacterFact[];
  sectionState: { id: string; hidden: boolean }[];
  body?: unknown;
  customSections: CustomSection[];
  revaroOnlyFields: string[];
  shared?: boolean;
  seriesOrigin?: string;
  [key: string]: unknown;
}

export interface ProfileSection {
  id: string;
  title: string;
  labels: readonly string[];
}

export const PROFILE_SECTIONS: readonly ProfileSection[] = [
  { id: "demographics", title: "Demographics", labels: ["Age", "Sex/Gender", "Ethnicity", "Occupation", "Socioeconomic status", "Education", "Other notes"] },
  {
    id: "physical",
    title: "Physical Appearance",
    labels: [
      "Eye color", "Skin color", "Hair color", "Height", "Weight", "Body type", "Fitness level", "Tattoos", "Scars/Birthmarks",
      "Other distinguishing features", "Disabilities", "Fashion style", "Accessories", "Cleanliness/Grooming", "Posture/Gait", "Tics",
      "Coordination (or lack thereof)", "Weaknesses", "Other notes",
    ],
  },
  {
    id: "history",
    title: "History",
    labels: ["Birth date", "Place of birth", "Key family members", "Notable events/milestones", "Criminal record", "Affiliations", "Skeletons in the closet", "Other notes"],
  },
  {
    id: "psychological",
    title: "Psychological Traits",
    labels: [
      "Personality type", "Personality traits", "Temperament", "Introvert/Extrovert", "Mannerisms", "Educational background", "Intelligence",
      "Self-esteem", "Hobbies", "Skills/talents", "Loves", "Morals/Virtues", "Phobias/Fears", "Angered by", "Pet peeves", "Obsessed with",
      "Routines", "Bad habits", "Desires", "Flaws", "Quirks", "Favorite sayings", "Disabilities", "Secrets", "Regrets", "Accomplishments",
      "Memories", "Other notes",
    ],
  },
  {
    id: "communication",
    title: "Communication",
    labels: [
      "Languages known", "Preferred communication methods", "Accent", "Style and pacing of speech", "Pitch", "Laughter", "Smile",
      "Use of gestures", "Facial expressions", "Verbal expressions", "Other notes",
    ],
  },
  {
    id: "strengths",
    title: "Strengths, Weaknesses, and Abilities",
    labels: [
      "Physical strengths", "Physical weaknesses", "Intellectual strengths", "Intellectual weaknesses", "Interpersonal strengths",
      "Interpersonal weaknesses", "Physical abilities", "Magical abilities", "Physical illnesses/conditions", "Mental illnesses/conditions", "Other notes",
    ],
  },
  {
    id: "relationships",
    title: "Relationships",
    labels: [
      "Partner(s)/Significant other(s)", "Lover(s)", "Parents/Guardians", "Children", "Grandparents", "Grandchildren", "Family", "Pets",
      "Best friends", "Friends", "Rivals", "Enemies", "Colleagues", "Mentors/Teachers", "Idols/Role models", "Followers", "Strangers",
      "Non-living things", "Clubs/Memberships", "Social media presence", "Public perception of them", "Other notes",
    ],
  },
  {
    id: "growth",
    title: "Character Growth",
    labels: [
      "Character archetype", "Character arc", "Core values", "Internal conflicts", "External conflicts", "Goals", "Motivations", "Epiphanies",
      "Significant events/plot points", "Other notes",
    ],
  },
];

export const OVERVIEW_PLACEHOLDER = "Who are they? Write freely: their story in a few paragraphs.";

/** A field's key: the section id, "-", and the label in lower case with each run of other characters than letters and digits made one "-". */
export function fieldKey(sectionId: string, label: string): string {
  const slug = label
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "");
  return `${sectionId}-${slug}`;
}

export const DEFAULT_FACT_LABELS = ["Age", "Gender", "Occupation", "Status", "First appearance"] as const;

export interface CharacterTemplate {
  id: string;
  name: string;
  role: Role | null;
  sections: readonly string[];
  facts: readonly string[];
  customSections?: boolean;
  /** One's own template: the titles of the custom sections a new character starts with. */
  sectionTitles?: readonly string[];
  summary?: string;
}

const ALL_SECTIONS = PROFILE_SECTIONS.map((s) => s.id);

export const CHARACTER_TEMPLATES: readonly CharacterTemplate[] = [
  { id: "major", name: "Major character", role: "protagonist", sections: ALL_SECTIONS, facts: DEFAULT_FACT_LABELS },
  {
    id: "villain",
    name: "Villain",
    role: "antagonist",
    sections: ["demographics", "physical", "history", "psychological", "strengths", "relationships", "growth"],
    facts: DEFAULT_FACT_LABELS,
    customSections: true,
  },
  { id: "minor", name: "Minor character", role: "minor", sections: ["demographics", "physical", "psychological", "relationships"], facts: ["Age", "Occupation", "First appearance"] },
  { id: "sketch", name: "Quick sketch", role: "minor", sections: ["demographics", "physical"], facts: ["Age", "Occupation"] },
];

const factKey = (label: string) => fieldKey("fact", label);

const strings = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const isObj = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/** A role from a free "role" field's words. */
export function guessRole(words: string): Role | null {
  const w = words.toLowerCase();
  if (w.includes("protagonist") || w.includes("hero")) return "protagonist";
  if (w.includes("antagonist") || w.includes("villain")) return "antagonist";
  if (w.includes("support")) return "supporting";
  if (w.includes("minor")) return "minor";
  return null;
}

/**
 * A stored record as the profile shows it: missing fields and sections are added (stored ones keep
 * their values and order), facts and a role are filled in when missing. Unknown keys are kept.
 */
export function normaliseCharacter(raw: unknown): Character | null {
  if (!isObj(raw) || typeof raw.id !== "string" || !raw.id) return null;
  const storedFields: CharacterField[] = (Array.isArray(raw.fields) ? raw.fields : []).filter(isObj).map((f) => ({
    ...f,
    key: text(f.key),
    label: text(f.label),
    value: text(f.value),
    section: text(f.section),
  }));
  const fields = [...storedFields];
  const have = new Set(fields.map((f) => f.key));
  for (const s of PROFILE_SECTIONS) {
    for (const label of s.labels) {
      const key = fieldKey(s.id, label);
      if (have.has(key)) continue;
      have.add(key);
      fields.push({ key, label, value: "", section: s.id });
    }
  }
  const valueOf = (pred: (f: CharacterField) => boolean) => fields.find((f) => pred(f) && f.value)?.value ?? "";
  let facts: CharacterFact[];
  if (Array.isArray(raw.facts)) {
    facts = raw.facts.filter(isObj).map((f) => ({ ...f, key: text(f.key), label: text(f.label), value: text(f.value) }));
  } else {
    const age = valueOf((f) => f.key === "demographics-age") || valueOf((f) => f.label.toLowerCase() === "age");
    facts = DEFAULT_FACT_LABELS.map((label) => ({ key: factKey(label), label, value: label === "Age" ? age : "" }));
  }
  const sectionState = (Array.isArray(raw.sectionState) ? raw.sectionState : [])
    .filter(isObj)
    .map((s) => ({ ...s, id: text(s.id), hidden: s.hidden === true }));
  const seen = new Set(sectionState.map((s) => s.id));
  for (const s of PROFILE_SECTIONS) if (!seen.has(s.id)) sectionState.push({ id: s.id, hidden: false });
  let role: Role | null = ROLES.includes(raw.role as Role) ? (raw.role as Role) : null;
  if (!role) role = guessRole(valueOf((f) => f.label.toLowerCase() === "role" || f.key.endsWith("-role")));
  const customSections = (Array.isArray(raw.customSections) ? raw.customSections : []).filter(isObj).map((s) => ({
    ...s,
    id: text(s.id) || newUuid(),
    title: text(s.title),
    body: s.body ?? null,
  }));
  return {
    ...raw,
    schemaVersion: typeof raw.schemaVersion === "number" ? raw.schemaVersion : 1,
    id: raw.id,
    name: text(raw.name),
    tagline: text(raw.tagline),
    aliases: strings(raw.aliases),
    capsOnlyAliases: strings(raw.capsOnlyAliases),
    ignoreInText: strings(raw.ignoreInText),
    tags: strings(raw.tags),
    role,
    colour: typeof raw.colour === "string" ? raw.colour : null,
    portraitPath: typeof raw.portraitPath === "string" && raw.portraitPath ? raw.portraitPath : null,
    images: strings(raw.images),
    order: typeof raw.order === "number" && Number.isFinite(raw.order) ? raw.order : 0,
    fields,
    facts,
    sectionState,
    customSections,
    revaroOnlyFields: strings(raw.revaroOnlyFields),
  };
}

/** A new character at the end of the custom order, shaped by a template. */
export function newCharacter(opts: { order: number; name?: string; template?: CharacterTemplate | null }): Character {
  const t = opts.template ?? null;
  const hidden = new Set(t ? ALL_SECTIONS.filter((id) => !t.sections.includes(id)) : []);
  const base = normaliseCharacter({
    schemaVersion: 1,
    id: newUuid(),
    name: opts.name?.trim() || "New Character",
    tagline: "",
    aliases: [],
    capsOnlyAliases: [],
    ignoreInText: [],
    tags: [],
    role: t?.role ?? null,
    colour: null,
    portraitPath: null,
    images: [],
    order: opts.order,
    ...(t ? { templateId: t.id } : {}),
    fields: [],
    facts: (t?.facts ?? DEFAULT_FACT_LABELS).map((label) => ({ key: factKey(label), label, value: "" })),
    sectionState: ALL_SECTIONS.map((id) => ({ id, hidden: hidden.has(id) })),
    customSections: t?.sectionTitles ? t.sectionTitles.map((title) => ({ id: newUuid(), title, body: null })) : t?.customSections ? [{ id: newUuid(), title: "Notes", body: null }] : [],
    revaroOnlyFields: [],
  });
  return base as Character;
}

/** The order after the highest one in the cast. */
export const nextOrder = (cast: readonly Character[]) => cast.reduce((m, c) => Math.max(m, c.order), -1) + 1;

export type CastOrder = "custom" | "role" | "name";
export const CAST_ORDERS: readonly CastOrder[] = ["custom", "role", "name"];

const byName = (a: Character, b: Character) => a.name.localeCompare(b.name, undefined, { sensitivity: "base" });
const roleRank = (r: Role | null) => (r ? ROLES.indexOf(r) : ROLES.length);

/** The cast list as shown: the query looks in name, tagline, aliases and tags; a role filter keeps only that role. */
export function castView(cast: readonly Character[], opts: { query: string; role: Role | "all"; order: CastOrder }): Character[] {
  const q = opts.query.trim().toLowerCase();
  const hit = (c: Character) =>
    !q || [c.name, c.tagline, ...c.aliases, ...c.tags].some((s) => s.toLowerCase().includes(q));
  const list = cast.filter((c) => hit(c) && (opts.role === "all" || c.role === opts.role));
  const cmp =
    opts.order === "name"
      ? byName
      : opts.order === "role"
        ? (a: Character, b: Character) => roleRank(a.role) - roleRank(b.role) || byName(a, b)
        : (a: Character, b: Character) => a.order - b.order || byName(a, b);
  return list.sort(cmp);
}

/** Moving one character to a new place in the custom order: each gets its index, only changed ones are returned. */
export function reorderCast(cast: readonly Character[], id: string, to: number): Character[] {
  const list = castView(cast, { query: "", role: "all", order: "custom" });
  const from = list.findIndex((c) => c.id === id);
  if (from < 0) return [];
  const [moved] = list.splice(from, 1);
  list.splice(Math.max(0, Math.min(to, list.length)), 0, moved);
  return list.flatMap((c, i) => (c.order === i ? [] : [{ ...c, order: i }]));
}

export function templateById(id: string): CharacterTemplate | null {
  return CHARACTER_TEMPLATES.find((t) => t.id === id) ?? null;
}

// ---- one's own templates ----------------------------------------------------------------

const templateSummary = (t: Pick<CharacterTemplate, "role" | "sections" | "facts">) =>
  [t.role ? ROLE_LABELS[t.role] : "No role", `${t.sections.length} ${t.sections.length === 1 ? "section" : "sections"}`, `${t.facts.length} ${t.facts.length === 1 ? "fact" : "facts"}`].join(" · ");

/** A character's shape kept as a template: its role, the sections it shows, its facts' labels and its own sections' titles (no values). */
export function templateFromCharacter(name: string, c: Character): CharacterTemplate {
  const shown = new Set(c.sectionState.filter((s) => !s.hidden).map((s) => s.id));
  const t = {
    id: `custom-${newUuid()}`,
    name: name.trim() || "Untitled template",
    role: c.role,
    sections: ALL_SECTIONS.filter((id) => shown.has(id)),
    facts: c.facts.map((f) => f.label),
    sectionTitles: c.customSections.map((s) => s.title),
  };
  return { ...t, summary: templateSummary(t) };
}

/** A stored template of one's own, or null when it cannot be used. */
export function readCharacterTemplate(raw: unknown): CharacterTemplate | null {
  if (!isObj(raw) || typeof raw.id !== "string" || !raw.id) return null;
  const t = {
    id: raw.id,
    name: text(raw.name) || "Untitled template",
    role: ROLES.includes(raw.role as Role) ? (raw.role as Role) : null,
    sections: strings(raw.sections).filter((id) => ALL_SECTIONS.includes(id)),
    facts: strings(raw.facts),
    sectionTitles: strings(raw.sectionTitles),
  };
  return { ...t, summary: templateSummary(t) };
}
