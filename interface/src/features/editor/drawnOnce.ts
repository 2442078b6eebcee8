import { Editor, createDocument, type Content, type EditorOptions } from "@tiptap/core";
import { EditorState } from "@tiptap/pm/state";

/** An editor built on its document, its page not drawn yet. */
export interface EditorToDraw {
  editor: Editor;
  /** Mounts the view on the element: an empty page, which takes no keys yet. */
  mount: (element: HTMLElement) => void;
  /** Puts the document on the mounted page, every plugin in place; from here the page takes keys when `editable` (else as the options said). */
  fill: (editable?: boolean) => void;
  /** Both at once. */
  draw: (element: HTMLElement) => void;
}

/**
 * Tiptap mounts its view before it adds the plugins, and the node views the
 * plugins bring (pictures, figures, equations, notes) then make ProseMirror
 * draw the whole document again: a second full build of a long chapter. The
 * view is mounted on an empty document instead and handed the real one with
 * every plugin in place, so the chapter is drawn once. No transaction runs,
 * so nothing counts as an edit. Building the editor, mounting its view and
 * filling its page are steps of their own, so a caller can give the page a
 * turn between them. Null when the content does not fit the schema.
 */
export function editorToDraw(content: Content, options: Partial<EditorOptions>): EditorToDraw | null {
  const editable = options.editable ?? true;
  // The empty page must take no key: the document put on it next would replace what was typed.
  const editor = new Editor({ ...options, editable: false, element: null });
  let doc;
  try {
    doc = createDocument(content, editor.schema, options.parseOptions, { errorOnInvalidContent: true });
  } catch {
    editor.destroy();
    return null;
  }
  const mount = (element: HTMLElement) => {
    // The plugins are made as the view mounts, and some are made only for an
    // editable page (a table's column resizing): they see the page as it will be.
    editor.options.editable = editable;
    editor.mount(element);
    if (!editable) return;
    editor.options.editable = false;
    editor.view.setProps({});
  };
  const fill = (now = editable) => {
    // Read by the view's own editable prop in the update below, which spares a second update.
    editor.options.editable = now;
    editor.view.updateState(EditorState.create({ doc, plugins: editor.state.plugins }));
  };
  return {
    editor,
    mount,
    fill,
    draw: (element) => {
      mount(element);
      fill();
    },
  };
}

/** The editor built and drawn on the element at once. */
export function editorDrawnOnce(element: HTMLElement, content: Content, options: Partial<EditorOptions>): Editor | null {
  const made = editorToDraw(content, options);
  made?.draw(element);
  return made?.editor ?? null;
}
