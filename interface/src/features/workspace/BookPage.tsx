// The book's pages beside its chapters that have screens of their own; each loads on demand.
import { lazy, Suspense } from "react";
import type { BookManifest } from "../../bridge/commands";
import type { ChapterNode, PageName } from "../../stores/bookStructure";
import { preloadable } from "../../shared/preloadable";

const CharactersPage = lazy(() => import("../characters/CharactersPage"));
const ResearchPage = lazy(() => import("../research/ResearchPage"));
const outline = preloadable(() => import("../boards/OutlinePage"));
const OutlinePage = outline.Component;
const LorePage = lazy(() => import("../lore/LorePage"));

interface Props {
  page: PageName;
  folderName: string;
  manifest: BookManifest;
  chapters: ChapterNode[];
}

export function BookPage({ page, folderName, manifest, chapters }: Props) {
  return (
    <Suspense fallback={<p className="muted">Loading…</p>}>
      <div data-testid={`workspace-page-${page}`} style={{ display: "contents" }}>
      {page === "outline" || page === "keyArguments" ? (
        <OutlinePage folderName={folderName} manifest={manifest} page={page} />
      ) : page === "characters" ? (
        <CharactersPage folderName={folderName} chapters={chapters} />
      ) : page === "lore" ? (
        <LorePage folderName={folderName} />
      ) : (
        <ResearchPage folderName={folderName} manifest={manifest} />
      )}
      </div>
    </Suspense>
  );
}

/** Fetches the outline page's code (the board and its drag and drop) while another screen shows,
 * so the first switch to it does not wait for it. */
BookPage.preload = outline.preload;
