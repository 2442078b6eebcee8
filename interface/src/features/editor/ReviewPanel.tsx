// The review panel beside the manuscript: the "changes" tab (suggesting mode, and accepting or
// rejecting suggestions) and the "comments" tab (threads pinned to words).
import { useEffect, useReducer, useRef, useState, useSyncExternalStore } from "react";
import type { Editor } from "@tiptap/core";
import { NodeSelection, TextSelection } from "@tiptap/pm/state";
import { notify } from "../../stores/notices";
import { newUuid } from "../../shared/ids";
import type { EditingMode } from "./types";
import type { BookDoc, CommentsDoc } from "../../document/notesSync";
import { resolveSuggestions, suggestionsOf, type Suggester, type SuggestionView } from "../../document/suggestions";
import { markRanges, removePin, restorePin } from "../../document/reviewMarks";
import { addReply, changeThread, deleteThread, restoreThread, threadsOf, type Thread } from "../../document/commentThreads";

export type ReviewTab = "changes" | "comments";
export const SUGGESTIONS_REFRESH_MS = 120;
export const QUOTE_GONE = "These words are in another scene, or have been deleted";

export interface ReviewPanelProps {
  editor: Editor;
  tab: ReviewTab;
  onTab: (t: ReviewTab) => void;
  onClose: () => void;
  mode: EditingMode;
  /** The author may switch between editing and suggesting (a shared book's role fixes it). */
  canChooseMode: boolean;
  onMode: (m: EditingMode) => void;
  /** Whether suggestions may be accepted (not for an editor of a shared book). */
  canAccept: boolean;
  comments: BookDoc<CommentsDoc> | null;
  canComment: boolean;
  author: Suggester;
  /** The thread to show (opened from the text, or just made). */
  focusThread: string | null;
  /** A thread just made, still waiting for its first words. */
  newThread: string | null;
  onNewThreadDone: () => void;
}

const when = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleString([], { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
};

/** Calls `changed` 120 ms after the text changes (once for a run of changes). */
export function useAfterTextChanges(editor: Editor | null, changed: () => void) {
  const latest = useRef(changed);
  latest.current = changed;
  useEffect(() => {
    if (!editor) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const on = ({ transaction }: { transaction: { docChanged: boolean } }) => {
      if (!transaction.docChanged) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        if (!editor.isDestroyed) latest.current();
      }, SUGGESTIONS_REFRESH_MS);
    };
    editor.on("transaction", on);
    return () => {
      editor.off("transaction", on);
      if (timer !== null) clearTimeout(timer);
    };
  }, [editor]);
}

/** The document's suggestions, listed again 120 ms after a change. */
function useSuggestions(editor: Editor): SuggestionView[] {
  const [list, setList] = useState(() => suggestionsOf(editor.state.doc));
  useEffect(() => setList(suggestionsOf(editor.state.doc)), [editor]);
  useAfterTextChanges(editor, () => setList(suggestionsOf(editor.state.doc)));
  return list;
}

export function useBookDoc<T extends { schemaVersion: number }>(doc: BookDoc<T> | null): T | null {
  useEffect(() => {
    void doc?.ready();
  }, [doc]);
  return useSyncExternalStore(
    (fn) => doc?.subscribe(fn) ?? (() => undefined),
    () => doc?.current() ?? null,
  );
}

const selectRange = (editor: Editor, from: number, to: number, block = false) => {
  const { state, view } = editor;
  const max = state.doc.content.size;
  // A block's change (a proposed formula) picks the block itself.
  const picked = block && state.doc.nodeAt(from) ? NodeSelection.create(state.doc, from) : TextSelection.create(state.doc, Math.min(from, max), Math.min(to, max));
  view.dispatch(state.tr.setSelection(picked).scrollIntoView());
  view.focus();
};

export function ReviewPanel(props: ReviewPanelProps) {
  const { tab } = props;
  return (
    <aside className="vn-side-panel vn-review" data-testid="review-panel" data-tab={tab} aria-label="Review">
      <div className="vn-side-head">
        <div role="tablist" className="vn-side-tabs">
          {(["changes", "comments"] as const).map((t) => (
            <button key={t} type="button" role="tab" aria-selected={t === tab} data-testid={`review-tab-${t}`} className={t === tab ? "vn-tab vn-tab-on" : "vn-tab"} onClick={() => props.onTab(t)}>
              {t === "changes" ? "Changes" : "Comments"}
            </button>
          ))}
        </div>
        <button type="button" className="vn-side-close" aria-label="Close" title="Close" data-testid="review-close" onClick={props.onClose}>
          ×
        </button>
      </div>
      {tab === "changes" ? <ChangesTab {...props} /> : <CommentsTab {...props} />}
    </aside>
  );
}

function ChangesTab({ editor, mode, canChooseMode, onMode, canAccept }: ReviewPanelProps) {
  const list = useSuggestions(editor);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const ids = new Set(list.map((s) => s.id));
  const picked = [...chosen].filter((id) => ids.has(id));
  const canReject = mode !== "viewing";
  const resolve = (which: string[] | null, accept: boolean) => {
    if (editor.isDestroyed) return;
    editor.view.dispatch(resolveSuggestions(editor.state, which, accept));
    setChosen(new Set());
    // Writing goes on in the text (the pressed button may now be disabled and hold the keys).
    editor.view.focus();
  };
  return (
    <div className="vn-side-body" data-testid="review-changes">
      <div className="vn-mode" role="radiogroup" aria-label="Editing mode">
        {(["editing", "suggesting"] as const).map((m) => (
          <label key={m} title={canChooseMode ? undefined : "The book's sharing sets how you change it"}>
            <input type="radio" name="vn-mode" data-testid={`review-mode-${m}`} checked={mode === m} disabled={!canChooseMode} onChange={() => onMode(m)} />
            {m === "editing" ? "Editing" : "Suggesting"}
          </label>
        ))}
        {mode === "viewing" && <span className="vn-hint">Viewing only</span>}
      </div>
      <div className="vn-side-actions">
        <button type="button" data-testid="review-accept-all" disabled={!canAccept || !list.length} onClick={() => resolve(null, true)}>
          Accept all
        </button>
        <button type="button" data-testid="review-reject-all" disabled={!canReject || !list.length} onClick={() => resolve(null, false)}>
          Reject all
        </button>
        {picked.length > 0 && (
          <>
            <button type="button" data-testid="review-accept-chosen" disabled={!canAccept} onClick={() => resolve(picked, true)}>
              Accept chosen
            </button>
            <button type="button" data-testid="review-reject-chosen" disabled={!canReject} onClick={() => resolve(picked, false)}>
              Reject chosen
            </button>
          </>
        )}
      </div>
      {list.length === 0 && <p className="vn-hint" data-testid="review-no-changes">No suggestions here.</p>}
      <ul className="vn-side-list" data-testid="review-suggestions">
        {list.map((s) => (
          <li key={s.id} className="vn-suggestion" data-testid="review-suggestion" data-id={s.id}>
            <label className="vn-suggestion-head">
              <input
                type="checkbox"
                checked={chosen.has(s.id)}
                onChange={(e) =>
                  setChosen((c) => {
                    const n = new Set(c);
                    if (e.target.checked) n.add(s.id);
                    else n.delete(s.id);
                    return n;
                  })
                }
              />
              <strong>{s.revaroName || "Someone"}</strong> <span className="vn-hint">{when(s.createdAt)}</span>
            </label>
            <button type="button" className="vn-suggestion-text" onClick={() => selectRange(editor, s.from, s.to, s.block)}>
              {s.deleted && <del>{s.deleted}</del>}
              {s.deleted && s.inserted ? " → " : ""}
              {s.inserted && <ins>{s.inserted}</ins>}
            </button>
            <span className="vn-side-actions">
              <button type="button" data-testid="review-accept" disabled={!canAccept} onClick={() => resolve([s.id], true)}>
                Accept
              </button>
              <button type="button" data-testid="review-reject" disabled={!canReject} onClick={() => resolve([s.id], false)}>
                Reject
              </button>
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function CommentsTab(props: ReviewPanelProps) {
  const { editor, comments, focusThread } = props;
  const doc = useBookDoc(comments);
  // Where each thread's words are (or that they are gone) follows the text.
  const [, tick] = useReducer((n: number) => n + 1, 0);
  useAfterTextChanges(editor, tick);
  const threads = threadsOf(doc);
  const [showResolved, setShowResolved] = useState(false);
  // Threads on this text first, by where their words are; the rest after.
  const placed = threads.map((t) => ({ t, at: markRanges(editor.state.doc, "comment", t.id)[0]?.from ?? Infinity }));
  placed.sort((a, b) => a.at - b.at);
  const open = placed.filter((p) => !p.t.resolved);
  const done = placed.filter((p) => p.t.resolved);
  if (!doc) return <div className="vn-side-body vn-hint">Loading comments…</div>;
  return (
    <div className="vn-side-body" data-testid="review-comments">
      {open.length === 0 && <p className="vn-hint" data-testid="review-no-comments">No open comments. Select words and press Ctrl+Alt+M to add one.</p>}
      <ul className="vn-side-list">
        {open.map(({ t }) => (
          <ThreadView key={t.id} thread={t} {...props} focused={t.id === focusThread} />
        ))}
      </ul>
      {done.length > 0 && (
        <>
          <button type="button" className="vn-link" data-testid="review-show-resolved" onClick={() => setShowResolved((v) => !v)}>
            {showResolved ? "Hide" : "Show"} resolved ({done.length})
          </button>
          {showResolved && (
            <ul className="vn-side-list">
              {done.map(({ t }) => (
                <ThreadView key={t.id} thread={t} {...props} focused={false} />
              ))}
            </ul>
          )}
        </>
      )}
    </div>
  );
}

function ThreadView(props: ReviewPanelProps & { thread: Thread; focused: boolean }) {
  const { thread: t, editor, comments, canComment, author, focused } = props;
  const isNew = props.newThread === t.id;
  const [draft, setDraft] = useState("");
  const [reply, setReply] = useState("");
  const ref = useRef<HTMLLIElement>(null);
  useEffect(() => {
    if (focused) ref.current?.scrollIntoView?.({ block: "nearest" });
  }, [focused]);
  const ranges = markRanges(editor.state.doc, "comment", t.id);
  const update = (fn: (d: CommentsDoc) => CommentsDoc | null) => void comments?.update(fn);
  const unmark = () => {
    const tr = removePin(editor.state, "comment", t.id);
    if (tr) editor.view.dispatch(tr);
  };
  const remove = () => {
    const spans = markRanges(editor.state.doc, "comment", t.id);
    let gone: { thread: Record<string, unknown>; index: number } | null = null;
    void comments?.update((d) => {
      const r = deleteThread(d, t.id);
      if (!r) return null;
      gone = r;
      return r.doc;
    });
    unmark();
    // The spans follow the edits made until the undo.
    const follow = ({ transaction }: { transaction: { mapping: { map: (p: number, a?: number) => number } } }) => {
      for (const s of spans) {
        s.from = transaction.mapping.map(s.from, 1);
        s.to = transaction.mapping.map(s.to, -1);
      }
    };
    editor.on("transaction", follow);
    notify.undo("Comment deleted", `“${t.quote}” has no comment now.`, () => {
      editor.off("transaction", follow);
      const g = gone as { thread: Record<string, unknown>; index: number } | null;
      if (g) void comments?.update((d) => restoreThread(d, g.thread, g.index));
      if (!editor.isDestroyed) editor.view.dispatch(restorePin(editor.state, "comment", t.id, spans));
    });
    props.onNewThreadDone();
  };
  const post = () => {
    const body = draft.trim();
    if (!body) return;
    update((d) => changeThread(d, t.id, { body }));
    setDraft("");
    props.onNewThreadDone();
  };
  const sendReply = () => {
    const body = reply.trim();
    if (!body) return;
    update((d) => addReply(d, t.id, { id: newUuid(), revaroId: author.id, revaroName: author.name, body, createdAt: new Date().toISOString() }));
    setReply("");
  };
  return (
    <li ref={ref} className={`vn-thread${focused ? " vn-focused" : ""}${t.resolved ? " vn-resolved" : ""}`} data-testid="comment-thread" data-id={t.id} data-resolved={t.resolved}>
      <div className="vn-thread-head">
        <strong>{t.revaroName || "Someone"}</strong> <span className="vn-hint">{when(t.createdAt)}</span>
      </div>
      <button
        type="button"
        className="vn-thread-quote"
        data-testid="comment-quote"
        disabled={ranges.length === 0}
        title={ranges.length === 0 ? QUOTE_GONE : "Show these words"}
        onClick={() => ranges.length && selectRange(editor, ranges[0].from, ranges[ranges.length - 1].to)}
      >
        “{t.quote}”
      </button>
      {t.body ? (
        <p className="vn-thread-body" data-testid="comment-body">
          {t.body}
        </p>
      ) : isNew && canComment ? (
        <div className="vn-thread-new">
          <textarea autoFocus data-testid="comment-new-body" placeholder="Write a comment…" value={draft} onChange={(e) => setDraft(e.target.value)} />
          <button type="button" data-testid="comment-post" disabled={!draft.trim()} onClick={post}>
            Comment
          </button>
          <button type="button" data-testid="comment-cancel" onClick={() => {
            // An empty new thread is not kept.
            update((d) => deleteThread(d, t.id)?.doc ?? null);
            unmark();
            props.onNewThreadDone();
          }}>
            Cancel
          </button>
        </div>
      ) : null}
      {t.replies.map((r) => (
        <div key={r.id} className="vn-reply" data-testid="comment-reply">
          <strong>{r.revaroName || "Someone"}</strong> <span className="vn-hint">{when(r.createdAt)}</span>
          <p>{r.body}</p>
        </div>
      ))}
      {canComment && !isNew && (
        <div className="vn-thread-foot">
          <input
            data-testid="comment-reply-input"
            placeholder="Reply…"
            value={reply}
            onChange={(e) => setReply(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                sendReply();
              }
            }}
          />
          {!t.resolved && (
            <button
              type="button"
              data-testid="comment-resolve"
              title="Mark this as dealt with. The highlight goes, the discussion is kept."
              onClick={() => {
                update((d) => changeThread(d, t.id, { resolved: true }));
                unmark();
              }}
            >
              ✓ Resolve
            </button>
          )}
          <button type="button" data-testid="comment-delete" onClick={remove}>
            Delete
          </button>
        </div>
      )}
    </li>
  );
}
