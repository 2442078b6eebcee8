// One loaded selection of the manuscript editor, and the rules over selections that its loading,
// saving and splitting share.
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import type { DocNode, SceneContent } from "../../bridge/commands";
import type { SchemaKind } from "../../document/schema";
import type { Saver } from "../../shared/saver";
import type { ReferenceBook } from "./references/book";
import type { EditorSelection, ManuscriptEditorProps } from "./types";

/** One loaded selection: its editor and its saving. */
export interface Session {
  key: string;
  selection: EditorSelection;
  folderName: string;
  kind: SchemaKind;
  editor: Editor;
  saver: Saver<SceneContent[]>;
  title: string | null;
  words: number;
  /** What the last write tried to store (kept when it failed). */
  lastWrite: SceneContent[] | null;
  /** Where the last split cut the document, mapped through every change since. */
  cut?: { pos: number; doc: PMNode } | null;
  /** The book's numbering and sources, for the references on a non-fiction page. */
  refs: ReferenceBook | null;
  dispose: () => void;
}

export const selectionScenes = (s: EditorSelection) => (s.kind === "scene" ? [s.sceneId] : s.sceneIds);
export const selectionKey = (s: EditorSelection) => `${s.kind}:${s.chapterId}:${selectionScenes(s).join(",")}`;

/** The chapter's title from the manifest's structure, or null. */
export function chapterTitleOf(manifest: ManuscriptEditorProps["manifest"], chapterId: string): string | null {
  const structure = Array.isArray(manifest.structure) ? (manifest.structure as unknown[]) : [];
  for (const ch of structure) {
    if (ch && typeof ch === "object" && (ch as { id?: unknown }).id === chapterId) {
      const t = (ch as { title?: unknown }).title;
      return typeof t === "string" ? t : "";
    }
  }
  return null;
}

/** The first scene of a chapter in the manifest's structure, or null. */
export function firstSceneOf(manifest: ManuscriptEditorProps["manifest"], chapterId: string): string | null {
  const structure = Array.isArray(manifest.structure) ? (manifest.structure as unknown[]) : [];
  for (const ch of structure) {
    if (!ch || typeof ch !== "object" || (ch as { id?: unknown }).id !== chapterId) continue;
    const scenes = (ch as { scenes?: unknown }).scenes;
    const first = Array.isArray(scenes) ? (scenes[0] as { id?: unknown } | undefined) : undefined;
    return typeof first?.id === "string" ? first.id : null;
  }
  return null;
}

/** The scene each top-level block is written into (the split rule). */
export function ownerScenes(blocks: DocNode[], sceneIds: string[]): string[] {
  const ids = new Set(sceneIds);
  let current = sceneIds[0];
  return blocks.map((b) => {
    const own = typeof b.attrs?.sceneId === "string" ? (b.attrs.sceneId as string) : null;
    if (b.type === "sceneBreak" && b.attrs?.auto === true) {
      if (own !== null && ids.has(own)) current = own;
      return current;
    }
    return own !== null && ids.has(own) ? own : current;
  });
}
