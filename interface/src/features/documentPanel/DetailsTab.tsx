// The Details tab: the document's version, status, company, date, marking and notice, its history
// of versions and its approvals. Rows are added at the end; a deleted row can be put back.
import { useEffect, useRef, useState } from "react";
import { notify } from "../../stores/notices";
import { STATUSES, type ApprovalRow, type HistoryRow, type Properties } from "./documentRecord";
import { RowSlots } from "./rowSlots";

type Change = (change: Partial<Properties>) => void;

/** A text field that writes when it loses focus (or on Enter), not on every key. */
function Field(props: { label: string; value: string; placeholder?: string; readOnly: boolean; testid: string; multiline?: boolean; onChange: (v: string) => void }) {
  const [v, setV] = useState(props.value);
  useEffect(() => setV(props.value), [props.value]);
  const commit = () => v !== props.value && props.onChange(v);
  return (
    <label className="doc-field">
      <span>{props.label}</span>
      {props.multiline ? (
        <textarea value={v} readOnly={props.readOnly} data-testid={props.testid} rows={3} onChange={(e) => setV(e.target.value)} onBlur={commit} />
      ) : (
        <input
          value={v}
          placeholder={props.placeholder}
          readOnly={props.readOnly}
          data-testid={props.testid}
          onChange={(e) => setV(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => e.key === "Enter" && commit()}
        />
      )}
    </label>
  );
}

/** Deletes a row, with an undo that puts it back where it stood among the rows around it, whichever
 * of several deletions is undone first. */
export function deleteRow<T>(list: T[], index: number, write: (next: T[]) => void, current: () => T[], slots: RowSlots) {
  const row = list[index];
  const slot = slots.delete(list.length, index);
  write(list.filter((_, i) => i !== index));
  notify.undo("Row deleted", undefined, () => {
    const next = [...current()];
    next.splice(slots.restore(next.length, slot), 0, row);
    write(next);
  });
}

// One set of slots per book and list, kept while the tab is closed: its undo notices outlive it.
const slotSets = new Map<string, RowSlots>();
const slotsOf = (key: string) => {
  let s = slotSets.get(key);
  if (!s) slotSets.set(key, (s = new RowSlots()));
  return s;
};

export function DetailsTab({ folderName, props: p, readOnly, onChange, current }: { folderName: string; props: Properties; readOnly: boolean; onChange: Change; current: () => Properties }) {
  const setHistory = (history: HistoryRow[]) => onChange({ history });
  const setApprovals = (approvals: ApprovalRow[]) => onChange({ approvals });
  // A row just added takes the focus in its first field, so what is typed next goes there.
  const focusNew = useRef<{ list: "doc-history" | "doc-approvals"; rows: number } | null>(null);
  const lists = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const f = focusNew.current;
    if (!f) return;
    const rows = lists.current?.querySelectorAll(`[data-testid=${f.list}] > li`);
    if (!rows || rows.length < f.rows) return;
    focusNew.current = null;
    rows[f.rows - 1].querySelector("input")?.focus();
  });
  const cell = <T extends object>(rows: T[], i: number, key: keyof T, write: (n: T[]) => void, label: string) => (
    <input
      aria-label={label}
      placeholder={label}
      defaultValue={String(rows[i][key] ?? "")}
      readOnly={readOnly}
      onBlur={(e) => {
        if (e.target.value === rows[i][key]) return;
        write(rows.map((r, j) => (j === i ? { ...r, [key]: e.target.value } : r)));
      }}
    />
  );
  return (
    <div className="doc-tab-body" data-testid="details-tab" ref={lists}>
      <p className="muted">Version, status, company, history and approvals</p>
      <Field label="Version" value={p.version} placeholder="1.0" readOnly={readOnly} testid="doc-version" onChange={(version) => onChange({ version })} />
      <label className="doc-field">
        <span>Status</span>
        <select value={p.status} disabled={readOnly} data-testid="doc-status" onChange={(e) => onChange({ status: e.target.value })}>
          {STATUSES.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label}
            </option>
          ))}
        </select>
      </label>
      <Field label="Company" value={p.company} readOnly={readOnly} testid="doc-company" onChange={(company) => onChange({ company })} />
      <Field label="Date" value={p.date} readOnly={readOnly} testid="doc-date" onChange={(date) => onChange({ date })} />
      <Field label="Confidentiality" value={p.confidentiality} placeholder="Confidential" readOnly={readOnly} testid="doc-confidentiality" onChange={(confidentiality) => onChange({ confidentiality })} />
      <Field label="Legal notice" value={p.notice} readOnly={readOnly} testid="doc-notice" multiline onChange={(notice) => onChange({ notice })} />

      <h4>History</h4>
      <ul className="doc-rows" data-testid="doc-history">
        {p.history.map((_, i) => (
          <li key={`${i}-${p.history.length}`} className="doc-row" data-testid="doc-history-row">
            {cell(p.history, i, "version", setHistory, "Version")}
            {cell(p.history, i, "date", setHistory, "Date")}
            {cell(p.history, i, "revaro", setHistory, "Author")}
            {cell(p.history, i, "changes", setHistory, "Changes")}
            {readOnly ? null : (
              <button type="button" className="btn btn--ghost" aria-label="Delete this row" title="Delete this row" onClick={() => deleteRow(p.history, i, setHistory, () => current().history, slotsOf(`${folderName}\nhistory`))}>
                ×
              </button>
            )}
          </li>
        ))}
      </ul>
      {readOnly ? null : (
        <button type="button" className="btn doc-small" data-testid="doc-add-version" onClick={() => {
            focusNew.current = { list: "doc-history", rows: p.history.length + 1 };
            setHistory([...p.history, { version: "", date: "", revaro: "", changes: "" }]);
          }}>
          + Add a version
        </button>
      )}

      <h4>Approvals</h4>
      <ul className="doc-rows" data-testid="doc-approvals">
        {p.approvals.map((_, i) => (
          <li key={`${i}-${p.approvals.length}`} className="doc-row" data-testid="doc-approval-row">
            {cell(p.approvals, i, "name", setApprovals, "Name")}
            {cell(p.approvals, i, "role", setApprovals, "Role")}
            {cell(p.approvals, i, "date", setApprovals, "Date")}
            {readOnly ? null : (
              <button type="button" className="btn btn--ghost" aria-label="Delete this row" title="Delete this row" onClick={() => deleteRow(p.approvals, i, setApprovals, () => current().approvals, slotsOf(`${folderName}\napprovals`))}>
                ×
              </button>
            )}
          </li>
        ))}
      </ul>
      {readOnly ? null : (
        <button type="button" className="btn doc-small" data-testid="doc-add-approver" onClick={() => {
            focusNew.current = { list: "doc-approvals", rows: p.approvals.length + 1 };
            setApprovals([...p.approvals, { name: "", role: "", date: "" }]);
          }}>
          + Add an approver
        </button>
      )}
    </div>
  );
}
