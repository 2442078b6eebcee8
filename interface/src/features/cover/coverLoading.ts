// The cover designer's opening: the shipped and kept fonts, the picture book's trim and page count,
// and the stored designs of both kinds.
import { useEffect, useState } from "react";
import { LOAD_FAILED } from "./coverFiles";
import { loadShippedFonts, restoreKeptFonts, SHIPPED_FAMILIES } from "./fonts";
import { clampPages } from "./geometry";
import type { CoverKind } from "./project";
import type { CoverStore } from "./stores";

export interface CoverLoadingOptions {
  store: CoverStore | null;
  folderName?: string;
  /** The kind to open straight away. */
  kind?: CoverKind;
  printedBook?: (folderName: string) => Promise<{ size: { w: number; h: number }; pages: number } | null>;
  setKind: (kind: CoverKind) => void;
  setError: (error: string) => void;
}

export function useCoverLoading({ store, folderName, kind, printedBook, setKind, setError }: CoverLoadingOptions) {
  const [docs, setDocs] = useState<Partial<Record<CoverKind, string | null>> | null>(null);
  const [bookSize, setBookSize] = useState<{ w: number; h: number } | null>(null);
  const [printedPages, setPrintedPages] = useState<number | null>(null);
  const [families, setFamilies] = useState<string[]>(SHIPPED_FAMILIES);

  useEffect(() => {
    let gone = false;
    void (async () => {
      void loadShippedFonts();
      void restoreKeptFonts().then((f) => !gone && f.length > 0 && setFamilies([...SHIPPED_FAMILIES, ...f]));
      try {
        if (folderName && printedBook) {
          const pb = await printedBook(folderName);
          if (pb) {
            setBookSize(pb.size);
            setPrintedPages(clampPages(pb.pages));
          }
        }
        const [ebook, paperback] = store ? await Promise.all([store.load("ebook"), store.load("paperback")]) : [null, null];
        if (gone) return;
        setDocs({ ebook, paperback });
        if (kind) setKind(kind);
      } catch (e) {
        if (!gone) setError(LOAD_FAILED + String(e instanceof Error ? e.message : e));
      }
    })();
    return () => {
      gone = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store, folderName, kind, printedBook]);

  return { docs, setDocs, bookSize, printedPages, families, setFamilies };
}
