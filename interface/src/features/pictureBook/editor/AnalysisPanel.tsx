// The children's-book analysis: totals, the reading grade and age, and the prose checks that
// apply to every book (their matches are marked on the page).
import type { BookAnalysis } from "../document/analysis";

export function AnalysisPanel({ a, onClose, onPage }: { a: BookAnalysis; onClose(): void; onPage(i: number): void }) {
  const row = (label: string, value: string | number, testid?: string) => (
    <tr>
      <th>{label}</th>
      <td data-testid={testid}>{value}</td>
    </tr>
  );
  return (
    <aside className="pb-analysis" data-testid="pb-analysis" data-tour-id="pb-analyze-bar">
      <header className="pb-board-head">
        <strong>Analysis</strong>
        <button type="button" className="btn btn--small" onClick={onClose}>
          Close
        </button>
      </header>
      <table>
        <tbody>
          {row("Words", a.words, "pb-analysis-words")}
          {row("Pages", a.pages)}
          <tr>
            <th>Busiest page</th>
            <td>
              {a.busiestPage >= 0 ? (
                <button type="button" className="btn btn--ghost btn--small" onClick={() => onPage(a.busiestPage)}>
                  Page {a.busiestPage + 1} ({a.busiestWords} words)
                </button>
              ) : (
                "—"
              )}
            </td>
          </tr>
          {row("Words per page", a.wordsPerPage.toFixed(1))}
          {row("Sentences", a.sentences)}
          {row("Words per sentence", a.wordsPerSentence.toFixed(1))}
          {row("Reading grade", a.grade.toFixed(1), "pb-analysis-grade")}
          {row("Reading age", a.age, "pb-analysis-age")}
        </tbody>
      </table>
      <ul className="pb-legend">
        {a.legend.map((l) => (
          <li key={l.kind.id} className={l.over ? "pb-legend--over" : ""}>
            <span className={`pb-mark pb-mark--${l.kind.id}`}>■</span> {l.text}
          </li>
        ))}
      </ul>
    </aside>
  );
}
