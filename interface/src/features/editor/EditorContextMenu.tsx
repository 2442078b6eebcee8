import type { Editor } from "@tiptap/core";

export function EditorContextMenu(_props: { editor: Editor }) {
  return null;
}
