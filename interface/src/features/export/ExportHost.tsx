// Export in the book workspace: Ctrl+P, the palette and the header's Export menu open the export
// window; a tour asked for from the settings opens its window at once.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import type { BookManifest } from "../../bridge/commands";
import { bindActions, hasHandler, runAction } from "../../stores/actions";
import { useTour } from "../../stores/tour";
import type { Purpose } from "./bookBuilder";
import { ModalOverlay } from "../../shared/modal";

// The export window loads when first opened: a book opens without its code.
const ExportWindow = lazy(() => import("./ExportWindow").then((m) => ({ default: m.ExportWindow })));

export function ExportHost({ folderName, manifest }: { folderName: string; manifest: BookManifest }) {
  const [purpose, setPurpose] = useState<Purpose | null>(null);

  useEffect(
    () =>
      bindActions({
        // Ctrl+P while a window is open keeps the purpose already chosen.
        "export:publish": () => setPurpose((p) => p ?? "publish"),
        "export:print": () => setPurpose("print"),
        "export:submission": () => setPurpose("submission"),
      }),
    [],
  );

  const pending = useTour((s) => s.pendingTour);
  useEffect(() => {
    if (pending === "export-publish") setPurpose("publish");
    else if (pending === "export-advanced") setPurpose("print");
    else if (pending === "export-submission") setPurpose("submission");
    else if (pending === "export-audiobook") {
      // The audiobook host binds its action once the workspace is up.
      const t = setInterval(() => {
        if (!hasHandler("export:audiobook")) return;
        clearInterval(t);
        runAction("export:audiobook");
      }, 100);
      return () => clearInterval(t);
    }
  }, [pending]);

  const close = () => setPurpose(null);
  // While its code loads the window already holds the keys, so nothing typed meanwhile reaches the text.
  return purpose ? (
    <Suspense
      fallback={
        <ModalOverlay onClose={close}>
          <div className="dialog ex-window" role="dialog" aria-modal="true" aria-busy="true" aria-label="Export" data-testid="export-loading">
            <p className="muted">Opening…</p>
          </div>
        </ModalOverlay>
      }
    >
      <ExportWindow folderName={folderName} manifest={manifest} purpose={purpose} onClose={close} />
    </Suspense>
  ) : null;
}

const MENU: { label: string; run: () => void }[] = [
  { label: "Print, eBook & Kindle", run: () => runAction("export:publish") },
  { label: "Advanced", run: () => runAction("export:print") },
  { label: "Agents & publishers", run: () => runAction("export:submission") },
  { label: "Audiobook", run: () => runAction("export:audiobook") },
];

/** The workspace header's Export button and its menu of export windows. */
export function ExportMenu() {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);
  return (
    <div ref={box} style={{ position: "relative" }}>
      <button type="button" className="btn" aria-haspopup="menu" aria-expanded={open} data-testid="export-menu" data-tour-id="export-menu-button" onClick={() => setOpen((o) => !o)}>
        Export ▾
      </button>
      {open ? (
        <div className="context-menu" role="menu" data-testid="export-menu-list" style={{ position: "absolute", right: 0, top: "100%", zIndex: 50 }}>
          {MENU.filter((m) => m.label !== "Audiobook" || hasHandler("export:audiobook")).map((m) => (
            <button
              key={m.label}
              type="button"
              role="menuitem"
              className="export-menu-item"
              onClick={() => {
                setOpen(false);
                m.run();
              }}
            >
              {m.label}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
