import type { Screen } from "../stores/navigation";
import { useNavigation } from "../stores/navigation";
import { NOT_AVAILABLE } from "../shared/features";

const TITLES: Record<string, string> = {
  todos: "To-Do",
  notes: "Notes",
  covers: "Cover designer",
  create: "New book",
  edit: "Book details",
  writing: "Book",
};

/** Screens that are not part of this version yet. */
export default function PlaceholderScreen({ screen }: { screen: Screen }) {
  const goHome = useNavigation((s) => s.goHome);
  return (
    <div className="page" data-testid={`screen-${screen.name}`}>
      <header className="page-header" data-window-drag>
        <button type="button" className="btn btn--ghost" onClick={goHome} data-testid="go-home">
          ← Home
        </button>
        <h1>{TITLES[screen.name] ?? screen.name}</h1>
      </header>
      <div className="page-body">
        <p className="muted">{NOT_AVAILABLE}</p>
      </div>
    </div>
  );
}
