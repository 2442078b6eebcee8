// Where dictated words are typed: the manuscript editor at its cursor (each chunk one undoable
// step), or any other text field of the interface as typed input.
import type { Editor } from "@tiptap/core";
import type { DictationItem } from "./textProcessor";
import type { DictationTarget } from "./controller";

const NO_SPACE_AFTER = new Set(["(", "“", "‘", "—", "["]);
const NO_SPACE_BEFORE = /^[,.!?;:)”’…—]/u;

/** The text with the space it needs after what stands before the cursor. */
export function spaced(prev: string, text: string): string {
  if (!prev || /\s/u.test(prev) || NO_SPACE_AFTER.has(prev) || NO_SPACE_BEFORE.test(text)) return text;
  return " " + text;
}

const lastChar = (s: string) => (s ? Array.from(s).pop()! : "");

export function editorTarget(editor: Editor): DictationTarget {
  const before = () => {
    const { $from } = editor.state.selection;
    return $from.parent.textBetween(0, $from.parentOffset, undefined, "\ufffc");
  };
  return {
    multiLine: true,
    before,
    type(items: DictationItem[]) {
      if (editor.isDestroyed) return;
      // One chain is one transaction, so a chunk undoes in one step.
      const chain = editor.chain().focus();
      for (const item of items) {
        if (item.type === "text") {
          chain.command(({ tr }) => {
            const $f = tr.selection.$from;
            const prev = $f.parent.textBetween(0, $f.parentOffset, undefined, "\ufffc");
            tr.insertText(spaced(lastChar(prev), item.text));
            return true;
          });
        } else if (item.type === "paragraph" || !editor.schema.nodes.sceneBreak) {
          chain.splitBlock();
        } else {
          chain.command(({ tr }) => {
            let $f = tr.selection.$from;
            if ($f.parent.content.size > 0) {
              tr.split($f.pos);
              $f = tr.selection.$from;
            }
            const node = editor.schema.nodes.sceneBreak.create({ sceneId: $f.parent.attrs.sceneId ?? null });
            tr.insert($f.before($f.depth), node);
            return true;
          });
        }
      }
      chain.scrollIntoView().run();
    },
  };
}

const FIELD_TYPES = new Set(["text", "search", "url", ""]);
const BLOCKS = "p, li, h1, h2, h3, h4, h5, h6, blockquote, div";

function editableRoot(el: Element | null): HTMLElement | null {
  const root = el?.closest("[contenteditable='true'], [contenteditable='']");
  return root instanceof HTMLElement ? root : null;
}

/** Whether field dictation serves this element. */
export function dictatable(el: Element | null): el is HTMLElement {
  if (!(el instanceof HTMLElement)) return false;
  if (el.closest("[data-no-dictate], .vn-page-host")) return false;
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
  if (el instanceof HTMLInputElement) return FIELD_TYPES.has((el.getAttribute("type") ?? "").toLowerCase()) && !el.readOnly && !el.disabled;
  return editableRoot(el) !== null;
}

export function fieldTarget(el: HTMLElement): DictationTarget {
  const multiLine = el instanceof HTMLTextAreaElement || !(el instanceof HTMLInputElement);
  const before = (): string => {
    if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
      const text = el.value.slice(0, el.selectionStart ?? el.value.length);
      return el instanceof HTMLTextAreaElement ? text.slice(text.lastIndexOf("\n") + 1) : text;
    }
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return "";
    const range = sel.getRangeAt(0);
    const start = range.startContainer instanceof Element ? range.startContainer : range.startContainer.parentElement;
    const block = start?.closest(BLOCKS) ?? el;
    const r = document.createRange();
    r.setStart(block, 0);
    r.setEnd(range.startContainer, range.startOffset);
    return r.toString();
  };
  return {
    multiLine,
    before,
    type(items: DictationItem[]) {
      if (!el.isConnected) return;
      if (document.activeElement !== el && !el.contains(document.activeElement)) el.focus();
      for (const item of items) {
        if (item.type === "text") document.execCommand("insertText", false, spaced(lastChar(before()), item.text));
        else if (!multiLine) document.execCommand("insertText", false, " ");
        else if (el instanceof HTMLTextAreaElement) document.execCommand("insertText", false, "\n");
        else document.execCommand("insertParagraph");
      }
    },
  };
}
