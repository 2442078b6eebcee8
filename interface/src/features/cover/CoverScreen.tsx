// The designer as a screen: from a book (its cover folder) or standalone from the home screen.
import { useMemo } from "react";
import type { Screen } from "../../stores/navigation";
import { useNavigation } from "../../stores/navigation";
import CoverDesigner, { type CoverDesignerProps } from "./CoverDesigner";
import { bookStore, type CoverStore } from "./stores";

/** Standalone designs are kept in ".tcc" files the author saves. */
const standalone: CoverStore = { autosave: false, load: async () => null, save: async () => undefined };

export default function CoverScreen({ screen, printedBook }: { screen: Extract<Screen, { name: "covers" }>; printedBook?: CoverDesignerProps["printedBook"] }) {
  const go = useNavigation((s) => s.go);
  const goHome = useNavigation((s) => s.goHome);
  const store = useMemo(() => (screen.folderName ? bookStore(screen.folderName) : standalone), [screen.folderName]);
  const folderName = screen.folderName;
  return (
    <CoverDesigner
      kind={screen.kind}
      store={store}
      folderName={folderName}
      printedBook={printedBook}
      onClose={() => (folderName ? go({ name: "writing", folderName }) : goHome())}
    />
  );
}
