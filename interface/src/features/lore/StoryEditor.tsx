// Story-bible prose: paragraphs, level-3 headings, bold, italic, lists, quotations and links to
// lore entries. Names of other entries found in the text are underlined as suggestions; a click
// makes one a link.
import { useEffect, useRef, useState } from "react";
import { Editor, Extension, Mark, mergeAttributes } from "@tiptap/core";
import StarterKit from "@tiptap/starter-kit";
import { Plugin, PluginKey } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import type { Node as PMNode } from "@tiptap/pm/model";
import { linkNames, suggestLinks, type LinkTarget } from "./loreLinks";
import { CATEGORY_COLOURS, type LoreCategory } from "./loreModel";

export interface StoryTarget extends LinkTarget {
  category: LoreCategory;
}

/** Whether a stored value can open as a story document: empty, or a doc node. */
export function storyDocProblem(body: unknown): string | null {
  if (body === undefined || body === null || body === "") return null;
  if (typeof body === "object" && !Array.isArray(body) && (body as { type?: unknown }).type === "doc") return null;
  return "It isn’t saved as a document.";
}

const LoreLink = Mark.create({
  name: "loreLink",
  inclusive: false,
  addAttributes: () => ({ entryId: { default: null, parseHTML: (el) => el.getAttribute("data-entry-id"), renderHTML: (a) => ({ "data-entry-id": a.entryId }) } }),
  parseHTML: () => [{ tag: "span[data-entry-id]" }],
  renderHTML: ({ HTMLAttributes }) => ["span", mergeAttributes(HTMLAttributes, { class: "lore-link" }), 0],
});

const suggestKey = new PluginKey<DecorationSet>("loreSuggest");

function suggestionDecos(doc: PMNode, targets: readonly StoryTarget[], selfId: string): DecorationSet {
  const names = linkNames(targets, selfId);
  const known = new Map(targets.map((t) => [t.id, t]));
  const decos: Decoration[] = [];
  const linked = new Set<string>();
  doc.descendants((n, pos) => {
    if (!n.isText) return;
    for (const m of n.marks) {
      if (m.type.name !== "loreLink") continue;
      const id = String(m.attrs.entryId ?? "");
      const t = known.get(id);
      linked.add(id);
      decos.push(
        Decoration.inline(pos, pos + n.nodeSize, t
          ? { style: `color:${CATEGORY_COLOURS[t.category]}`, title: t.title }
          : { class: "lore-link--broken", title: "The entry this linked to has been deleted" }),
      );
    }
  });
  doc.descendants((block, pos) => {
    if (!block.isTextblock) return;
    const text = block.textContent;
    const taken: [number, number][] = [];
    let at = 0;
    block.forEach((child) => {
      if (child.marks.some((m) => m.type.name === "loreLink")) taken.push([at, at + child.nodeSize]);
      at += child.nodeSize;
    });
    for (const s of suggestLinks(text, names, taken, linked)) {
      linked.add(s.entryId);
      decos.push(Decoration.inline(pos + 1 + s.from, pos + 1 + s.to, { class: "lore-suggest", title: "Click to link this to its entry", "data-suggest": s.entryId }, { suggest: s.entryId }));
    }
    return false;
  });
  return DecorationSet.create(doc, decos);
}

interface Props {
  value: unknown;
  selfId: string;
  targets: readonly StoryTarget[];
  placeholder?: string;
  onChange: (doc: unknown) => void;
  onOpenEntry: (id: string) => void;
  testid?: string;
}

export function StoryEditor({ value, selfId, targets, placeholder = "Write here…", onChange, onOpenEntry, testid = "story-editor" }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Editor | null>(null);
  const targetsRef = useRef(targets);
  const cb = useRef({ onChange, onOpenEntry });
  cb.current = { onChange, onOpenEntry };
  const problem = storyDocProblem(value);
  const [empty, setEmpty] = useState(true);

  useEffect(() => {
    if (problem || !host.current) return;
    const Suggest = Extension.create({
      name: "loreSuggest",
      addProseMirrorPlugins: () => [
        new Plugin<DecorationSet>({
          key: suggestKey,
          state: {
            init: (_c, state) => suggestionDecos(state.doc, targetsRef.current, selfId),
            apply: (tr, old, _o, state) => (tr.docChanged || tr.getMeta(suggestKey) ? suggestionDecos(state.doc, targetsRef.current, selfId) : old.map(tr.mapping, tr.doc)),
          },
          props: {
            decorations: (state) => suggestKey.getState(state),
            handleClick: (view, pos, ev) => {
              const el = ev.target as HTMLElement | null;
              const sug = el?.closest?.("[data-suggest]")?.getAttribute("data-suggest");
              const set = suggestKey.getState(view.state);
              if (sug && set) {
                const range = set.find(pos, pos, (found) => found.suggest === sug)[0];
                if (range) {
                  const type = view.state.schema.marks.loreLink;
                  view.dispatch(view.state.tr.addMark(range.from, range.to, type.create({ entryId: sug })));
                  return true;
                }
              }
              const link = el?.closest?.("[data-entry-id]")?.getAttribute("data-entry-id");
              if (link && link !== selfId) {
                cb.current.onOpenEntry(link);
                return true;
              }
              return false;
            },
          },
        }),
      ],
    });
    const ed = new Editor({
      element: host.current,
      extensions: [StarterKit.configure({ heading: { levels: [3] }, code: false, codeBlock: false, horizontalRule: false, strike: false, underline: false, link: false }), LoreLink, Suggest],
      content: value && typeof value === "object" ? (value as object) : { type: "doc", content: [{ type: "paragraph" }] },
      onUpdate: ({ editor: e }) => {
        setEmpty(e.isEmpty);
        cb.current.onChange(e.getJSON());
      },
    });
    setEmpty(ed.isEmpty);
    editor.current = ed;
    return () => {
      ed.destroy();
      editor.current = null;
    };
    // The editor is made once per entry; later values are its own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [problem, selfId]);

  useEffect(() => {
    targetsRef.current = targets;
    const ed = editor.current;
    if (ed) ed.view.dispatch(ed.state.tr.setMeta(suggestKey, true));
  }, [targets]);

  if (problem) {
    return (
      <div className="story-editor story-editor--refused" data-testid={testid} data-state="refused">
        <p><strong>This text can’t be opened</strong> {problem}</p>
        <pre>{typeof value === "string" ? value : JSON.stringify(value)}</pre>
      </div>
    );
  }
  return (
    <div className="story-editor" data-testid={testid} data-state="ready">
      {empty ? <span className="story-placeholder muted">{placeholder}</span> : null}
      <div ref={host} />
    </div>
  );
}
