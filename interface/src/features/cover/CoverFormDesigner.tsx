// The designer over the create and edit book form: the finished cover goes back to the form
// as "cover.jpg"; while the book does not exist yet its designs are kept in memory.
import { useMemo } from "react";
import CoverDesigner from "./CoverDesigner";
import { bookStore, memoryStore } from "./stores";

export default function CoverFormDesigner(props: { folderName?: string; title: string; revaro: string; onCover: (f: File) => void; onClose: () => void }) {
  const store = useMemo(() => (props.folderName ? bookStore(props.folderName) : memoryStore()), [props.folderName]);
  return (
    <div className="cover-overlay" style={{ position: "fixed", inset: 0, zIndex: 50, background: "var(--bg, #1b1b1f)" }}>
      <CoverDesigner
        kind="ebook"
        store={store}
        title={props.title}
        revaro={props.revaro}
        onCoverFile={(f) => {
          props.onCover(f);
          props.onClose();
        }}
        onClose={props.onClose}
      />
    </div>
  );
}
