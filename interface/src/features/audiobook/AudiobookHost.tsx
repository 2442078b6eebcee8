// The audiobook in the book workspace: "Export: audiobook" opens its dialog.
import { useEffect, useState } from "react";
import type { BookManifest } from "../../bridge/commands";
import { bindActions } from "../../stores/actions";
import { AudiobookDialog } from "./AudiobookDialog";
import { audiobookJob } from "./jobStore";

export function AudiobookHost({ folderName, manifest }: { folderName: string; manifest: BookManifest }) {
  const [open, setOpen] = useState(false);

  useEffect(
    () =>
      bindActions({
        // While a job runs, its progress shows instead of a second dialog.
        "export:audiobook": () => (audiobookJob.busy ? audiobookJob.setExpanded(true) : setOpen(true)),
      }),
    [],
  );

  return open ? <AudiobookDialog folderName={folderName} manifest={manifest} onClose={() => setOpen(false)} /> : null;
}
