// The outline sections of each open non-fiction book (the level-1 headings of its outline
// document), shown in the workspace's sidebar and kept current by the outline editor, and the
// section the sidebar last asked the outline page to show.
import { create } from "zustand";

interface OutlineSectionsStore {
  byBook: Record<string, string[]>;
  /** The section to bring into view: its place among the sections, with a fresh stamp per ask. */
  reveal: { folderName: string; index: number; stamp: number } | null;
}

export const useOutlineSections = create<OutlineSectionsStore>(() => ({ byBook: {}, reveal: null }));

const same = (a: readonly string[] | undefined, b: readonly string[]) => !!a && a.length === b.length && a.every((x, i) => x === b[i]);

/** Records a book's sections; nothing changes (and nothing redraws) when they are the same. */
export function setOutlineSections(folderName: string, sections: string[]): void {
  const now = useOutlineSections.getState().byBook;
  if (same(now[folderName], sections)) return;
  useOutlineSections.setState({ byBook: { ...now, [folderName]: sections } });
}

let stamp = 0;
export function revealOutlineSection(folderName: string, index: number): void {
  useOutlineSections.setState({ reveal: { folderName, index, stamp: ++stamp } });
}
