import { createRoot } from "react-dom/client";
import "./app/styles.css";
import { applyMotion, applyTheme, readStoredMotion, readStoredTheme, watchTheme } from "./shared/theme";
import { installChrome } from "./app/chrome";
import { installWindowBounds } from "./app/windowBounds";
import { afterFirstPaint, whenIdle } from "./shared/idle";
import { App } from "./app/App";

// 1. Stored theme and motion preference.
try {
  applyTheme(readStoredTheme());
  applyMotion(readStoredMotion());
} catch {
  // fall back to the style sheet's defaults
}
// 2. Keep "auto" and "seasonal" current.
watchTheme();
// 3. Window chrome inside the shell.
installChrome();
// 4. Exit animations of panels: a panel marked data-exit keeps showing while it fades.
document.documentElement.classList.add("has-exit-animations");
// 5. A file dropped outside a drop zone must never be opened by the web view.
window.addEventListener("dragover", (e) => e.preventDefault());
window.addEventListener("drop", (e) => e.preventDefault());
// 6.–8. once the splash has had its first frame: the page paints nothing while a task runs, and the
// application's first render is the longest task of the start.
afterFirstPaint(() => {
  // 6. Mount the application.
  const root = document.getElementById("root");
  if (root) createRoot(root).render(<App />);
  // 7. Fade the splash out.
  setTimeout(() => {
    const splash = document.getElementById("splash");
    if (!splash) return;
    splash.classList.add("splash--out");
    setTimeout(() => splash.remove(), 600);
  }, 900);
  // 8. Remember the window's bounds, once the page is idle: the first save only repeats what the
  // window was opened with, and its calls would compete with the home screen's.
  whenIdle(installWindowBounds);
});
