// Which reference dialog is open: one at a time, for the editor on screen. The tools and clicks
// on the page open one; the dialogs component shows it.
export type ReferenceDialog = "footnote" | "link" | "citation" | "crossRef" | "indexEntry" | "caption";

export interface OpenDialog {
  name: ReferenceDialog;
  /** The node the dialog edits (a footnote, cross-reference, citation or captioned block), when it edits one. */
  pos: number | null;
  /** The node was put in to be written now (closing it still empty takes it away). */
  fresh?: boolean;
}

let open: OpenDialog | null = null;
const listeners = new Set<() => void>();

export function openReferenceDialog(name: ReferenceDialog, pos: number | null = null, opts: { fresh?: boolean } = {}): void {
  open = { name, pos, ...(opts.fresh ? { fresh: true } : {}) };
  for (const fn of listeners) fn();
}

export function closeReferenceDialog(): void {
  if (!open) return;
  open = null;
  for (const fn of listeners) fn();
}

export const referenceDialog = {
  get: () => open,
  subscribe(fn: () => void): () => void {
    listeners.add(fn);
    return () => listeners.delete(fn);
  },
};
