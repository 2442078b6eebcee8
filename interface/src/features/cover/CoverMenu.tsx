// The book's "Cover" menu: its eBook and paperback designs.
import { useState } from "react";
import { useNavigation } from "../../stores/navigation";

export function CoverMenu({ folderName }: { folderName: string }) {
  const [open, setOpen] = useState(false);
  const go = useNavigation((s) => s.go);
  return (
    <span className="cover-menu-anchor" style={{ position: "relative" }}>
      <button type="button" className="btn" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)} data-testid="workspace-cover" data-tour-id="cover-menu-button">
        Cover
      </button>
      {open ? (
        <span className="dialog" role="menu" style={{ position: "absolute", right: 0, top: "100%", zIndex: 20, display: "flex", flexDirection: "column" }}>
          <button type="button" className="btn btn--ghost" role="menuitem" onClick={() => go({ name: "covers", kind: "ebook", folderName })} data-testid="workspace-cover-ebook">
            eBook cover
          </button>
          <button type="button" className="btn btn--ghost" role="menuitem" onClick={() => go({ name: "covers", kind: "paperback", folderName })} data-testid="workspace-cover-paperback">
            Paperback cover
          </button>
        </span>
      ) : null}
    </span>
  );
}
