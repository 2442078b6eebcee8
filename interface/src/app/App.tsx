import { lazy, Suspense, useEffect } from "react";
import { useNavigation, installNavigationEvents, type Screen } from "../stores/navigation";
import { Notices } from "./Notices";
import { WindowControls } from "./WindowControls";
import { installGlobalKeys } from "./keys";
import { installContextMenu } from "./contextMenu";
import { CommandPalette, useRootActions } from "./CommandPalette";
import { ShortcutSheet } from "./ShortcutSheet";
import { ContextMenu } from "./ContextMenu";
import { WelcomeCard } from "./WelcomeCard";
import { HomeScreen } from "../features/library/HomeScreen";
import { AudiobookProgressWhenBusy } from "../features/audiobook/AudiobookProgressWhenBusy";
import { FieldDictation, fieldMenuItems } from "../features/dictation/FieldDictation";
import { addContextMenuProvider } from "../shared/contextMenuItems";
import { installCloseHandler } from "./closeSequence";
import { installBackupTimers } from "../stores/backups";
import { installInvitationLooks } from "../features/collaboration/invitations";
import { InvitationCards } from "../features/collaboration/InvitationCards";
import { UpdateCard } from "../features/updates/UpdateCard";
import { TourHost } from "../features/tours/TourHost";
import { whenIdle } from "../shared/idle";
import { yieldToPage } from "../shared/yieldToPage";

// Screens other than home load on first use.
const SettingsScreen = lazy(() => import("../features/settings/SettingsScreen"));
const BookDetailsScreen = lazy(() => import("../features/bookDetails/BookDetailsScreen"));
// The workspace brings a megabyte of code (the editor's libraries, the editor, the screen): it is
// fetched and run in parts, each in a task of its own, so the page answers between them.
async function loadWorkspace() {
  await import("@tiptap/pm/model");
  await yieldToPage();
  await import("@tiptap/pm/view");
  await yieldToPage();
  await import("@tiptap/core");
  await yieldToPage();
  await import("../document/schema");
  await yieldToPage();
  await import("../features/editor/ManuscriptEditor");
  await yieldToPage();
  return import("../features/workspace/WorkspaceScreen");
}
const WorkspaceScreen = lazy(loadWorkspace);
// A quiet home screen fetches it ahead, and declares the page's fonts, so opening a book runs
// none of that; a while after the page settles, so the start's own work goes first.
const WARM_AFTER_MS = 2000;
function warmWorkspace() {
  let live = true;
  const t = setTimeout(
    () =>
      void loadWorkspace()
        .then(() => import("../features/editor/ManuscriptEditor"))
        .then((m) => live && m.ensurePageFonts(), () => undefined),
    WARM_AFTER_MS,
  );
  return () => {
    live = false;
    clearTimeout(t);
  };
}
const TodoScreen = lazy(() => import("../features/todos/TodoScreen"));
const NotesScreen = lazy(() => import("../features/notes/NotesScreen"));
const CoverScreen = lazy(() => import("../features/cover/CoverScreen"));
// The paperback of a picture book takes its trim and page count from the picture-book feature.
const printedBook = (folderName: string) => import("../features/pictureBook/export/printedBook").then((m) => m.pictureBookPrint(folderName));

function CurrentScreen({ screen }: { screen: Screen }) {
  switch (screen.name) {
    case "home":
      return <HomeScreen />;
    case "settings":
      return <SettingsScreen section={screen.section} />;
    case "create":
    case "edit":
      return <BookDetailsScreen key={screen.name === "edit" ? screen.folderName : "create"} screen={screen} />;
    case "todos":
      return <TodoScreen />;
    case "notes":
      return <NotesScreen />;
    case "writing":
      return <WorkspaceScreen key={screen.folderName} screen={screen} />;
    case "covers":
      return <CoverScreen key={`${screen.folderName ?? ""}:${screen.kind ?? ""}`} screen={screen} printedBook={printedBook} />;
  }
}

export function App() {
  const screen = useNavigation((s) => s.screen);
  useEffect(() => {
    const stops = [
      installGlobalKeys(),
      installContextMenu(),
      installNavigationEvents(),
      installCloseHandler(),
      installBackupTimers(),
      // Invitations wait for a quiet page: the home screen draws nothing of them until one comes.
      whenIdle(installInvitationLooks),
      whenIdle(warmWorkspace),
      addContextMenuProvider(fieldMenuItems),
    ];
    return () => stops.forEach((s) => s());
  }, []);
  useRootActions();
  return (
    <div className="app" data-screen={screen.name}>
      <WindowControls />
      <WelcomeCard />
      <AudiobookProgressWhenBusy />
      <FieldDictation />
      <Notices />
      <InvitationCards />
      <UpdateCard />
      <ContextMenu />
      <CommandPalette />
      <ShortcutSheet />
      <TourHost />
      <main className="screen">
        <Suspense fallback={<div className="screen-loading" />}>
          <CurrentScreen screen={screen} />
        </Suspense>
      </main>
    </div>
  );
}
