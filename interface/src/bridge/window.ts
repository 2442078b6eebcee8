// The current window's controls and events. Loaded on demand (start-up imports it
// only when running inside the shell).
import { invoke } from "./ipc";
import { listen, type UnlistenFn } from "./event";

/** Events the shell emits for the main window. */
export const WINDOW_EVENTS = {
  resized: "tamsu://resize",
  moved: "tamsu://move",
  focus: "tamsu://focus",
  blur: "tamsu://blur",
  closeRequested: "tamsu://close-requested",
} as const;

export interface PhysicalPosition { x: number; y: number }
export interface PhysicalSize { width: number; height: number }

const LABEL = "main";

function call<T = void>(cmd: string, extra: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:window|${cmd}`, { label: LABEL, ...extra });
}

export const appWindow = {
  label: LABEL,
  minimize: () => call("minimize"),
  toggleMaximize: () => call("toggle_maximize"),
  startDragging: () => call("start_dragging"),
  setFullscreen: (value: boolean) => call("set_fullscreen", { value }),
  isFullscreen: () => call<boolean>("is_fullscreen"),
  isMaximized: () => call<boolean>("is_maximized"),
  isFocused: () => call<boolean>("is_focused"),
  scaleFactor: () => call<number>("scale_factor"),
  outerPosition: () => call<PhysicalPosition>("outer_position"),
  innerSize: () => call<PhysicalSize>("inner_size"),
  hide: () => call("hide"),
  close: () => call("close"),
  destroy: () => call("destroy"),

  onResized: (fn: (size: PhysicalSize) => void): Promise<UnlistenFn> =>
    listen<PhysicalSize>(WINDOW_EVENTS.resized, (e) => fn(e.payload)),
  onMoved: (fn: (pos: PhysicalPosition) => void): Promise<UnlistenFn> =>
    listen<PhysicalPosition>(WINDOW_EVENTS.moved, (e) => fn(e.payload)),
  /** Calls `fn(true)` when the window gains focus and `fn(false)` when it loses it. */
  onFocusChanged: async (fn: (focused: boolean) => void): Promise<UnlistenFn> => {
    const a = await listen(WINDOW_EVENTS.focus, () => fn(true));
    let b: UnlistenFn;
    try {
      b = await listen(WINDOW_EVENTS.blur, () => fn(false));
    } catch (e) {
      await a();
      throw e;
    }
    return async () => {
      await Promise.allSettled([a(), b()]);
    };
  },
  /** The shell never closes the window by itself once a page listens: the page finishes with `destroy`. */
  onCloseRequested: (fn: (payload: unknown) => void): Promise<UnlistenFn> => listen(WINDOW_EVENTS.closeRequested, (e) => fn(e.payload)),
};
