// Export in the book workspace: Ctrl+P and the palette open the export window.
import { useEffect, useState } from "react";
import type { BookManifest } from "../../bridge/commands";
import { bindActions } from "../../stores/actions";
import type { Purpose } from "./model";
import { ExportWindow } from "./ExportWindow";
import { AudiobookDialog } from "../audiobook/AudiobookDialog";
import { audiobookJob } from "../audiobook/jobStore";

export function ExportHost({ folderName, manifest }: { folderName: string; manifest: BookManifest }) {
  const [purpose, setPurpose] = useState<Purpose | null>(null);
  const [audiobook, setAudiobook] = useState(false);

  useEffect(
    () =>
      bindActions({
        // Ctrl+P while a window is open keeps the purpose already chosen.
        "export:publish": () => setPurpose((p) => p ?? "publish"),
        "export:print": () => setPurpose("print"),
        "export:submission": () => setPurpose("submission"),
        // While a job runs, its progress shows instead of a second dialog.
        "export:audiobook": () => (audiobookJob.busy ? audiobookJob.setExpanded(true) : setAudiobook(true)),
      }),
    [],
  );

  return (
    <>
      {purpose ? <ExportWindow folderName={folderName} manifest={manifest} purpose={purpose} onClose={() => setPurpose(null)} /> : null}
      {audiobook ? <AudiobookDialog folderName={folderName} manifest={manifest} onClose={() => setAudiobook(false)} /> : null}
    </>
  );
}
