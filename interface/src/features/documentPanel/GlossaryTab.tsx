// The Glossary tab: terms and acronyms, defined once, underlined in the text wherever they appear.
import { useEffect, useState } from "react";
import { notify } from "../../stores/notices";
import { newUuid } from "../../shared/ids";
import type { GlossaryItem } from "./documentRecord";

function Cell(props: { value: string; label: string; readOnly: boolean; multiline?: boolean; onChange: (v: string) => void }) {
  const [v, setV] = useState(props.value);
  useEffect(() => setV(props.value), [props.value]);
  const commit = () => v !== props.value && props.onChange(v);
  return props.multiline ? (
    <textarea aria-label={props.label} placeholder={props.label} value={v} readOnly={props.readOnly} rows={2} onChange={(e) => setV(e.target.value)} onBlur={commit} />
  ) : (
    <input aria-label={props.label} placeholder={props.label} value={v} readOnly={props.readOnly} onChange={(e) => setV(e.target.value)} onBlur={commit} onKeyDown={(e) => e.key === "Enter" && commit()} />
  );
}

export function GlossaryTab({
  entries,
  readOnly,
  selectedWords,
  onChange,
  current,
}: {
  entries: GlossaryItem[];
  readOnly: boolean;
  /** The words selected in the text now ("" for none). */
  selectedWords: () => string;
  onChange: (entries: GlossaryItem[]) => void;
  current: () => GlossaryItem[];
}) {
  const set = (id: string, patch: Partial<GlossaryItem>) => onChange(entries.map((e) => (e.id === id ? { ...e, ...patch } : e)));
  const add = () => onChange([...entries, { id: newUuid(), term: selectedWords().replace(/\s+/g, " ").trim().slice(0, 120), expansion: "", definition: "" }]);
  const remove = (id: string) => {
    const index = entries.findIndex((e) => e.id === id);
    if (index < 0) return;
    const entry = entries[index];
    onChange(entries.filter((e) => e.id !== id));
    notify.undo("Term deleted", entry.term ? `"${entry.term}"` : undefined, () => {
      const now = current();
      if (now.some((e) => e.id === entry.id)) return;
      const next = [...now];
      next.splice(Math.min(index, next.length), 0, entry);
      onChange(next);
    });
  };
  return (
    <div className="doc-tab-body" data-testid="glossary-tab">
      <p className="muted">Terms defined here are underlined in the text, and can be printed as a glossary page.</p>
      <ul className="doc-rows">
        {entries.map((e) => (
          <li key={e.id} className="doc-entry" data-testid="glossary-entry" data-term={e.term}>
            <Cell label="Term or acronym" value={e.term} readOnly={readOnly} onChange={(term) => set(e.id, { term })} />
            <Cell label="Stands for (acronyms)" value={e.expansion} readOnly={readOnly} onChange={(expansion) => set(e.id, { expansion })} />
            <Cell label="Meaning" value={e.definition} readOnly={readOnly} multiline onChange={(definition) => set(e.id, { definition })} />
            {readOnly ? null : (
              <button type="button" className="btn btn--ghost doc-small" onClick={() => remove(e.id)}>
                Delete
              </button>
            )}
          </li>
        ))}
      </ul>
      {readOnly ? null : (
        <button type="button" className="btn" data-testid="glossary-add" onMouseDown={(e) => e.preventDefault()} onClick={add}>
          + Add a term
        </button>
      )}
    </div>
  );
}
