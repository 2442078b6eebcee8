// What real-window tests and benchmarks reach on `window`. The shell lets a WebDriver session in
// only when started with VERNACO_AUTOMATION=1, and the page then sees `navigator.webdriver`; the
// hooks exist only then. Screens hand in what a hook shows through `register` and never write
// `window` themselves, so an author's window carries none of this.

/** Each hook by the name screens register it under, with the global scripts read it by. */
const GLOBALS = {
  /** The manuscript editor's last save: `{saves, scenes, buildMs, writeMs}`. */
  editorStats: "__vernacoEditorStats",
  /** The cover designer on screen. */
  cover: "__vernacoCover",
  /** The open picture book: its pages, their pixels, and the video and print benchmarks. */
  pictureBook: "__vernacoPictureBook",
  /** The close sequence: a save that never ends, and whether the page handles closing. */
  test: "__vernacoTest",
} as const;

export type HookName = keyof typeof GLOBALS;

/** Every global a hook may be reached by. */
export const HOOK_GLOBALS: readonly string[] = Object.values(GLOBALS);

/** True while a test driver controls the web view. */
export function underAutomation(): boolean {
  return typeof navigator !== "undefined" && navigator.webdriver === true;
}

/**
 * Shows what `read` returns, read at each use, as the hook's global while under automation, and
 * nothing otherwise. The call returned takes it away again unless a later registration replaced it.
 */
export function register(name: HookName, read: () => unknown): () => void {
  if (!underAutomation() || typeof window === "undefined") return () => {};
  const global = GLOBALS[name];
  const get = () => read();
  Object.defineProperty(window, global, { get, configurable: true, enumerable: true });
  return () => {
    if (Object.getOwnPropertyDescriptor(window, global)?.get === get) delete (window as unknown as Record<string, unknown>)[global];
  };
}
