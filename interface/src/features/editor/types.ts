// What the book workspace and the manuscript editor agree on.
import type { Editor } from "@tiptap/core";
import type { BookManifest, DocNode } from "../../bridge/commands";

import type { EditorSelection } from "../../stores/bookStructure";

export type { EditorSelection };

export type EditingMode = "editing" | "suggesting" | "viewing";

export type { SaveState } from "../../shared/saver";
import type { SaveState } from "../../shared/saver";

export type { SplitResult } from "../../stores/bookStructure";
import type { SplitResult } from "../../stores/bookStructure";

export interface EditorHandle {
  /** Writes a pending save now; resolves once it is on disk (or failed). */
  flush(): Promise<void>;
  /** Drops a pending save (a split writes both parts itself). */
  cancelPending(): void;
  /** Reads the selection's scenes again (after find and replace or a restore). */
  reload(): Promise<void>;
  /** Stops typing until the returned release is called (scenes are being written behind the editor). */
  hold(): () => void;
  /** The scene under the cursor cut in two at the cursor; nothing is written. */
  splitAtCursor(): SplitResult;
  /** The last split taken again at its place when the text changed since it was cut; null when unchanged. */
  splitAgain(): SplitResult | null;
  /**
   * Shows this document in place of the current one and saves it as usual (restoring a version).
   * In a chapter, `sceneId` says which scene's part it replaces (optional for a single scene).
   */
  loadDocument(doc: DocNode, sceneId?: string): void;
  /** The underlying editor, for focus mode and scrolling; null while none is mounted. */
  editor(): Editor | null;
  saveState(): SaveState;
  /** The editing mode in force (a shared book's role, or the author's choice). */
  mode(): EditingMode;
}

export interface ManuscriptEditorProps {
  folderName: string;
  manifest: BookManifest;
  selection: EditorSelection;
  mode?: EditingMode;
  /** The role in a shared book (undefined: not shared, the user's own); owners and co-writers change book-wide looks. */
  role?: string;
  /** Every change of the document: its word count now and the difference to the last count. */
  onWordCount?: (words: number, delta: number) => void;
  /** After each successful save, with the scenes written. */
  onSaved?: (sceneIds: string[]) => void;
  /** Non-fiction: the leading chapter title was edited. */
  onChapterTitleChange?: (chapterId: string, title: string) => void;
  /** "Version history" asked for this scene (from the refusal text or the toolbar). */
  onOpenHistory?: (sceneId: string) => void;
  /** A commenter of a shared book: viewing, but comments may be added. */
  canComment?: boolean;
  /** Opens a scene of the book (a note's words are in another scene). */
  onOpenScene?: (sceneId: string) => void;
  /** The selection's text is on screen and ready for typing. */
  onOpened?: (editor: Editor) => void;
}
