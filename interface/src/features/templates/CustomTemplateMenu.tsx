// The part of a templates menu that holds the user's own: keep what is shown as a template
// under a name, and the list of kept ones to use or delete. The built-in part comes as children.
import { useState, type ReactNode } from "react";
import type { NamedTemplate } from "./useCustomTemplates";

interface Props<T extends NamedTemplate> {
  /** The first word of the menu's test ids ("board", "freeform"). */
  prefix: string;
  saveLabel: string;
  items: T[] | null;
  onSave: (name: string) => Promise<boolean>;
  onUse: (t: T) => void;
  onDelete: (t: T) => void;
  children?: ReactNode;
}

export function CustomTemplateMenu<T extends NamedTemplate>({ prefix, saveLabel, items, onSave, onUse, onDelete, children }: Props<T>) {
  const [name, setName] = useState("");
  return (
    <div className="board-menu board-menu--end" data-testid={`${prefix}-templates`}>
      <div className="row board-menu-save">
        <input placeholder="Template name" value={name} aria-label="Template name" data-testid={`${prefix}-template-name`} onChange={(e) => setName(e.target.value)} />
        <button type="button" className="btn" data-testid={`${prefix}-save-template`} disabled={!name.trim()} onClick={() => void onSave(name).then((ok) => ok && setName(""))}>
          {saveLabel}
        </button>
      </div>
      <div className="board-menu-head">Your templates</div>
      {items === null ? <p className="muted">Loading…</p> : null}
      {items?.length === 0 ? <p className="muted">None yet.</p> : null}
      {items?.map((t) => (
        <div key={t.id} className="board-menu-row">
          <button type="button" className="board-menu-item" data-testid={`${prefix}-custom-template`} data-template={t.id} onClick={() => onUse(t)}>
            <strong>{t.name}</strong>
            {t.summary ? <span className="muted">{t.summary}</span> : null}
          </button>
          <button type="button" className="btn btn--ghost btn--danger" title="Delete this template" data-testid={`${prefix}-custom-template-delete`} onClick={() => onDelete(t)}>
            ×
          </button>
        </div>
      ))}
      {children}
    </div>
  );
}
