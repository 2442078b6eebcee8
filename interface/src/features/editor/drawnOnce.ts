import { Editor, createDocument, type Content, type EditorOptions } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";

/**
 * Tiptap mounts its view before it adds the plugins, and the node views the
 * plugins bring (pictures, figures, equations, notes) then make ProseMirror
 * draw the whole document again: a second full build of a long chapter. The
 * view is mounted on an empty document instead and handed the real one with
 * every plugin in place, so the chapter is drawn once. No transaction runs,
 * so nothing counts as an edit. Null when the content does not fit the schema.
 */
export function editorDrawnOnce(element: HTMLElement, content: Content, options: Partial<EditorOptions>): Editor | null {
  const editor = new Editor({ ...options, element: null });
  let doc;
  try {
    doc = createDocument(content, editor.schema, options.parseOptions, { errorOnInvalidContent: true });
  } catch {
    editor.destroy();
    return null;
  }
  editor.mount(element);
  editor.view.updateState(EditorState.create({ doc, plugins: editor.state.plugins }));
  return editor;
}
