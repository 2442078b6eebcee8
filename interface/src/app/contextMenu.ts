// The web view's own context menu is always suppressed; screens that offer a menu
// of their own handle "contextmenu" themselves.
export function installContextMenu(): () => void {
  const onMenu = (e: MouseEvent) => e.preventDefault();
  window.addEventListener("contextmenu", onMenu);
  return () => window.removeEventListener("contextmenu", onMenu);
}
