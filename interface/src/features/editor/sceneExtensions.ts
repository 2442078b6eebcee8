// The extensions of the manuscript editor's page, for a fiction or a non-fiction book.
import type { Extensions } from "@tiptap/core";
import { Dropcursor, Gapcursor, UndoRedo } from "@tiptap/extensions";
import type { BookType } from "../../bridge/commands";
import { ProseAnalysis } from "./analysisPlugin";
import { FigureViews } from "./figures/FigureViews";
import { GlossaryUnderline, type GlossaryTerm } from "./glossaryUnderline";
import { LineKeys } from "./lineKeys";
import { PageViews } from "./page/pageExtension";
import type { PictureUrl } from "./pictureUrls";
import { LinkOpener } from "./plugins/linkOpener";
import { PinClicks } from "./plugins/pinClicks";
import { PinKeys } from "./plugins/pinKeys";
import { ToolKeys } from "./plugins/toolKeys";
import { QuietUpdates } from "./quietUpdates";
import type { ReferenceBook } from "./references/book";
import { References } from "./references/plugin";
import { schemaExtensions, type SchemaKind } from "../../document/schema";
import { SetApartKeys } from "./setApartEdit";
import { Spelling } from "./spelling";
import { SectionIds, Typing, type Suggester } from "./typing";

export interface SceneExtensionOptions {
  kind: SchemaKind;
  bookType: BookType | undefined;
  folderName: string;
  /** The author while suggesting (and not paused), else null. */
  suggesting: () => Suggester | null;
  /** Opens the comment or note under a click. */
  openPin: (kind: "comment" | "note", id: string) => void;
  /** Pins a comment or a note to the selected words. */
  pin: (what: "comment" | "note") => boolean;
  /** The book's glossary now. */
  glossary: () => GlossaryTerm[];
  pictureUrl: PictureUrl;
  /** The book's numbering and sources (non-fiction). */
  refs: ReferenceBook | null;
}

export function sceneExtensions(o: SceneExtensionOptions): Extensions {
  return [
    ...schemaExtensions(o.kind),
    UndoRedo,
    Dropcursor,
    Gapcursor,
    Typing.configure({ suggesting: o.suggesting }),
    ProseAnalysis.configure({ bookType: o.bookType }),
    PinClicks.configure({ open: o.openPin }),
    ...(o.kind === "nonfiction"
      ? [SectionIds, GlossaryUnderline.configure({ terms: o.glossary }), FigureViews.configure({ folderName: o.folderName })]
      : []),
    ToolKeys,
    LineKeys,
    SetApartKeys.configure({ pictureUrl: o.pictureUrl }),
    PageViews.configure({ pictureUrl: o.pictureUrl }),
    PinKeys.configure({ pin: o.pin }),
    ...(o.kind === "nonfiction" ? [LinkOpener, References.configure({ book: o.refs })] : []),
    Spelling,
    QuietUpdates,
  ];
}
