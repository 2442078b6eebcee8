// What the editor shows in place of a selection it can't open: why, and the words it could read.
import type { RefusedScene } from "./sceneLoading";
import { selectionScenes } from "./sceneSession";
import type { EditorSelection } from "./types";

export function RefusalView(props: {
  selection: EditorSelection;
  nonfiction: boolean;
  refused: RefusedScene[];
  canOpenHistory: boolean;
  onOpenHistory: (sceneId: string) => void;
}) {
  const { selection, refused } = props;
  const chapter = selection.kind === "chapter" && selection.sceneIds.length > 1;
  const ids = selectionScenes(selection);
  const bad = refused.filter((r) => r.reason !== "");
  const word = props.nonfiction ? "Section" : "Scene";
  const message =
    "This version of Vernaco can’t read something in it: it may come from a newer version, or the file may be damaged. Nothing has been changed. Update Vernaco" +
    (props.canOpenHistory ? ", or restore an earlier version from history" : " to open it") +
    ".";
  return (
    <div className="vn-refusal" data-testid="editor-unreadable" role="alert">
      <h2>{chapter ? "This chapter can’t be opened as one page" : "This scene can’t be opened"}</h2>
      {chapter && (
        <ul className="vn-refusal-list">
          {bad.map((r) => (
            <li key={r.sceneId} data-scene={r.sceneId}>
              {word} {ids.indexOf(r.sceneId) + 1}: {r.reason}
            </li>
          ))}
        </ul>
      )}
      {!chapter && bad[0] && <p className="vn-refusal-reason">{bad[0].reason}</p>}
      <p>{message}</p>
      {props.canOpenHistory && (
        <button type="button" data-testid="editor-open-history" onClick={() => props.onOpenHistory(bad[0]?.sceneId ?? ids[0])}>
          Version history
        </button>
      )}
      <div className="vn-refusal-text" data-testid="editor-unreadable-text">
        {ids.map((id) => {
          const r = refused.find((x) => x.sceneId === id);
          return r && r.text ? (
            <pre key={id} data-scene={id}>
              {r.text}
            </pre>
          ) : null;
        })}
      </div>
    </div>
  );
}
