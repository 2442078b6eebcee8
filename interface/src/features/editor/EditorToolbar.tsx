import { useState } from "react";
import type { Editor } from "@tiptap/core";
import { readPageZoom, writePageZoom } from "../../stores/prefs";
import type { SchemaKind } from "./schema";
import type { EditingMode } from "./types";

export function EditorToolbar(props: { editor: Editor | null; kind: SchemaKind; mode: EditingMode; onOpenHistory: () => void }) {
  const [zoom, setZoom] = useState(readPageZoom());
  const change = (d: number) => setZoom(writePageZoom(zoom + d));
  void props;
  return (
    <div className="vn-toolbar" data-testid="editor-toolbar">
      <div data-testid="editor-zoom" className="vn-zoom">
        <button type="button" onClick={() => change(-10)}>−</button>
        <span>{zoom}%</span>
        <button type="button" onClick={() => change(10)}>+</button>
      </div>
    </div>
  );
}
