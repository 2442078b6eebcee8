// The References tab's dialogs: a footnote's text, a link's address, the sources of a citation,
// the target of a cross-reference, an index entry's term and a caption. One shows at a time.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { Editor } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { useModal } from "../../../shared/modal";
import { typedLinkTarget } from "../../../shared/linkTarget";
import { citationNeedsSpace } from "../../../shared/citationSpace";
import { citedIds, crossRefText, formatCitation, formatReference, type RefTarget, type Source } from "../../../shared/numbering";
import type { ReferenceBook } from "./book";
import { closeReferenceDialog, referenceDialog, type OpenDialog } from "./dialogState";
import "./references.css";

export interface ReferenceDialogsProps {
  editor: Editor;
  book: ReferenceBook;
  readOnly: boolean;
}

export function ReferenceDialogs({ editor, book, readOnly }: ReferenceDialogsProps) {
  const open = useSyncExternalStore(referenceDialog.subscribe, referenceDialog.get);
  // A dialog belongs to the text it was opened on.
  useEffect(() => () => closeReferenceDialog(), [editor]);
  if (!open || readOnly || editor.isDestroyed) return null;
  const key = `${open.name}:${open.pos ?? ""}`;
  return <DialogFor key={key} open={open} editor={editor} book={book} />;
}

function DialogFor({ open, editor, book }: { open: OpenDialog; editor: Editor; book: ReferenceBook }) {
  const node = open.pos !== null ? editor.state.doc.nodeAt(open.pos) : null;
  switch (open.name) {
    case "footnote":
      return node?.type.name === "footnote" ? <FootnoteDialog editor={editor} pos={open.pos!} node={node} fresh={!!open.fresh} /> : null;
    case "link":
      return <LinkDialog editor={editor} />;
    case "citation":
      return <CitationDialog editor={editor} book={book} pos={node?.type.name === "citation" ? open.pos : null} node={node?.type.name === "citation" ? node : null} />;
    case "crossRef":
      return <CrossRefDialog editor={editor} book={book} pos={node?.type.name === "crossRef" ? open.pos : null} node={node?.type.name === "crossRef" ? node : null} />;
    case "indexEntry":
      return <IndexDialog editor={editor} />;
    case "caption":
      return node ? <CaptionDialog editor={editor} pos={open.pos!} node={node} /> : null;
  }
}

function Card({ title, testid, children, onClose = closeReferenceDialog }: { title: string; testid: string; children: React.ReactNode; onClose?: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useModal(ref, onClose);
  return (
    <div className="vn-ref-dialog" ref={ref} role="dialog" aria-modal="true" aria-label={title} data-testid={testid}>
      <h4>{title}</h4>
      {children}
    </div>
  );
}

function Buttons({ children, onCancel = closeReferenceDialog }: { children: React.ReactNode; onCancel?: () => void }) {
  return (
    <div className="vn-ref-buttons">
      {children}
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}

/** Changes the attributes of the node at `pos` when it is still of that type. */
function setAttrs(editor: Editor, pos: number, type: string, attrs: Record<string, unknown>): boolean {
  const n = editor.state.doc.nodeAt(pos);
  if (!n || n.type.name !== type) return false;
  editor.view.dispatch(editor.state.tr.setNodeMarkup(pos, undefined, { ...n.attrs, ...attrs }));
  editor.commands.focus();
  return true;
}

function FootnoteDialog({ editor, pos, node, fresh }: { editor: Editor; pos: number; node: PMNode; fresh: boolean }) {
  const [text, setText] = useState(String(node.attrs.text ?? ""));
  const save = () => {
    setAttrs(editor, pos, "footnote", { text: text.trim() });
    closeReferenceDialog();
  };
  const remove = () => {
    const n = editor.state.doc.nodeAt(pos);
    if (n?.type.name === "footnote") editor.view.dispatch(editor.state.tr.delete(pos, pos + n.nodeSize));
    closeReferenceDialog();
    editor.commands.focus();
  };
  // A note just put in and closed without words would be left behind as an empty call.
  const cancel = () => {
    const n = editor.state.doc.nodeAt(pos);
    if (fresh && n?.type.name === "footnote" && !String(n.attrs.text ?? "").trim()) return remove();
    closeReferenceDialog();
    editor.commands.focus();
  };
  return (
    <Card title="Footnote" testid="footnote-dialog" onClose={cancel}>
      <textarea autoFocus rows={4} data-testid="footnote-text" value={text} onChange={(e) => setText(e.target.value)} placeholder="The note’s words" onKeyDown={(e) => e.key === "Enter" && (e.ctrlKey || e.metaKey) && save()} />
      <Buttons onCancel={cancel}>
        <button type="button" data-testid="footnote-save" onClick={save}>
          Save
        </button>
        <button type="button" data-testid="footnote-remove" onClick={remove}>
          Remove the footnote
        </button>
      </Buttons>
    </Card>
  );
}

export const LINK_REFUSED = "Only web addresses (http, https), mail addresses and places in this book can be links.";

/** Links the selected words (or puts the address in as its own words); false when the address is refused. */
export function applyLink(editor: Editor, typed: string): boolean {
  const href = typedLinkTarget(typed);
  if (!href) return false;
  const ed = editor.chain().focus();
  if (editor.state.selection.empty && !editor.isActive("link")) {
    const shown = href.replace(/^mailto:/i, "");
    ed.insertContent({ type: "text", text: shown, marks: [{ type: "link", attrs: { href } }] }).run();
  } else ed.extendMarkRange("link").setMark("link", { href }).run();
  return true;
}

function LinkDialog({ editor }: { editor: Editor }) {
  const current = String(editor.getAttributes("link").href ?? "");
  const [text, setText] = useState(current);
  const [refused, setRefused] = useState(false);
  const apply = () => {
    if (applyLink(editor, text)) closeReferenceDialog();
    else setRefused(true);
  };
  return (
    <Card title="Link" testid="link-dialog">
      <label>
        Address{" "}
        <input
          autoFocus
          data-testid="link-address"
          value={text}
          placeholder="https://… or name@example.org"
          onChange={(e) => {
            setText(e.target.value);
            setRefused(false);
          }}
          onKeyDown={(e) => e.key === "Enter" && apply()}
        />
      </label>
      {refused && (
        <p className="vn-ref-error" role="alert" data-testid="link-refused">
          {LINK_REFUSED}
        </p>
      )}
      <Buttons>
        <button type="button" data-testid="link-apply" disabled={!text.trim()} onClick={apply}>
          Apply
        </button>
        {current && (
          <button
            type="button"
            data-testid="link-remove"
            onClick={() => {
              editor.chain().focus().extendMarkRange("link").unsetMark("link").run();
              closeReferenceDialog();
            }}
          >
            Remove the link
          </button>
        )}
      </Buttons>
    </Card>
  );
}

const sourceLabel = (s: Source) => [s.authors.join(", "), s.year, s.title].filter(Boolean).join(" · ") || "Untitled source";

function CitationDialog({ editor, book, pos, node }: { editor: Editor; book: ReferenceBook; pos: number | null; node: PMNode | null }) {
  const [chosen, setChosen] = useState<string[]>(() => (node ? citedIds(node.attrs.sources) : []));
  const [narrative, setNarrative] = useState(node?.attrs.narrative === true);
  const [query, setQuery] = useState("");
  const [, setLoaded] = useState(book.loaded);
  useEffect(() => book.onChange(() => setLoaded(true)), [book]);
  // Sources added in Research since the page opened are offered too.
  useEffect(() => void book.load(), [book]);
  const sources = book.sources;
  const style = book.settings().citationStyle;
  const byId = new Map(sources.map((s) => [s.id, s]));
  const q = query.trim().toLowerCase();
  const shown = q ? sources.filter((s) => sourceLabel(s).toLowerCase().includes(q)) : sources;
  const cite = () => {
    if (!chosen.length) return;
    const attrs = { sources: chosen, narrative };
    if (pos !== null) setAttrs(editor, pos, "citation", attrs);
    else {
      const { $from } = editor.state.selection;
      const before = $from.parent.textBetween(Math.max(0, $from.parentOffset - 1), $from.parentOffset, "", "\ufffc");
      const space = citationNeedsSpace(before) ? [{ type: "text", text: " " }] : [];
      editor.chain().focus().insertContent([...space, { type: "citation", attrs }]).run();
    }
    closeReferenceDialog();
  };
  return (
    <Card title="Cite a source from Research" testid="citation-dialog">
      {!book.loaded ? (
        <p>Loading the research sources…</p>
      ) : sources.length === 0 ? (
        <p data-testid="citation-empty">There are no sources in this book’s Research yet. Add them there, then cite them here.</p>
      ) : (
        <>
          <input autoFocus data-testid="citation-search" value={query} placeholder="Find a source" onChange={(e) => setQuery(e.target.value)} />
          <ul className="vn-ref-list" data-testid="citation-sources">
            {shown.map((s) => (
              <li key={s.id}>
                <label title={formatReference(s, style)}>
                  <input
                    type="checkbox"
                    data-testid={`cite-${s.id}`}
                    checked={chosen.includes(s.id)}
                    onChange={(e) => setChosen((c) => (e.target.checked ? [...c, s.id] : c.filter((x) => x !== s.id)))}
                  />{" "}
                  {sourceLabel(s)}
                </label>
              </li>
            ))}
          </ul>
          <label>
            <input type="checkbox" data-testid="citation-narrative" checked={narrative} onChange={(e) => setNarrative(e.target.checked)} /> The author’s name is part of the sentence
          </label>
          {chosen.length > 0 && (
            <p className="vn-ref-preview" data-testid="citation-preview">
              {formatCitation(chosen.map((id) => byId.get(id)), style, narrative)}
            </p>
          )}
        </>
      )}
      <Buttons>
        <button type="button" data-testid="citation-insert" disabled={!chosen.length} onClick={cite}>
          {pos !== null ? "Save" : "Cite"}
        </button>
        {pos !== null && (
          <button
            type="button"
            onClick={() => {
              const n = editor.state.doc.nodeAt(pos);
              if (n?.type.name === "citation") editor.view.dispatch(editor.state.tr.delete(pos, pos + n.nodeSize));
              closeReferenceDialog();
            }}
          >
            Remove the citation
          </button>
        )}
      </Buttons>
    </Card>
  );
}

const SHOW_LABELS: [string, string][] = [
  ["number", "Its number"],
  ["title", "Its title"],
  ["full", "Number and title"],
];

function CrossRefDialog({ editor, book, pos, node }: { editor: Editor; book: ReferenceBook; pos: number | null; node: PMNode | null }) {
  const [target, setTarget] = useState(String(node?.attrs.target ?? ""));
  const [show, setShow] = useState(String(node?.attrs.show ?? "number"));
  const [, setLoaded] = useState(book.loaded);
  useEffect(() => book.onChange(() => setLoaded(true)), [book]);
  const targets = useMemo(() => (book.loaded ? [...book.live(editor.state.doc).targets] : []), [book, editor, book.loaded]);
  const insert = () => {
    if (!target) return;
    const attrs = { target, show };
    if (pos !== null) setAttrs(editor, pos, "crossRef", attrs);
    else editor.chain().focus().insertContent({ type: "crossRef", attrs }).run();
    closeReferenceDialog();
  };
  const groups: [RefTarget["kind"][], string][] = [
    [["Chapter", "Appendix"], "Chapters"],
    [["Section"], "Sections"],
    [["Figure"], "Figures"],
    [["Table"], "Tables"],
  ];
  return (
    <Card title="Cross-reference" testid="crossref-dialog">
      <select autoFocus size={10} data-testid="crossref-target" value={target} onChange={(e) => setTarget(e.target.value)}>
        {groups.map(([kinds, name]) => {
          const list = targets.filter(([, t]) => kinds.includes(t.kind));
          return list.length ? (
            <optgroup key={name} label={name}>
              {list.map(([id, t]) => (
                <option key={id} value={id}>
                  {crossRefText(t, "full")}
                </option>
              ))}
            </optgroup>
          ) : null;
        })}
      </select>
      {node && !targets.some(([id]) => id === target) && <p className="vn-ref-error">[missing reference]: what it pointed at is gone. Choose another place.</p>}
      <label>
        Show{" "}
        <select data-testid="crossref-show" value={show} onChange={(e) => setShow(e.target.value)}>
          {SHOW_LABELS.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
      </label>
      <Buttons>
        <button type="button" data-testid="crossref-insert" disabled={!target} onClick={insert}>
          {pos !== null ? "Save" : "Insert"}
        </button>
      </Buttons>
    </Card>
  );
}

function IndexDialog({ editor }: { editor: Editor }) {
  const { from, to } = editor.state.selection;
  const attrs = editor.getAttributes("indexEntry");
  const [term, setTerm] = useState(String(attrs.term || editor.state.doc.textBetween(from, to, " ").trim()));
  const [sub, setSub] = useState(String(attrs.sub ?? ""));
  const save = () => {
    if (!term.trim()) return;
    editor.chain().focus().setMark("indexEntry", { term: term.trim(), sub: sub.trim() }).run();
    closeReferenceDialog();
  };
  return (
    <Card title="Index entry" testid="index-dialog">
      <label>
        Term{" "}
        <input autoFocus data-testid="index-term" value={term} onChange={(e) => setTerm(e.target.value)} onKeyDown={(e) => e.key === "Enter" && save()} />
      </label>
      <label>
        Under it (optional){" "}
        <input data-testid="index-sub" value={sub} onChange={(e) => setSub(e.target.value)} onKeyDown={(e) => e.key === "Enter" && save()} />
      </label>
      <Buttons>
        <button type="button" data-testid="index-save" disabled={!term.trim()} onClick={save}>
          Save
        </button>
        {editor.isActive("indexEntry") && (
          <button
            type="button"
            onClick={() => {
              editor.chain().focus().unsetMark("indexEntry").run();
              closeReferenceDialog();
            }}
          >
            Take it out of the index
          </button>
        )}
      </Buttons>
    </Card>
  );
}

function CaptionDialog({ editor, pos, node }: { editor: Editor; pos: number; node: PMNode }) {
  const [text, setText] = useState(String(node.attrs.caption ?? ""));
  const save = () => {
    setAttrs(editor, pos, node.type.name, { caption: text.trim() });
    closeReferenceDialog();
  };
  return (
    <Card title="Caption" testid="caption-dialog">
      <input autoFocus data-testid="caption-text" value={text} placeholder="What it shows" onChange={(e) => setText(e.target.value)} onKeyDown={(e) => e.key === "Enter" && save()} />
      <p className="vn-ref-hint">A captioned {node.type.name === "table" ? "table" : "figure"} is numbered for you, and cross-references can point at it.</p>
      <Buttons>
        <button type="button" data-testid="caption-save" onClick={save}>
          Save
        </button>
      </Buttons>
    </Card>
  );
}
