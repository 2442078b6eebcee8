// The "Document" side panel of non-fiction books: numbering, figures, glossary, checks, comparing
// with an edited Word file, and the document's details. Settings go into the manifest's
// `document` record through the book's manifest queue.
import { useState } from "react";
import type { Editor } from "@tiptap/core";
import type { BookManifest } from "../../bridge/commands";
import { bookFor } from "../../stores/book";
import { CompareTab } from "./CompareTab";
import { ChecksTab } from "./ChecksTab";
import { DetailsTab } from "./DetailsTab";
import { FiguresTab } from "./FiguresTab";
import { GlossaryTab } from "./GlossaryTab";
import { NumberingTab } from "./NumberingTab";
import { glossaryOf, propertiesOf, withGlossary, withProperties, type GlossaryItem, type Properties } from "./documentRecord";
import "./documentPanel.css";

export type DocumentTab = "numbering" | "figures" | "glossary" | "checks" | "compare" | "details";

export const DOCUMENT_TABS: { id: DocumentTab; label: string; hint: string }[] = [
  { id: "numbering", label: "Numbering", hint: "Heading numbers, chapter kinds, the contents page and the citation style" },
  { id: "figures", label: "Figures", hint: "Every captioned figure and table" },
  { id: "glossary", label: "Glossary", hint: "Terms and acronyms, defined once" },
  { id: "checks", label: "Checks", hint: "Reading level, and what is left to do" },
  { id: "compare", label: "Compare", hint: "Bring back a Word file someone has edited" },
  { id: "details", label: "Details", hint: "Version, status, company, history and approvals" },
];

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function DocumentPanel(props: {
  folderName: string;
  manifest: BookManifest;
  readOnly: boolean;
  editor: () => Editor | null;
  afterWrite: () => Promise<void>;
  /** Stops typing in the editor until the returned release. */
  holdEditor?: () => () => void;
  onOpenScene: (sceneId: string, formula?: number) => void;
  onClose: () => void;
}) {
  const { folderName, manifest, readOnly } = props;
  const [tab, setTab] = useState<DocumentTab>("compare");
  const book = bookFor(folderName);
  /** The record as the book holds it now (not as this render saw it), changed and written. */
  const change = (make: (d: Record<string, unknown>) => Record<string, unknown>) => {
    if (readOnly) return;
    const m = book.manifest;
    void book.commit({ ...m, document: make(isRecord(m.document) ? m.document : {}) });
  };
  const setProperties = (p: Partial<Properties>) => change((d) => withProperties(d, p));
  const setGlossary = (entries: GlossaryItem[]) => change((d) => withGlossary(d, entries));
  const selectedWords = () => {
    const ed = props.editor();
    if (!ed || ed.isDestroyed) return "";
    const { from, to } = ed.state.selection;
    return ed.state.doc.textBetween(from, to, " ", " ");
  };
  return (
    <aside className="doc-panel" data-testid="document-panel" data-tab={tab} aria-label="Document">
      <div className="doc-head">
        <div className="doc-tabs" role="tablist">
          {DOCUMENT_TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              title={t.hint}
              aria-selected={t.id === tab}
              className={t.id === tab ? "doc-tab doc-tab-on" : "doc-tab"}
              data-testid={`document-tab-${t.id}`}
              onClick={() => setTab(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <button type="button" className="btn btn--ghost" aria-label="Close" title="Close" data-testid="document-close" onClick={props.onClose}>
          ×
        </button>
      </div>
      <div className="doc-body">
        {tab === "numbering" ? <NumberingTab manifest={manifest} readOnly={readOnly} onChange={change} /> : null}
        {tab === "figures" ? <FiguresTab folderName={folderName} manifest={manifest} onOpenScene={props.onOpenScene} /> : null}
        {tab === "glossary" ? (
          <GlossaryTab entries={glossaryOf(manifest.document)} readOnly={readOnly} selectedWords={selectedWords} onChange={setGlossary} current={() => glossaryOf(book.manifest.document)} />
        ) : null}
        {tab === "checks" ? <ChecksTab folderName={folderName} manifest={manifest} readOnly={readOnly} onOpenScene={props.onOpenScene} onGlossary={setGlossary} /> : null}
        {tab === "compare" ? <CompareTab folderName={folderName} readOnly={readOnly} afterWrite={props.afterWrite} holdEditor={props.holdEditor} /> : null}
        {tab === "details" ? <DetailsTab folderName={folderName} props={propertiesOf(manifest.document)} readOnly={readOnly} onChange={setProperties} current={() => propertiesOf(book.manifest.document)} /> : null}
      </div>
    </aside>
  );
}

export default DocumentPanel;
