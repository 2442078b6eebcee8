// The parts of the manifest's `document` record the Document panel reads and changes: the
// document's properties (version, status, history, approvals …) and the glossary. Everything is
// read defensively; a change keeps every other member of the record as it was.

export interface HistoryRow {
  version: string;
  date: string;
  revaro: string;
  changes: string;
}

export interface ApprovalRow {
  name: string;
  role: string;
  date: string;
}

export interface Properties {
  version: string;
  status: string;
  company: string;
  date: string;
  confidentiality: string;
  notice: string;
  history: HistoryRow[];
  approvals: ApprovalRow[];
}

export interface GlossaryItem {
  id: string;
  term: string;
  expansion: string;
  definition: string;
}

export const STATUSES: { value: string; label: string }[] = [
  { value: "", label: "None" },
  { value: "Draft", label: "Draft" },
  { value: "In review", label: "In review" },
  { value: "Approved", label: "Approved" },
];

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const rows = <T>(v: unknown, keys: (keyof T)[]): T[] =>
  (Array.isArray(v) ? v : []).filter(isRecord).map((r) => Object.fromEntries(keys.map((k) => [k, str(r[k as string])])) as T);

export function propertiesOf(document: unknown): Properties {
  const d = isRecord(document) && isRecord(document.properties) ? document.properties : {};
  return {
    version: str(d.version),
    status: STATUSES.some((s) => s.value === d.status) ? str(d.status) : "",
    company: str(d.company),
    date: str(d.date),
    confidentiality: str(d.confidentiality),
    notice: str(d.notice),
    history: rows<HistoryRow>(d.history, ["version", "date", "revaro", "changes"]),
    approvals: rows<ApprovalRow>(d.approvals, ["name", "role", "date"]),
  };
}

/** The record with its properties changed; members this version does not know are kept. */
export function withProperties(document: unknown, change: Partial<Properties>): Record<string, unknown> {
  const d = isRecord(document) ? document : {};
  const old = isRecord(d.properties) ? d.properties : {};
  return { ...d, properties: { ...old, ...change } };
}

export function glossaryOf(document: unknown): GlossaryItem[] {
  const d = isRecord(document) ? document : {};
  return (Array.isArray(d.glossary) ? d.glossary : []).filter(isRecord).map((g, i) => ({
    id: str(g.id) || `entry-${i}`,
    term: str(g.term),
    expansion: str(g.expansion),
    definition: str(g.definition),
  }));
}

export function withGlossary(document: unknown, entries: GlossaryItem[]): Record<string, unknown> {
  const d = isRecord(document) ? document : {};
  return { ...d, glossary: entries.map((e) => ({ ...e })) };
}
