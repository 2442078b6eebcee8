// The outline document of a non-fiction book: rich text in the non-fiction schema, written a
// pause after the last change as {schemaVersion 1, doc}. A document the schema cannot read is
// shown read-only with its reason and its text.
import { useEffect, useRef, useState } from "react";
import { Editor } from "@tiptap/core";
import { UndoRedo } from "@tiptap/extensions";
import { readOutlineDocument, writeOutlineDocument, type DocNode, type OutlineDocument as OutlineDoc } from "../../bridge/commands";
import { registerPendingSave } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { DelayedWrite, type WriteState } from "../../shared/delayedWrite";
import { docProblem, plainText } from "../../document/chapterDoc";
import { schemaExtensions, schemaFor } from "../../document/schema";
import { setOutlineSections, useOutlineSections } from "../../stores/outlineSections";
import type { BookManifest } from "../../bridge/commands";
import { outlineSections } from "./outlineSections";
import { OUTLINE_FORMATS, saveOutline, type OutlineFormat } from "./outlineExport";

export const OUTLINE_SAVE_MS = 800;

export { outlineSections };

type Loaded = { state: "loading" } | { state: "error"; error: string } | { state: "unreadable"; reason: string; text: string } | { state: "ready"; doc: DocNode };

export default function OutlineDocument({ folderName, manifest }: { folderName: string; manifest: BookManifest }) {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  const [save, setSave] = useState<WriteState>("saved");
  const [sections, setSections] = useState<string[]>([]);
  const host = useRef<HTMLDivElement>(null);
  const latest = useRef<DocNode | null>(null);
  const [exporting, setExporting] = useState(false);
  const [exportOpen, setExportOpen] = useState(false);
  const reveal = useOutlineSections((st) => (st.reveal?.folderName === folderName ? st.reveal : null));
  const report = (doc: DocNode) => {
    latest.current = doc;
    const list = outlineSections(doc);
    setSections(list);
    setOutlineSections(folderName, list);
  };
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
          report(doc);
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
        const doc = ed.getJSON() as DocNode;
        writer.current!.change({ schemaVersion: 1, doc });
        report(doc);
      },
    });
    return () => editor.destroy();
    // The editor is made once per loaded document.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready]);

  // A section chosen in the sidebar: its heading is brought into view once the editor stands.
  useEffect(() => {
    if (!reveal || loaded.state !== "ready" || !host.current) return;
    const headings = [...host.current.querySelectorAll(".ProseMirror > h1")];
    headings[reveal.index]?.scrollIntoView({ block: "start" });
  }, [reveal, loaded.state]);

  const exportAs = async (format: OutlineFormat) => {
    setExporting(true);
    try {
      if (!(await writer.current!.flush())) throw new Error("The outline could not be saved.");
      if (await saveOutline(manifest, latest.current, format)) notify.success("Outline saved", OUTLINE_FORMATS.find((f) => f.id === format)!.label);
    } catch (e) {
      notify.error("Couldn't export the outline", e);
    } finally {
      setExporting(false);
    }
  };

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
        <div style={{ position: "relative" }}>
          <button type="button" className="btn" disabled={exporting} data-testid="outline-export" onClick={() => setExportOpen((o) => !o)}>
            {exporting ? "Exporting…" : "Export outline"}
          </button>
          {exportOpen ? (
            <div className="board-menu" style={{ left: "auto", right: 0, width: 180 }}>
              {OUTLINE_FORMATS.map((f) => (
                <button key={f.id} type="button" className="board-menu-item" data-testid={`outline-export-${f.id}`} onClick={() => {
                  setExportOpen(false);
                  void exportAs(f.id);
                }}>
                  {f.label}
                </button>
              ))}
            </div>
          ) : null}
        </div>
      </div>
      <div className="outline-doc vn-editor" ref={host} data-testid="outline-editor" />
    </div>
  );
}
