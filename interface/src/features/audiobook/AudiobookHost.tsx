// The audiobook in the book workspace: "Export: audiobook" opens its dialog.
import { lazy, Suspense, useEffect, useState } from "react";
import type { BookManifest } from "../../bridge/commands";
import { bindActions } from "../../stores/actions";
import { audiobookJob } from "./jobStore";

// The dialog loads when first opened: a book opens without its code.
const AudiobookDialog = lazy(() => import("./AudiobookDialog").then((m) => ({ default: m.AudiobookDialog })));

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

  return open ? (
    <Suspense fallback={null}>
      <AudiobookDialog folderName={folderName} manifest={manifest} onClose={() => setOpen(false)} />
    </Suspense>
  ) : null;
}
