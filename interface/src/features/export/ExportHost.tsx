// Export in the book workspace: Ctrl+P and the palette open the export window.
import { useEffect, useState } from "react";
import type { BookManifest } from "../../bridge/commands";
import { usePalette } from "../../app/palette";
import type { Purpose } from "./model";
import { ExportWindow, PURPOSE_TITLES } from "./ExportWindow";

export function ExportHost({ folderName, manifest }: { folderName: string; manifest: BookManifest }) {
  const [purpose, setPurpose] = useState<Purpose | null>(null);

  useEffect(() => {
    const onPrint = () => setPurpose((p) => p ?? "publish");
    window.addEventListener("tamsu:print", onPrint);
    return () => window.removeEventListener("tamsu:print", onPrint);
  }, []);

  useEffect(
    () =>
      usePalette.getState().register(
        (Object.keys(PURPOSE_TITLES) as Purpose[]).map((p) => ({
          id: `export:${p}`,
          title: PURPOSE_TITLES[p],
          group: "This book",
          keywords: ["export", "print", p === "submission" ? "manuscript agents publishers" : p === "print" ? "designs themes presets pdf" : "ebook kindle epub word pdf"],
          shortcut: p === "publish" ? "Ctrl + P" : undefined,
          action: () => setPurpose(p),
        })),
      ),
    [],
  );

  return purpose ? <ExportWindow folderName={folderName} manifest={manifest} purpose={purpose} onClose={() => setPurpose(null)} /> : null;
}
