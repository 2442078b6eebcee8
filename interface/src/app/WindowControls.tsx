import { useChrome } from "../stores/chrome";
import { closeWindow, minimizeWindow, toggleMaximizeWindow } from "./chrome";
import { Icon } from "../shared/icons";

/** Our own minimise, maximise and close buttons (every platform but the Mac). */
export function WindowControls() {
  const { inShell, platform, focused, maximized, fullscreen } = useChrome();
  if (!inShell || platform === "mac" || fullscreen) return null;
  return (
    <div className={`window-controls${focused ? "" : " window-controls--blurred"}`} data-testid="window-controls" data-over-modals>
      <button type="button" aria-label="Minimise" title="Minimise" onClick={() => void minimizeWindow()}>
        <Icon name="minimize" />
      </button>
      <button type="button" aria-label={maximized ? "Restore" : "Maximise"} title={maximized ? "Restore" : "Maximise"} onClick={() => void toggleMaximizeWindow()}>
        <Icon name={maximized ? "restore" : "maximize"} />
      </button>
      <button type="button" className="window-close" aria-label="Close" title="Close" onClick={() => void closeWindow()}>
        <Icon name="close" />
      </button>
    </div>
  );
}
