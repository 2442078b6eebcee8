// What the editor's tools are: the tab that holds one, what it is handed when it runs (the
// editor and the workspace around it) and the panels and pickers it may open. The tool table
// (tools.ts) and each group's own tools (page, references, figures) share these.
import type { Editor } from "@tiptap/core";
import type { SchemaKind } from "../../document/schema";
import type { ActionShape } from "../../stores/actions";

export type TabId = "home" | "text" | "insert" | "references" | "review" | "tools";

/** The page tools' own panels, each opened by its tool. */
export type PagePanel = "font" | "bookFont" | "styles" | "spacing" | "picture" | "imagePage" | "box";

export interface ToolContext {
  editor: Editor | null;
  kind: SchemaKind;
  readOnly: boolean;
  openHistory: () => void;
  /** Opens one of the toolbar's pickers ("symbols", "emoji") or the list's first-number dialog. */
  openPicker: (name: PickerName) => void;
  /** Pins a comment thread to the selected words (missing where comments can't be added). */
  addComment?: () => void;
  /** The chapter opener: whether the page starts its chapter, and showing its fields. */
  opener?: { atStart: boolean; open: () => void };
  /** Opens (or closes) the review panel's "changes" tab. */
  openChanges?: () => void;
  toggleNotes?: () => void;
  notesOpen?: boolean;
  toggleAnalysis?: () => void;
  analysisOn?: boolean;
  /** Opens one of the page tools' panels (missing where the page tools can't be offered). */
  openPage?: (panel: PagePanel) => void;
}

export type PickerName = "symbols" | "emoji" | "listStart" | "listNumbering" | "textColor" | "highlight" | "textSize" | "readAloud" | "voice";

/** An action of the editor: `can` says when it applies; tools reaching past the editor run the workspace's actions. */
export interface Tool extends ActionShape {
  id: string;
  tab: TabId;
  hint?: string;
  icon: string;
  /** Shown only when pinned (and in the tool search), not among its tab's tools. */
  pinOnly?: boolean;
  /** Only in these schemas (both when missing). */
  only?: SchemaKind;
  /** Whether it changes the text (so not offered while read only). */
  edits: boolean;
  can?: (ctx: ToolContext) => boolean;
  /** Why the tool waits for something else to end, shown in place of its hint (null when it does not). */
  blocked?: (ctx: ToolContext) => string | null;
  active?: (ctx: ToolContext) => boolean;
  run: (ctx: ToolContext) => void;
}
