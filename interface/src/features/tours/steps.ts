// Every tour, step by step. Targets are elements carrying `data-tour-id`;
// the screens that own them place the attribute.
import type { TourId, TourVariant } from "../../stores/tour";

/** What runs when a step becomes current. */
export type BeforeShow =
  | { root: "goHome" | "goToCreate" | "openSampleBook" | "goToSettings" }
  | { event: string; detail: string }
  | { escape: true }
  | { paintTool: string };

export interface TourStep {
  id: string;
  title: string;
  body: string;
  /** The value of the target's `data-tour-id`; none for a centred step. */
  target?: string;
  kind: "info" | "action";
  placement: "top" | "bottom" | "left" | "right" | "center";
  beforeShow?: BeforeShow;
  hideBack?: boolean;
  /** Action steps: only clicks inside an element matching this (within the target) count. */
  clickFilter?: string;
}

export const selectorFor = (target: string) => `[data-tour-id="${target}"]`;

type Row = [id: string, title: string, target: string | null, kind: "info" | "action", placement: TourStep["placement"], body: string, extra?: Partial<TourStep>];

const rows = (list: Row[]): TourStep[] =>
  list.map(([id, title, target, kind, placement, body, extra]) => ({
    id,
    title,
    body,
    ...(target ? { target } : {}),
    kind,
    placement,
    ...extra,
  }));

export const MAIN_TOUR: TourStep[] = rows([
  ["welcome", "Welcome to Vernaco", null, "info", "center", "This short tour walks through an example book, so nothing of yours is touched. You can skip it at any time."],
  ["create", "Create or Import a Book", "home-create-book", "info", "top", "Start a new book here, or bring in one you already wrote from a Word file."],
  ["create-type", "Fiction or Non-fiction", "create-book-type", "info", "right", "Choose what kind of book it is. Fiction gets characters and lore; non-fiction gets numbering, references and key arguments.", { beforeShow: { root: "goToCreate" }, hideBack: true }],
  ["library", "Your Library", "home-book-grid", "info", "top", "Every book you write sits on this shelf. Click one to open it.", { beforeShow: { root: "goHome" }, hideBack: true }],
  ["todo-notes", "To-Do & Notes", "home-todo-button", "info", "bottom", "Keep a to-do list and loose notes that belong to no single book."],
  ["settings-entry", "Settings", "home-settings-button", "info", "bottom", "Themes, writing preferences, backups and these tutorials live in the settings."],
  ["chapters-scenes", "Chapters & Scenes", "sidebar-chapters", "info", "right", "This is the example book. A book is made of chapters, and chapters of scenes: drag them to reorder, right-click to rename.", { beforeShow: { root: "openSampleBook" }, hideBack: true }],
  ["outline-nav", "Outline", "sidebar-outline", "action", "right", "Plan the story on the outline. Click Outline to open it."],
  ["outline-board", "The Board", "outline-board-view", "info", "bottom", "Each card is a beat of the story, grouped in columns you name yourself."],
  ["outline-timeline-toggle", "Timeline View", "outline-view-timeline", "action", "bottom", "The same cards can run along a timeline. Click Timeline to switch."],
  ["outline-timeline", "Timeline View", "outline-timeline-view", "info", "bottom", "Here the beats run in story order, so gaps and crowding show at a glance."],
  ["outline-templates", "Outline Templates", "outline-templates-button", "info", "bottom", "Start from a well-known story structure instead of a blank board.", { beforeShow: { event: "vernaco:outline-view", detail: "board" } }],
  ["outline-freeform", "Freeform canvas", "outline-freeform-button", "info", "bottom", "A free canvas for ideas that do not fit in columns yet."],
  ["characters", "Characters", "sidebar-characters", "action", "right", "Your cast lives here. Click Characters to meet them."],
  ["character-open", "Character Profiles", "character-card", "action", "right", "Click a character to open their profile."],
  ["character-summary", "Character Profiles", "character-editor-summary", "info", "right", "A profile holds the character's role, looks, history and anything else you want to remember."],
  ["lore-nav", "Lore", "sidebar-lore", "action", "right", "The world of the book: places, history, magic and more. Click Lore."],
  ["lore-categories", "Lore Categories", "lore-category-grid", "info", "bottom", "Lore is sorted into categories, each with its own kind of entries."],
  ["lore-history-category", "History", "lore-category-history", "action", "right", "Click History to see the world's past."],
  ["lore-history-timeline", "The History Timeline", "lore-history-timeline", "info", "bottom", "Historical events are laid out on a timeline of eras."],
  ["lore-entry-open", "Lore Entries", "lore-history-event", "action", "right", "Click an event to open it."],
  ["lore-entry-detail", "Lore Entries", "lore-entry-editor", "info", "right", "Every entry has its own page to write in, with pictures and links to other entries."],
  ["back-to-editor", "Back to the Manuscript", "sidebar-chapters", "action", "right", "Click a chapter's title or a scene to go back to writing.", { clickFilter: ".ws-tree-row--chapter, .ws-tree-scene .ws-tree-row" }],
  ["editor", "The Editor", "editor-toolbar", "info", "bottom", "Write here. The toolbar holds every formatting and writing tool, sorted into tabs."],
  ["dictate", "Dictate", "editor-toolbar-dictate", "info", "bottom", "Speak instead of typing: dictation turns your voice into text on this computer."],
  ["read-aloud", "Read Aloud", "editor-toolbar-read-aloud", "info", "bottom", "Hear your words read back, to catch what the eye skips."],
  ["guide", "The Guide", "editor-toolbar-guide", "info", "bottom", "The guide explains every tool of the toolbar."],
  ["analyze-toggle", "Analyze Document", "editor-toolbar-analyze", "action", "bottom", "Click Analyze to look at the prose: long sentences, repeated words and more."],
  ["analyze-results", "Analyze Results", "analyze-stats-bar", "info", "bottom", "The numbers for this text, with what stands out marked in the page."],
  ["focus-mode", "Focus Mode", "editor-toolbar-focus", "info", "bottom", "Hide everything but the page when you want to write without distraction."],
  ["export", "Export", "export-menu-button", "info", "bottom", "Make a print PDF, an eBook, a Word file, a submission manuscript or an audiobook."],
  ["covers", "Covers", "cover-menu-button", "info", "bottom", "Design the eBook and paperback covers of the book."],
  ["themes", "Themes", "settings-theme-select", "info", "bottom", "Pick the look of Vernaco: light, dark and a few more.", { beforeShow: { root: "goToSettings" }, hideBack: true }],
  ["finish", "That's the tour!", "settings-replay-button", "info", "bottom", "Replay this tour, or the shorter tours of each window, here whenever you like."],
]);

const EXPORT_PUBLISH = rows([
  ["pub-welcome", "Export for print, eBook & Kindle", null, "info", "center", "This window turns the book into a print PDF, an EPUB or a Word file."],
  ["pub-pages", "Pages", "export-pages", "info", "right", "Choose the pages around the story: title page, dedication, contents and more."],
  ["pub-properties", "Page properties", "export-page-settings", "info", "left", "The settings of what you chose show here."],
  ["pub-style", "Style & Layout", "export-style", "info", "right", "The look of the pages: design, fonts and page size."],
  ["pub-preview", "Live preview", "export-preview", "info", "left", "The book as it will come out, updated as you change things."],
  ["pub-export", "Choose a format and export", "export-footer", "info", "top", "Pick the format and export."],
]);

const EXPORT_ADVANCED = rows([
  ["adv-welcome", "Advanced export", null, "info", "center", "The advanced export gives you every setting of the printed book."],
  ["adv-open-themes", "Chapter themes", "adv-themes", "action", "right", "Click Themes to see the chapter designs."],
  ["adv-themes-overview", "Plain, flourished, illustrated", "export-theme-gallery", "info", "left", "Themes set the chapter openings, from plain to illustrated."],
  ["adv-pick-ship", "Try an illustrated one", "theme-tall-ship", "action", "left", "Click the tall ship to try it."],
  ["adv-ship-applied", "Look at the preview", "export-preview", "info", "left", "The preview shows the theme at once."],
  ["adv-customise", "Make it yours", "theme-customise", "info", "left", "Change any part of a theme to suit the book."],
  ["adv-new-theme", "Or start from nothing", "theme-new", "info", "left", "Or build a theme of your own from scratch."],
  ["adv-open-scenebreaks", "Scene breaks", "adv-scenebreaks", "action", "right", "Click Scene breaks."],
  ["adv-scenebreaks", "A gallery of dividers", "adv-scenebreaks", "info", "left", "Pick the ornament that sits between scenes."],
  ["adv-open-layout", "The page itself", "adv-layout", "action", "right", "Click Layout."],
  ["adv-layout", "Trim size, margins and bleed", "adv-layout", "info", "left", "Set the trim size, the margins and the bleed your printer asks for."],
  ["adv-open-typography", "Type", "adv-typography", "action", "right", "Click Typography."],
  ["adv-typography", "Fonts and drop caps", "adv-typography", "info", "left", "Fonts, sizes, spacing and drop caps."],
  ["adv-open-chapter", "One chapter, its own look", "export-chapter-first", "action", "right", "Click the first chapter."],
  ["adv-chapter", "Per-chapter headings", "export-chapter-themes", "info", "left", "A chapter can have its own heading and opening."],
  ["adv-add-pages", "Maps, illustrations and parts", "export-add-pages", "info", "right", "Add maps, pictures and part pages between chapters."],
  ["adv-matter", "Front and back matter", "export-pages", "info", "right", "The pages before and after the story."],
  ["adv-nonfiction", "For non-fiction", null, "info", "center", "Non-fiction books also get footnotes, captions and an index here."],
  ["adv-export", "Export, and what each format keeps", "export-footer", "info", "top", "PDF keeps everything; EPUB and Word keep what their readers can show."],
]);

const EXPORT_SUBMISSION = rows([
  ["sub-welcome", "Export for agents & publishers", null, "info", "center", "A manuscript in the format agents and publishers expect."],
  ["sub-title", "Title page & contact details", "export-submission-title", "info", "right", "The title page carries your name, contact details and the word count."],
  ["sub-properties", "Your details", "export-properties", "info", "left", "Fill in how they can reach you."],
  ["sub-format", "The standard format", "export-format-row", "info", "right", "Double-spaced, a plain font, page numbers in the header: all set for you."],
  ["sub-export", "Export", "export-footer", "info", "top", "Export it as a Word file or a PDF."],
]);

const EXPORT_AUDIOBOOK = rows([
  ["ab-welcome", "Make an audiobook", null, "info", "center", "Turn the book into audio files read by voices on this computer."],
  ["ab-style", "Reading style", "audiobook-style", "info", "right", "One narrator, or a cast with a voice for each character."],
  ["ab-narrator", "The narrator", "audiobook-narrator", "info", "right", "Pick the voice that reads the story."],
  ["ab-page", "Your book, as it will be read", "audiobook-page", "info", "left", "The text as it will be read, with who reads each part."],
  ["ab-chapters", "Chapters", "audiobook-chapters", "info", "left", "Choose which chapters to make."],
  ["ab-files", "Files", "audiobook-files", "info", "right", "One file for the whole book, or one for each chapter."],
  ["ab-make", "Make the audiobook", "audiobook-make", "info", "top", "Start making it; you can keep writing meanwhile."],
]);

const COVERS_EBOOK = rows([
  ["eb-welcome", "The eBook cover designer", null, "info", "center", "Design the front cover of the eBook."],
  ["eb-left", "Details, colours and export", "cover-left", "info", "right", "The book's details, the colours and the export."],
  ["eb-toolbar", "Adding things", "cover-toolbar", "info", "bottom", "Add text, pictures and shapes."],
  ["eb-canvas", "The cover", "cover-canvas", "info", "left", "The cover itself: click anything on it to change it."],
  ["eb-right", "Styling the selection", "cover-right", "info", "left", "The look of what you selected."],
  ["eb-export", "Finish the cover", "cover-export", "info", "bottom", "Export the cover for Kindle and other stores."],
  ["eb-paperback", "A paperback cover too", "cover-to-paperback", "info", "bottom", "Carry the design over to a paperback cover."],
]);

const PAPERBACK_REST = rows([
  ["pb-left", "Print settings", "cover-left", "info", "right", "Trim size, page count and paper set the spine's width."],
  ["pb-canvas", "The wrap-around cover", "cover-canvas", "info", "left", "Back, spine and front in one picture, with the guides of the printer."],
  ["pb-toolbar", "Adding things", "cover-toolbar", "info", "bottom", "Add text, pictures and shapes."],
  ["pb-right", "Styling the selection", "cover-right", "info", "left", "The look of what you selected."],
  ["pb-export", "Export the print PDF", "cover-export", "info", "bottom", "Export the PDF your printer asks for."],
]);

const PAPERBACK_WELCOME = rows([
  ["pb-start", "The paperback cover designer", "paperback-welcome", "action", "bottom", "Start from the eBook cover or from scratch: click one of the buttons.", { clickFilter: "button" }],
]);

const PAPERBACK_EDITOR = rows([
  ["pb-welcome", "The paperback cover designer", null, "info", "center", "Design the whole wrap-around cover of the printed book."],
]);

const tab = (detail: string): Partial<TourStep> => ({ beforeShow: { event: "tamsu:pb-tab", detail } });

const CHILDREN = rows([
  ["pb-welcome", "Making a picture book", null, "info", "center", "This example picture book shows how pages, pictures and words work."],
  ["pb-page", "A page, as it will print", "pb-canvas", "info", "right", "The page as it will print, with its bleed and safe area."],
  ["pb-picture", "Pictures", "pb-picture", "info", "left", "Put a picture on the page and place it.", tab("page")],
  ["pb-text", "Words", "pb-text", "info", "left", "The words on the page and their look.", tab("text")],
  ["pb-layouts", "Layouts", "pb-layouts", "info", "left", "Ready layouts of picture and words.", tab("page")],
  ["pb-strip", "Your pages", "pb-filmstrip", "info", "top", "Every page of the book; drag to reorder."],
  ["pb-tools", "Page tools", "pb-toolbar-center", "info", "bottom", "Add, copy and remove pages."],
  ["pb-guide", "The Guide", "editor-toolbar-guide", "info", "bottom", "The guide explains every tool."],
  ["pb-analyze", "Analyze text", "pb-analyze", "action", "bottom", "Click Analyze to look at the words."],
  ["pb-analyze-bar", "The numbers for your book", "pb-analyze-bar", "info", "top", "Word counts and reading level for the whole book."],
  ["pb-sections", "Sections and scenes", "pb-nav-pages", "info", "right", "Group pages into sections and scenes."],
  ["pb-storyboard-nav", "Storyboard", "pb-nav-storyboard", "action", "right", "Click Storyboard."],
  ["pb-storyboard", "The whole book at a glance", "pb-storyboard", "info", "bottom", "Every spread of the book side by side."],
  ["pb-characters", "Characters", "pb-nav-characters", "info", "right", "The characters of the book."],
  ["pb-setup", "Book setup", "pb-nav-setup", "info", "right", "The page size (trim): a preset, or a custom size in inches. Everything on the pages keeps its place when it changes."],
  ["pb-covers", "Your cover", "cover-menu-button", "info", "bottom", "Design the cover."],
  ["pb-export-button", "Exporting", "pb-export-button", "action", "bottom", "Click Export."],
  ["pb-export-kinds", "Choose what to make", "pb-export-kinds", "info", "right", "A print PDF, a read-along ebook or a read-aloud video."],
  ["pb-export-preview", "See it first", "pb-export-preview", "info", "bottom", "A preview of what you chose."],
  ["pb-export-settings", "Settings for what you chose", "pb-export-settings", "info", "left", "The settings of that kind of export."],
  ["pb-done", "That's the tour", null, "info", "center", "That's the picture book. Have fun making your own!", { beforeShow: { escape: true } }],
]);

// The painter's rail names its tools "Paths" (rivers, roads, borders, trails) and "Symbol" (stamps).
const tool = (label: string): Partial<TourStep> => ({ beforeShow: { paintTool: label } });

const PAINTED_MAP = rows([
  ["pm-welcome", "Painting a map", null, "info", "center", "This example map shows how a painted map is made."],
  ["pm-rail", "The tools", "pm-rail", "info", "right", "Every tool of the painter, one button each."],
  ["pm-terrain", "Painting the land", "pm-left", "info", "right", "Paint land and seas, hills and forests.", tool("Terrain")],
  ["pm-canvas", "Brush size and moving around", "pm-canvas", "info", "top", "Scroll to zoom, drag with the space bar held to move, and set the brush size."],
  ["pm-nations", "Nations", "pm-left", "info", "right", "Paint the borders of nations.", tool("Nations")],
  ["pm-river", "Rivers, roads and trails", "pm-left", "info", "right", "Draw rivers, roads and trails.", tool("Paths")],
  ["pm-stamp", "Stamps", "pm-left", "info", "right", "Stamp towns, castles, trees and more.", tool("Symbol")],
  ["pm-label", "Labels", "pm-left", "info", "right", "Name places on the map.", tool("Label")],
  ["pm-city", "City and village maps", "pm-rail", "info", "right", "A town can open a map of its own."],
  ["pm-layers", "Layers", "pm-section-layers", "info", "left", "Show and hide the layers of the map.", tool("Terrain")],
  ["pm-frame", "Title, compass and scale", "pm-section-frame", "info", "left", "Frame the map with a title, a compass and a scale."],
  ["pm-theme", "The look", "pm-theme", "info", "bottom", "Change the look of the whole map."],
  ["pm-export", "Exporting", "pm-export", "info", "bottom", "Export the map as a picture."],
  ["pm-done", "That's the tour", null, "info", "center", "That's the painted map. Have fun with your own!"],
]);

/** The steps of a tour; the paperback cover tour opens differently in its two variants. */
export function stepsOf(tourId: TourId, variant: TourVariant = ""): TourStep[] {
  switch (tourId) {
    case "main":
      return MAIN_TOUR;
    case "export-publish":
      return EXPORT_PUBLISH;
    case "export-advanced":
      return EXPORT_ADVANCED;
    case "export-submission":
      return EXPORT_SUBMISSION;
    case "export-audiobook":
      return EXPORT_AUDIOBOOK;
    case "covers-ebook":
      return COVERS_EBOOK;
    case "covers-paperback":
      return [...(variant === "welcome" ? PAPERBACK_WELCOME : PAPERBACK_EDITOR), ...PAPERBACK_REST];
    case "children":
      return CHILDREN;
    case "painted-map":
      return PAINTED_MAP;
  }
}

export interface ContextTour {
  id: Exclude<TourId, "main">;
  label: string;
  hint: string;
  /** The screen it runs on; once it has shown and is gone, the tour ends. */
  screen: string;
}

export const CONTEXT_TOURS: ContextTour[] = [
  { id: "export-publish", label: "Export: print, eBook & Kindle", hint: "Front and back matter, styles, the live preview, and Word, PDF or EPUB.", screen: '[data-testid="export-window"]' },
  { id: "export-advanced", label: "Export: advanced", hint: "Themes, fonts, page layout, drop caps, parts, footnotes and the live PDF preview.", screen: '[data-testid="export-window"]' },
  { id: "export-submission", label: "Export: agents & publishers", hint: "The standard manuscript format, title page and contact details.", screen: '[data-testid="export-window"]' },
  { id: "export-audiobook", label: "Export: audiobook", hint: "Voices, a cast of characters, chapters and files.", screen: '[data-testid="audiobook-dialog"]' },
  { id: "covers-ebook", label: "Cover designer: eBook", hint: "Images, text and effects, then export for Kindle.", screen: '[data-tour-id="cover-canvas"], [data-tour-id="paperback-welcome"]' },
  { id: "covers-paperback", label: "Cover designer: paperback", hint: "Trim size, page count and spine, the guides, and the print PDF.", screen: '[data-tour-id="cover-canvas"], [data-tour-id="paperback-welcome"]' },
  { id: "children", label: "Picture books", hint: "Pages, pictures and text, sections, the storyboard, and exporting print, ebook and video.", screen: '[data-tour-id="pb-nav-pages"]' },
  { id: "painted-map", label: "Painted maps", hint: "Painting land and seas, rivers and roads, stamps, walls, labels, layers and exporting. Starts when you open a painted map.", screen: '[data-testid="painted-map"]' },
];

export const screenOf = (tourId: TourId): string | null => CONTEXT_TOURS.find((t) => t.id === tourId)?.screen ?? null;
