// Words of the manuscript linked to a character by the `characterLink` mark (the cast's screens
// make and follow the links; the editor only reads which character a place is linked to).
import type { Node as PMNode } from "@tiptap/pm/model";

/** The character the words at a position are linked to, or null. */
export function characterAt(doc: PMNode, pos: number): string | null {
  const $pos = doc.resolve(Math.max(0, Math.min(pos, doc.content.size)));
  const marks = [...$pos.marks(), ...($pos.nodeAfter?.marks ?? [])];
  const link = marks.find((m) => m.type.name === "characterLink" && typeof m.attrs.characterId === "string" && m.attrs.characterId);
  return link ? (link.attrs.characterId as string) : null;
}
