// What the editor's references need of the whole book: the numbering settings, the chapters in
// order, the numbered things of every stored scene, and the research sources to cite. The open
// text is laid over its own stored scenes, so numbers on the page follow every keystroke and read
// the same as in exports (both count with numberBook).
import type { Node as PMNode } from "@tiptap/pm/model";
import { listResearchEntries, readAllScenes, type BookManifest } from "../../../bridge/commands";
import { chaptersOf, type EditorSelection } from "../../../stores/bookStructure";
import {
  STORED,
  chapterKind,
  numberBook,
  numberingSettings,
  outlineOf,
  shownChapterTitle,
  sourceOf,
  type BookNumbers,
  type NumberingSettings,
  type OutlineItem,
  type OutlineReader,
  type RefTarget,
  type Source,
  type StoredNode,
} from "../../../shared/numbering";

/** Reads the live editor's nodes. */
export const LIVE: OutlineReader<PMNode> = {
  type: (n) => n.type.name,
  attrs: (n) => n.attrs,
  children: (n) => (n.isTextblock && !n.content.childCount ? [] : n.content.content),
  text: (n) => n.textContent,
};

/** The numbers the open text shows. */
export interface LiveNumbers {
  /** What goes before the chapter title ("1 ", "Appendix A: "), or "". */
  titlePrefix: string;
  /** The number of each numbered thing of the open text, in document order. */
  items: string[];
  targets: Map<string, RefTarget>;
  settings: NumberingSettings;
  sources: Map<string, Source>;
}

export class ReferenceBook {
  private stored = new Map<string, OutlineItem[]>();
  private sourceList: Source[] = [];
  private listeners = new Set<() => void>();
  loaded = false;

  constructor(
    readonly folderName: string,
    private readonly manifest: () => BookManifest,
    private readonly selection: () => EditorSelection,
  ) {}

  /** Reads every scene's numbered things and the research sources; what cannot be read stays as it was. */
  async load(): Promise<void> {
    const [scenes, entries] = await Promise.all([readAllScenes(this.folderName).catch(() => null), listResearchEntries(this.folderName).catch(() => null)]);
    this.take(scenes, entries);
  }

  /** Takes the book's stored scenes and research entries as the back end gives them (null: keep what is known). */
  take(scenes: { sceneId: string; scene: unknown }[] | null, entries: unknown[] | null): void {
    if (scenes) {
      const stored = new Map<string, OutlineItem[]>();
      for (const s of scenes) {
        const doc = (s.scene as { doc?: StoredNode } | null)?.doc;
        stored.set(s.sceneId, doc && typeof doc === "object" ? outlineOf(STORED.children(doc), STORED) : []);
      }
      this.stored = stored;
    }
    if (entries) this.sourceList = entries.map(sourceOf).filter((x): x is Source => !!x);
    this.loaded = true;
    this.changed();
  }

  /** Tells the page that what it numbers by has changed (the settings, the chapters, the sources). */
  changed(): void {
    for (const fn of this.listeners) fn();
  }

  onChange(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  get sources(): Source[] {
    return this.sourceList;
  }

  settings(): NumberingSettings {
    return numberingSettings(this.manifest().document);
  }

  /** The ids stored scenes outside the open text give to captioned things. */
  storedRefIds(): Set<string> {
    const open = new Set(this.openScenes());
    const out = new Set<string>();
    for (const [scene, items] of this.stored) if (!open.has(scene)) for (const it of items) if (it.type === "caption" && it.id) out.add(it.id);
    return out;
  }

  private openScenes(): string[] {
    const sel = this.selection();
    return sel.kind === "scene" ? [sel.sceneId] : sel.sceneIds;
  }

  /** Numbers the book with the open text's outline in place of its stored scenes. */
  numbersWith(live: OutlineItem[]): { book: BookNumbers; offset: number; chapterId: string } {
    const sel = this.selection();
    const open = new Set(this.openScenes());
    let offset = 0;
    const chapters = chaptersOf(this.manifest()).map((c) => {
      const items: OutlineItem[] = [];
      let placed = false;
      for (const s of c.scenes) {
        if (c.id === sel.chapterId && open.has(s.id)) {
          if (!placed) {
            offset = items.length;
            items.push(...live);
            placed = true;
          }
        } else items.push(...(this.stored.get(s.id) ?? []));
      }
      if (c.id === sel.chapterId && !placed) {
        offset = items.length;
        items.push(...live);
      }
      return { id: c.id, title: c.title, items };
    });
    return { book: numberBook(chapters, this.settings()), offset, chapterId: sel.chapterId };
  }

  /** The numbers the open text shows, from its document. */
  live(doc: PMNode): LiveNumbers {
    const blocks: PMNode[] = [];
    doc.forEach((n) => void blocks.push(n));
    const liveItems = outlineOf(blocks, LIVE);
    const { book, offset, chapterId } = this.numbersWith(liveItems);
    const settings = this.settings();
    const label = book.labels.get(chapterId) ?? "";
    return {
      titlePrefix: label ? shownChapterTitle("", label, chapterKind(settings, chapterId), settings.numbering) : "",
      items: (book.numbers.get(chapterId) ?? []).slice(offset, offset + liveItems.length),
      targets: book.targets,
      settings,
      sources: new Map(this.sourceList.map((s) => [s.id, s])),
    };
  }
}
