// Saves the main window's last normal bounds, in logical pixels, 500 ms after
// the last resize or move. Failures are ignored.
import { inShell } from "../bridge/ipc";
import { saveWindowState, type WindowState } from "../bridge/commands";

export function installWindowBounds(): void {
  if (!inShell()) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastNormal: Omit<WindowState, "maximized"> | null = null;
  void (async () => {
    try {
      const { appWindow: w } = await import("../bridge/window");
      const save = async () => {
        try {
          if (await w.isFullscreen()) return;
          const maximized = await w.isMaximized();
          if (!maximized) {
            const [scale, pos, size] = await Promise.all([w.scaleFactor(), w.outerPosition(), w.innerSize()]);
            const s = scale > 0 ? scale : 1;
            lastNormal = { x: pos.x / s, y: pos.y / s, width: size.width / s, height: size.height / s };
          }
          if (lastNormal) await saveWindowState({ ...lastNormal, maximized });
        } catch {
          // background work
        }
      };
      const later = () => {
        clearTimeout(timer);
        timer = setTimeout(() => void save(), 500);
      };
      later();
      await w.onResized(later);
      await w.onMoved(later);
    } catch {
      // background work
    }
  })();
}
