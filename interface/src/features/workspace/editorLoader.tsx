// The manuscript editor, loaded on first use so the workspace's own code stays small.
import { lazy, type ComponentType, type Ref } from "react";
import type { EditorHandle, ManuscriptEditorProps } from "../editor/types";

export type EditorComponent = ComponentType<ManuscriptEditorProps & { ref?: Ref<EditorHandle> }>;

type EditorModule = { ManuscriptEditor?: EditorComponent; default?: EditorComponent };

const modules = import.meta.glob<EditorModule>("../editor/ManuscriptEditor.tsx");

function NoEditor() {
  return (
    <div className="ws-centre-message" data-testid="editor-missing">
      <p className="muted">The manuscript editor is not available in this version of Vernaco.</p>
    </div>
  );
}

export const LazyManuscriptEditor = lazy(async (): Promise<{ default: EditorComponent }> => {
  const load = Object.values(modules)[0];
  if (!load) return { default: NoEditor as EditorComponent };
  const mod = await load();
  return { default: mod.ManuscriptEditor ?? mod.default ?? (NoEditor as EditorComponent) };
});
