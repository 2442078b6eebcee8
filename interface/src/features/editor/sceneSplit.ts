// A scene of the open selection cut in two at a place in its text; nothing is written.
import type { DocNode } from "../../bridge/commands";
import { blocksOf, cleanDoc, sceneDocFrom } from "../../document/chapterDoc";
import { schemaFor } from "../../document/schema";
import { ownerScenes, selectionScenes, type Session } from "./sceneSession";
import type { SplitResult } from "./types";

export function splitAt(s: Session, pos: number): SplitResult {
  const schema = schemaFor(s.kind);
  const { state } = s.editor;
  const $from = state.doc.resolve(pos);
  if ($from.depth === 0 && $from.parent.childCount === 0) return { ok: false, title: "Can't split here", body: "Put the cursor in the scene's text." };
  const top = $from.node(1);
  if (top?.type.name === "chapterTitle") return { ok: false, title: "Can't split here", body: "Put the cursor in the scene's text, not the title." };
  // Cutting there would break the letter or poem itself into two.
  for (let d = $from.depth; d > 0; d--) {
    const name = $from.node(d).type.name;
    if (name === "passage" || name === "verse") return { ok: false, title: "Not inside a letter, a poem or the like", body: "Click in the text outside it first." };
  }
  // Cut the document at the cursor (a copy: nothing changes in the editor).
  const tr = state.tr;
  let cutIndex: number;
  if ($from.parent.isTextblock && $from.depth >= 1) {
    const atStart = $from.parentOffset === 0 && $from.depth === 1;
    const atEnd = $from.parentOffset === $from.parent.content.size && $from.depth === 1;
    if (atStart) cutIndex = $from.index(0);
    else if (atEnd) cutIndex = $from.index(0) + 1;
    else {
      tr.split($from.pos, $from.depth);
      cutIndex = $from.index(0) + 1;
    }
  } else cutIndex = $from.index(0);
  const json = cleanDoc(tr.doc.toJSON() as DocNode, schema);
  let blocks = blocksOf(json);
  let offset = 0;
  if (blocks[0]?.type === "chapterTitle") {
    blocks = blocks.slice(1);
    offset = 1;
  }
  const ids = selectionScenes(s.selection);
  const cut = cutIndex - offset;
  const owners = ownerScenes(blocks, ids);
  const sceneId = (cut > 0 ? owners[cut - 1] : owners[0]) ?? ids[0];
  const before: DocNode[] = [];
  const after: DocNode[] = [];
  blocks.forEach((b, i) => {
    if (owners[i] !== sceneId || (b.type === "sceneBreak" && b.attrs?.auto === true)) return;
    (i < cut ? before : after).push(b);
  });
  const strip = (list: DocNode[]) =>
    list.map((b) => {
      if (!b.attrs || !("sceneId" in b.attrs)) return b;
      const { sceneId: _drop, ...attrs } = b.attrs;
      void _drop;
      return Object.keys(attrs).length ? { ...b, attrs } : { type: b.type, ...(b.content ? { content: b.content } : {}) };
    });
  return {
    ok: true,
    sceneId,
    before: sceneDocFrom(before, sceneId, schema),
    after: { type: "doc", content: after.length ? strip(after) : [{ type: "paragraph" }] },
  };
}
