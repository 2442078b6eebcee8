// The book matter as the picture book's export uses it, edited in the dialog: which matter pages
// come with the book, their words, and the publisher's logo on the title page. The dialog saves
// the matter 500 ms after the last change; the logos kept across books are offered again.
import type { BookMatter } from "../../../document/bookMatter";
import { LogoPicker } from "../../export/LogoPicker";

type Edit = (fn: (m: BookMatter) => BookMatter) => void;

const PAGES = [
  ["titlePage", "Title page"],
  ["copyright", "Copyright"],
  ["dedication", "Dedication"],
  ["aboutRevaro", "About the author"],
  ["otherBooks", "Other books"],
] as const;


export function MatterPanel({ folderName, matter, edit, disabled }: { folderName: string; matter: BookMatter; edit: Edit; disabled: boolean }) {
  const text = (key: "illustrator" | "publisher" | "copyrightText" | "dedicationText" | "aboutText" | "otherBooksList", label: string, rows = 0, hint = "") => (
    <label className="pbx-choice pbx-matter-field">
      {label}
      {rows ? (
        <textarea rows={rows} data-testid={`pbx-matter-${key}`} value={matter[key]} placeholder={hint} disabled={disabled} onChange={(e) => edit((m) => ({ ...m, [key]: e.target.value }))} />
      ) : (
        <input data-testid={`pbx-matter-${key}`} value={matter[key]} placeholder={hint} disabled={disabled} onChange={(e) => edit((m) => ({ ...m, [key]: e.target.value }))} />
      )}
    </label>
  );
  const on = matter.enabled;
  return (
    <details className="pbx-matter" data-testid="pbx-matter">
      <summary>Title and back pages</summary>
      <div className="pbx-matter-pages">
        {PAGES.map(([id, label]) => (
          <label key={id} className="pbx-choice">
            <input type="checkbox" data-testid={`pbx-matter-on-${id}`} checked={on[id]} disabled={disabled} onChange={(e) => edit((m) => ({ ...m, enabled: { ...m.enabled, [id]: e.target.checked } }))} /> {label}
          </label>
        ))}
      </div>
      {on.titlePage ? (
        <>
          {text("illustrator", "Illustrated by")}
          {text("publisher", "Publisher")}
          <LogoPicker folderName={folderName} matter={matter} edit={edit} disabled={disabled} />
        </>
      ) : null}
      {on.copyright ? text("copyrightText", "Copyright page", 4, "Left empty, the usual wording is used.") : null}
      {on.dedication ? text("dedicationText", "Dedication", 2) : null}
      {on.aboutRevaro ? text("aboutText", "About the author", 4) : null}
      {on.otherBooks ? text("otherBooksList", "Other books (one a line)", 3) : null}
    </details>
  );
}
