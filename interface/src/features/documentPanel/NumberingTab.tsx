// The Numbering tab: heading numbers, each chapter's kind, how deep the contents page goes and the
// citation style, all kept in the book's `document` record.
import type { BookManifest } from "../../bridge/commands";
import { numberingSettings } from "../../shared/numbering";
import { sceneOrder } from "./compare/bookText";
import { readBookColumns, withBookColumns, withChapterColumns, type ColumnsLook } from "../../document/page/bookColumns";

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function NumberingTab({ manifest, readOnly, onChange }: { manifest: BookManifest; readOnly: boolean; onChange: (make: (d: Record<string, unknown>) => Record<string, unknown>) => void }) {
  const s = numberingSettings(manifest.document);
  const kindOf = (id: string) => (s.chapterKinds[id] === undefined || s.chapterKinds[id] === "numbered" ? "numbered" : s.chapterKinds[id] === "appendix" ? "appendix" : "other");
  const setKind = (id: string, kind: string) =>
    onChange((d) => {
      const kinds = { ...(isRecord(d.chapterKinds) ? d.chapterKinds : {}) };
      // Numbered is the default: it is kept by having no entry.
      if (kind === "numbered") delete kinds[id];
      else kinds[id] = kind;
      return { ...d, chapterKinds: kinds };
    });
  return (
    <div className="doc-tab-body" data-testid="numbering-tab">
      <p className="muted">Heading numbers, chapter kinds, the contents page and the citation style</p>
      <label className="doc-field">
        <span>Heading numbers</span>
        <select value={s.numbering} disabled={readOnly} data-testid="doc-numbering" onChange={(e) => onChange((d) => ({ ...d, numbering: e.target.value === "off" ? "" : e.target.value }))}>
          <option value="off">None</option>
          <option value="decimal">1, 1.1, 1.1.1</option>
          <option value="zero">1.0, 1.1, 1.1.1</option>
        </select>
      </label>
      <p className="muted doc-small">Numbers are worked out for you; never type them into headings</p>
      <h4>Chapters</h4>
      <ul className="doc-list" data-testid="doc-chapter-kinds">
        {sceneOrder(manifest).map((c) => (
          <li key={c.chapterId} className="doc-row">
            <span className="doc-grow">{c.title || "Untitled"}</span>
            <select value={kindOf(c.chapterId)} disabled={readOnly} aria-label={`Kind of ${c.title || "Untitled"}`} data-chapter={c.chapterId} onChange={(e) => setKind(c.chapterId, e.target.value)}>
              <option value="numbered">Numbered</option>
              <option value="appendix">Appendix</option>
              <option value="other">Not numbered</option>
            </select>
          </li>
        ))}
      </ul>
      <BookColumnsFields manifest={manifest} readOnly={readOnly} onChange={onChange} />
      <label className="doc-field">
        <span>Contents depth</span>
        <select value={s.contentsDepth} disabled={readOnly} data-testid="doc-contents-depth" onChange={(e) => onChange((d) => ({ ...d, contentsDepth: Number(e.target.value) }))}>
          {[1, 2, 3, 4].map((n) => (
            <option key={n} value={n}>
              {n === 1 ? "Chapters only" : `Headings to level ${n}`}
            </option>
          ))}
        </select>
      </label>
      <p className="muted doc-small">How far down the contents page goes in exports. The page itself is switched on when exporting.</p>
      <label className="doc-field">
        <span>Citation style</span>
        <select value={s.citationStyle} disabled={readOnly} data-testid="doc-citation-style" onChange={(e) => onChange((d) => ({ ...d, citationStyle: e.target.value }))}>
          <option value="apa">APA (7th edition)</option>
          <option value="mla">MLA (9th edition)</option>
          <option value="chicago">Chicago (author–date)</option>
        </select>
      </label>
    </div>
  );
}

type Change = (make: (d: Record<string, unknown>) => Record<string, unknown>) => void;

/** The book's columns and each chapter's own, kept in the `columns` member of the record. */
function BookColumnsFields({ manifest, readOnly, onChange }: { manifest: BookManifest; readOnly: boolean; onChange: Change }) {
  const cols = readBookColumns(manifest.document);
  const book = cols.book;
  const look = (count: number, from: ColumnsLook | null): ColumnsLook | null => (count === 2 || count === 3 ? { count, rule: from?.rule ?? false, balance: from?.balance ?? true } : null);
  const setBook = (l: ColumnsLook | null) => onChange((d) => withBookColumns(d, l));
  return (
    <div className="doc-columns" data-testid="doc-columns">
      <h4>Columns</h4>
      <label className="doc-field">
        <span>The whole book</span>
        <select value={book?.count ?? 1} disabled={readOnly} data-testid="doc-columns-book" onChange={(e) => setBook(look(Number(e.target.value), book))}>
          <option value={1}>One column</option>
          <option value={2}>Two columns</option>
          <option value={3}>Three columns</option>
        </select>
      </label>
      {book ? (
        <>
          <label className="doc-check">
            <input type="checkbox" checked={book.rule} disabled={readOnly} data-testid="doc-columns-rule" onChange={(e) => setBook({ ...book, rule: e.target.checked })} /> Line between columns
          </label>
          <label className="doc-check" title="Off: each column fills before the next">
            <input type="checkbox" checked={book.balance} disabled={readOnly} data-testid="doc-columns-balance" onChange={(e) => setBook({ ...book, balance: e.target.checked })} /> End the columns even
          </label>
        </>
      ) : null}
      <ul className="doc-list" data-testid="doc-chapter-columns">
        {sceneOrder(manifest).map((c) => {
          const own = Object.prototype.hasOwnProperty.call(cols.chapters, c.chapterId) ? cols.chapters[c.chapterId] : null;
          return (
            <li key={c.chapterId} className="doc-row">
              <span className="doc-grow">{c.title || "Untitled"}</span>
              <select
                value={own?.count ?? 0}
                disabled={readOnly}
                aria-label={`Columns of ${c.title || "Untitled"}`}
                data-chapter-columns={c.chapterId}
                onChange={(e) => onChange((d) => withChapterColumns(d, c.chapterId, look(Number(e.target.value), own ?? book)))}
              >
                <option value={0}>As the book</option>
                <option value={2}>Two columns</option>
                <option value={3}>Three columns</option>
              </select>
            </li>
          );
        })}
      </ul>
      <p className="muted doc-small">On the page and in every export. Columns of their own and blocks set across all stand over these.</p>
    </div>
  );
}
