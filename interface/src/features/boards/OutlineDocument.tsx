// The outline document of a non-fiction book: rich text in the non-fiction schema, written a
// pause after the last change as {schemaVersion 1, doc}. A document the schema cannot read is
// shown read-only with its reason and its text.
import { useEffect, useRef, useState } from "react";
import { Editor } from "@tiptap/core";
import { UndoRedo } from "@tiptap/extensions";
import { readOutlineDocument, writeOutlineDocument, type DocNode, type OutlineDocument as OutlineDoc } from "../../bridge/commands";
import { registerPendingSave } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { DelayedWrite, type WriteState } from "../characters/delayedWrite";
import { docProblem, plainText } from "../editor/chapterDoc";
import { schemaExtensions, schemaFor } from "../editor/schema";

export const OUTLINE_SAVE_MS = 800;

/** The level-1 headings of an outline document: its sections. */
export function outlineSections(doc: unknown): string[] {
  const content = doc && typeof doc === "object" && Array.isArray((doc as DocNode).content) ? (doc as DocNode).content! : [];
  return content.filter((n) => n.type === "heading" && (n.attrs?.level ?? 1) === 1).map((n) => plainText({ type: "doc", content: [n] }).trim());
}

type Loaded = { state: "loading" } | { state: "error"; error: string } | { state: "unreadable"; reason: string; text: string } | { state: "ready"; doc: DocNode };

export default function OutlineDocument({ folderName }: { folderName: string }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [save, setSave] = useState<WriteState>("saved");
  const [sections, setSections] = useState<string[]>([]);
  const host = useRef<HTMLDivElement>(null);
  const writer = useRef<DelayedWrite<OutlineDoc> | null>(null);
  if (!writer.current) {
    writer.current = new DelayedWrite<OutlineDoc>(OUTLINE_SAVE_MS, (d) => writeOutlineDocument(folderName, d), (s, e) => {
      setSave(s);
      if (s === "error") notify.error("Couldn't save the outline", e);
    });
  }

  useEffect(() => {
    let live = true;
    readOutlineDocument(folderName).then(
      (d) => {
        if (!live) return;
        const doc = (d?.doc ?? null) as DocNode | null;
        const problem = typeof d?.schemaVersion === "number" && d.schemaVersion > 1 ? "It was saved by a newer version of Vernaco." : doc ? docProblem(doc, schemaFor("nonfiction")) : "There is no document in it.";
        if (problem || !doc) setLoaded({ state: "unreadable", reason: problem ?? "", text: plainText(doc) });
        else {
          setLoaded({ state: "ready", doc });
          setSections(outlineSections(doc));
        }
      },
      (e) => live && setLoaded({ state: "error", error: String(e) }),
    );
    return () => {
      live = false;
    };
  }, [folderName]);

  useEffect(() => registerPendingSave(async () => {
    if (!(await writer.current!.flush())) throw new Error("The outline could not be saved.");
  }), []);
  useEffect(() => () => void writer.current?.flush(), []);

  const ready = loaded.state === "ready";
  useEffect(() => {
    if (loaded.state !== "ready" || !host.current) return;
    const editor = new Editor({
      element: host.current,
      extensions: [...schemaExtensions("nonfiction"), UndoRedo],
      content: loaded.doc,
      onUpdate: ({ editor: ed }) => {
        const doc = ed.getJSON();
        writer.current!.change({ schemaVersion: 1, doc });
        setSections(outlineSections(doc));
      },
    });
    return () => editor.destroy();
    // The editor is made once per loaded document.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready]);

  if (loaded.state === "loading") return <p className="muted" data-testid="outline-document" data-state="loading">Loading…</p>;
  if (loaded.state === "error") return <p className="muted" data-testid="outline-document" data-state="error">{loaded.error}</p>;
  if (loaded.state === "unreadable") {
    return (
      <div className="board-page" data-testid="outline-document" data-state="unreadable">
        <p>This outline can’t be edited here. {loaded.reason}</p>
        <pre className="muted" style={{ whiteSpace: "pre-wrap" }}>{loaded.text}</pre>
      </div>
    );
  }
  return (
    <div className="board-page" data-testid="outline-document" data-state={save} data-sections={sections.length}>
      <div className="row">
        <span className="muted">Sections: {sections.join(" · ")}</span>
        <span className="muted" style={{ marginLeft: "auto" }}>{save === "saving" ? "Saving…" : save === "error" ? "Not saved" : "Saved"}</span>
      </div>
      <div className="outline-doc vn-editor" ref={host} data-testid="outline-editor" />
    </div>
  );
}
