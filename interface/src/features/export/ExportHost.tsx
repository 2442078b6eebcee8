// Export in the book workspace: Ctrl+P and the palette open the export window.
import { useEffect, useState } from "react";
import type { BookManifest } from "../../bridge/commands";
import { bindActions } from "../../stores/actions";
import type { Purpose } from "./model";
import { ExportWindow } from "./ExportWindow";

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

  return purpose ? <ExportWindow folderName={folderName} manifest={manifest} purpose={purpose} onClose={() => setPurpose(null)} /> : null;
}
