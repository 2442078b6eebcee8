// Whether a change only types or deletes plain text inside one paragraph: the test the editor's
// plugins use to keep what they worked out from the whole chapter, only shifted, on each key.
import type { Slice } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { ReplaceStep } from "@tiptap/pm/transform";

/**
 * Whether a change only types or deletes plain text inside one paragraph (not a heading, whose
 * words are a cross-reference's title and whose id is its section's): nothing numbered, placed or
 * named can have moved, so what was worked out stays and only its places shift. Typing in a long
 * chapter then costs no walk over the book.
 */
export function textOnly(tr: Transaction): boolean {
  return tr.steps.every((step, i) => {
    if (!(step instanceof ReplaceStep)) return false;
    const { from, to, slice } = step as unknown as { from: number; to: number; slice: Slice };
    if (slice.openStart || slice.openEnd) return false;
    const doc = tr.docs[i];
    const $from = doc.resolve(from);
    const $to = doc.resolve(to);
    const parent = $from.parent;
    if (!parent.isTextblock || parent.type.name === "heading" || !$from.sameParent($to)) return false;
    if (typeof parent.attrs.guidance === "string" && parent.attrs.guidance) return false;
    let plain = true;
    parent.content.cut($from.parentOffset, $to.parentOffset).forEach((n) => void (plain &&= n.isText));
    slice.content.forEach((n) => void (plain &&= n.isText));
    return plain;
  });
}
