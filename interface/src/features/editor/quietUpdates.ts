// Transactions that change nothing on the page: a plugin's own bookkeeping, such as the spelling's
// answers arriving or a sweep's slice kept aside. The view still puts the selection back for each
// and, where the engine keeps no scroll anchor of its own (as here), first reads the layout to
// hold the scroll position: after a key that read lays the whole page out at once, in a long
// chapter with pictures some 50 ms, for a page that does not change. The view skips that reading
// where the page anchors its own scrolling, which it finds in the page's `overflowAnchor` style;
// for those transactions alone it is given one.
import { Extension, type Editor } from "@tiptap/core";
import type { EditorState, Transaction } from "@tiptap/pm/state";

/** Whether the page would look the same after the transaction: same text, selection and decorations. */
export function changesNothingShown(tr: Transaction, before: EditorState, after: EditorState): boolean {
  if (tr.docChanged || tr.selectionSet || tr.storedMarksSet) return false;
  for (const plugin of after.plugins) {
    const decorations = plugin.props.decorations;
    if (decorations && decorations.call(plugin, before) !== decorations.call(plugin, after)) return false;
    const attributes = plugin.props.attributes;
    if (typeof attributes === "function" && JSON.stringify(attributes.call(plugin, before)) !== JSON.stringify(attributes.call(plugin, after))) return false;
  }
  return true;
}

/** The page's style as the view reads it: no `overflowAnchor` where the engine has none. */
type Anchored = { overflowAnchor?: string };

export const QuietUpdates = Extension.create({
  name: "vnQuietUpdates",
  onBeforeCreate() {
    const editor: Editor = this.editor;
    let restore: (() => void) | null = null;
    const after = () => {
      restore?.();
      restore = null;
    };
    const before = ({ transaction, nextState }: { transaction: Transaction; nextState: EditorState }) => {
      after(); // a transaction filtered out never reached its end
      if (editor.isDestroyed || !changesNothingShown(transaction, editor.state, nextState)) return;
      const style = editor.view.dom.style as unknown as Anchored;
      if (style.overflowAnchor != null) return; // the engine anchors scrolling itself
      style.overflowAnchor = "auto";
      restore = () => void (style.overflowAnchor = undefined);
    };
    editor.on("beforeTransaction", before);
    editor.on("transaction", after);
  },
});
