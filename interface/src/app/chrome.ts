// Window chrome inside the shell: platform, dragging, full screen, focus, maximise.
import { inShell } from "../bridge/ipc";
import { useChrome, type Platform } from "../stores/chrome";

export function platformFromUserAgent(ua: string): Platform {
  if (/Macintosh|Mac OS X/.test(ua)) return "mac";
  if (/Windows/.test(ua)) return "windows";
  return "linux";
}

async function win() {
  return (await import("../bridge/window")).appWindow;
}

/** Window operations report failures only to the console. */
export async function windowOp(name: string, op: (w: Awaited<ReturnType<typeof win>>) => Promise<unknown>): Promise<void> {
  try {
    await op(await win());
  } catch (e) {
    console.warn(`window ${name} failed:`, e);
  }
}

export const minimizeWindow = () => windowOp("minimize", (w) => w.minimize());
export const toggleMaximizeWindow = () =>
  windowOp("toggle maximize", async (w) => {
    await w.toggleMaximize();
    useChrome.getState().set({ maximized: await w.isMaximized() });
  });
export const closeWindow = () => windowOp("close", (w) => w.close());

export async function toggleFullscreen(): Promise<void> {
  if (!inShell()) {
    try {
      if (document.fullscreenElement) await document.exitFullscreen();
      else await document.documentElement.requestFullscreen();
    } catch {
      // not allowed here
    }
    return;
  }
  await windowOp("full screen", async (w) => {
    const next = !(await w.isFullscreen());
    await w.setFullscreen(next);
    setFullscreenState(next);
  });
}

function setFullscreenState(on: boolean) {
  if (useChrome.getState().fullscreen === on) return;
  useChrome.getState().set({ fullscreen: on });
  if (on) document.documentElement.setAttribute("data-fullscreen", "true");
  else document.documentElement.removeAttribute("data-fullscreen");
}

const INTERACTIVE = "a[href],button,input,select,textarea,label,summary,[contenteditable=''],[contenteditable='true'],[tabindex],[role=button],[role=link],[role=menuitem],[role=tab],[role=checkbox],[role=radio],[role=switch],[role=slider],[role=textbox],[role=option],[role=combobox]";

/** Whether a press on `target` inside a drag area should drag the window. */
export function startsWindowDrag(target: Element | null): boolean {
  let el: Element | null = target;
  while (el) {
    if (el.matches(INTERACTIVE)) return false;
    if (el instanceof HTMLElement && el.isContentEditable) return false;
    if (el.hasAttribute("data-window-drag")) return true;
    const pos = el instanceof HTMLElement ? getComputedStyle(el).position : "";
    if (pos === "absolute" || pos === "fixed") return false;
    el = el.parentElement;
  }
  return false;
}

function installDragging(platform: Platform): () => void {
  let downAt: { x: number; y: number } | null = null;
  let moved = false;
  const onDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const t = e.target instanceof Element ? e.target : null;
    const backdrop = t?.closest("[data-template-backdrop]") && e.clientY <= 56;
    if (!backdrop && !startsWindowDrag(t)) return;
    if (document.activeElement instanceof HTMLElement && document.activeElement !== document.body) document.activeElement.blur();
    e.preventDefault();
    if (e.detail === 2) {
      if (platform !== "mac" || !moved) void toggleMaximizeWindow();
      return;
    }
    downAt = { x: e.screenX, y: e.screenY };
    moved = false;
    void windowOp("drag", (w) => w.startDragging());
  };
  const onMove = (e: MouseEvent) => {
    if (downAt && (Math.abs(e.screenX - downAt.x) > 2 || Math.abs(e.screenY - downAt.y) > 2)) moved = true;
  };
  const onUp = () => {
    downAt = null;
  };
  window.addEventListener("mousedown", onDown);
  window.addEventListener("mousemove", onMove);
  window.addEventListener("mouseup", onUp);
  return () => {
    window.removeEventListener("mousedown", onDown);
    window.removeEventListener("mousemove", onMove);
    window.removeEventListener("mouseup", onUp);
  };
}

/** Start-up step 3; does nothing in a plain browser. */
export function installChrome(): void {
  if (!inShell()) return;
  const platform = platformFromUserAgent(navigator.userAgent);
  document.documentElement.setAttribute("data-chrome", platform);
  useChrome.getState().set({ inShell: true, platform });
  installDragging(platform);
  void (async () => {
    try {
      const w = await win();
      const refresh = async () => {
        try {
          setFullscreenState(await w.isFullscreen());
          useChrome.getState().set({ maximized: await w.isMaximized() });
        } catch {
          // background: ignored
        }
      };
      await refresh();
      await w.onResized(() => void refresh());
      await w.onFocusChanged((focused) => useChrome.getState().set({ focused }));
    } catch (e) {
      console.warn("window chrome:", e);
    }
  })();
}
