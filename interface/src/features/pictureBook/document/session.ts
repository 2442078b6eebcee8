// One open picture book: loads and normalises the document, holds it (replaced whole on every
// change), keeps the undo history, and saves 600 ms after the last change or when the interface
// flushes. A stored file that cannot be read is left untouched: the editor shows why instead.
import { Saver, type SaveState } from "../../../shared/saver";
import { registerPendingSave } from "../../../shared/pendingSaves";
import { History } from "./history";
import { ensureSections, newDocument, parseStored } from "./normalise";
import type { PictureBookDoc } from "./types";

export const SAVE_DELAY_MS = 600;
export const READ_ONLY = "You can look at every page, but you can't change this book.";

export interface Store {
  read(folderName: string): Promise<unknown>;
  write(folderName: string, doc: unknown): Promise<unknown>;
}

export type SessionState =
  | { phase: "loading" }
  | { phase: "error"; error: string }
  | { phase: "ready"; doc: PictureBookDoc; save: SaveState; saveError: string | null; canUndo: boolean; canRedo: boolean };

/** What the stored file holds: the document less the generated matter pages. */
export const storedForm = (doc: PictureBookDoc): PictureBookDoc => ({ ...doc, pages: doc.pages.filter((p) => !p.isMatter) });

export class PictureBookSession {
  state: SessionState = { phase: "loading" };
  readonly history = new History<PictureBookDoc>();
  private listeners = new Set<() => void>();
  private saver: Saver<PictureBookDoc>;
  private unregister: () => void = () => undefined;
  private doc: PictureBookDoc | null = null;
  private saveState: SaveState = "saved";
  private saveError: string | null = null;

  constructor(
    readonly folderName: string,
    private readonly store: Store,
    readonly readOnly = false,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.saver = new Saver<PictureBookDoc>({
      build: () => (this.doc ? storedForm(this.doc) : null),
      write: (doc) => this.store.write(this.folderName, doc),
      onState: (s) => {
        this.saveState = s;
        if (s === "saved") this.saveError = null;
        this.publish();
      },
      onError: (e) => {
        this.saveError = e instanceof Error ? e.message : typeof e === "string" ? e : String(e);
      },
      delay: SAVE_DELAY_MS,
    });
  }

  subscribe(fn: () => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private publish() {
    if (this.doc)
      this.state = { phase: "ready", doc: this.doc, save: this.saveState, saveError: this.saveError, canUndo: this.history.canUndo, canRedo: this.history.canRedo };
    for (const fn of this.listeners) fn();
  }

  /** Loads the book; a new or sectionless document is written back at once. */
  async load(): Promise<void> {
    let reply: unknown;
    try {
      reply = await this.store.read(this.folderName);
    } catch (e) {
      this.state = { phase: "error", error: e instanceof Error ? e.message : String(e) };
      this.publish();
      return;
    }
    const stored = parseStored(reply);
    if (stored.kind === "broken") {
      this.state = { phase: "error", error: stored.error };
      this.publish();
      return;
    }
    const fresh = stored.kind === "none";
    const { doc, changed } = ensureSections(fresh ? newDocument() : stored.doc);
    this.doc = doc.pages.length ? doc : { ...doc, pages: newDocument().pages.map((p) => ({ ...p, sceneId: doc.sections[0].scenes[0].id })) };
    this.unregister = registerPendingSave(() =>
      this.flush().then((ok) => {
        if (!ok) throw new Error(this.saveError ?? "The picture book could not be saved.");
      }),
    );
    this.publish();
    if ((fresh || changed || !doc.pages.length) && !this.readOnly) {
      this.saver.changed();
      await this.saver.flush();
    }
  }

  get current(): PictureBookDoc | null {
    return this.doc;
  }

  /** Replaces the document with an edited one; `group` false makes it its own undo step. */
  change(next: PictureBookDoc, group = true): void {
    if (this.readOnly || !this.doc || next === this.doc) return;
    if (!group) this.history.seal();
    this.history.record(this.doc, this.now());
    if (!group) this.history.seal();
    this.doc = next;
    this.saver.changed();
    this.publish();
  }

  undo(): boolean {
    if (this.readOnly || !this.doc) return false;
    const prev = this.history.undo(this.doc);
    if (!prev) return false;
    this.doc = prev;
    this.saver.changed();
    this.publish();
    return true;
  }

  redo(): boolean {
    if (this.readOnly || !this.doc) return false;
    const next = this.history.redo(this.doc);
    if (!next) return false;
    this.doc = next;
    this.saver.changed();
    this.publish();
    return true;
  }

  flush(): Promise<boolean> {
    return this.saver.flush();
  }

  /** Saves what is pending and stops. */
  async close(): Promise<void> {
    await this.saver.flush();
    this.saver.dispose();
    this.unregister();
  }
}
