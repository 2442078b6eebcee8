// The one owner of modal windows. The newest open one takes the focus, keeps Tab and Shift + Tab
// among its own buttons and fields, and closes on Escape; everything behind it is `inert`, so no
// key or click reaches the page under it; when it closes, the focus goes back where it was.
// Side panels only answer Escape (`useDialogKeys`).
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createRoot } from "react-dom/client";

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [contenteditable="true"], [tabindex]:not([tabindex="-1"])';

/** Layers drawn above every window (tours, notices, the context menu, the window's own buttons). */
export const OVER_MODALS = "data-over-modals";
const OVER = `[${OVER_MODALS}]`;
/** Hosts of the windows `mountDialog` opens, straight under the body. */
const HOST = "data-dialog-host";

function focusables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[inert]"));
}

function typing(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  return el.isContentEditable || el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && el.type !== "button" && el.type !== "checkbox");
}

/** Where the focus was when a window opened, and the window it was in (whose own origin stands in when that element is gone). */
type Origin = { el: Element | null; via: Entry | null };
type Entry = { box: RefObject<HTMLElement | null>; close: () => void; origin: Origin };
const stack: Entry[] = [];
const byBox = new WeakMap<Element, Entry>();
/** The elements this layer made inert (never one something else made so). */
const madeInert = new Set<Element>();
let watcher: MutationObserver | null = null;

const topEntry = (): Entry | null => {
  for (let i = stack.length - 1; i >= 0; i--) if (stack[i].box.current?.isConnected) return stack[i];
  return null;
};

/** The newest open modal window's box, if any. */
export function topModal(): HTMLElement | null {
  return topEntry()?.box.current ?? null;
}

/** Whether a modal window is open. */
export function modalOpen(): boolean {
  return topModal() !== null;
}

const over = (t: EventTarget | null) => t instanceof Element && !!t.closest(OVER);

/** Marks everything but the top window (and the layers above all windows) inert. */
function applyInert(): void {
  const top = topModal();
  const want = new Set<Element>();
  const ancestors = new Set<Element>();
  if (top) {
    const live = [top, ...document.querySelectorAll(OVER)];
    for (const el of live) for (let p = el.parentElement; p && p !== document.documentElement; p = p.parentElement) ancestors.add(p);
    for (const a of ancestors) {
      for (const c of a.children) {
        if (ancestors.has(c) || live.includes(c)) continue;
        // Under the body only the page and the windows opened there: what a library hangs on the
        // body (a math field's keyboard, a tooltip) is left as it is.
        if (a === document.body && !(c.id === "root" || c.hasAttribute(HOST))) continue;
        want.add(c);
      }
    }
  }
  for (const el of [...madeInert]) {
    if (want.has(el)) continue;
    el.removeAttribute("inert");
    madeInert.delete(el);
  }
  for (const el of want) {
    if (madeInert.has(el) || el.hasAttribute("inert")) continue;
    el.setAttribute("inert", "");
    madeInert.add(el);
  }
  // Whatever is drawn later beside the window's way up (a screen drawn in steps) is inert too.
  watcher?.disconnect();
  if (!top) return;
  watcher ??= new MutationObserver(() => applyInert());
  for (const a of ancestors) watcher.observe(a, { childList: true });
}

function focusInto(box: HTMLElement): void {
  if (box.contains(document.activeElement)) return;
  const first = box.querySelector<HTMLElement>("[data-autofocus]") ?? focusables(box)[0];
  if (first) return first.focus({ preventScroll: true });
  if (!box.hasAttribute("tabindex")) box.setAttribute("tabindex", "-1");
  box.focus({ preventScroll: true });
}

function closeTop(e: KeyboardEvent): void {
  const top = topEntry();
  if (!top) return;
  e.preventDefault();
  e.stopPropagation();
  top.close();
}

// While a window is open: a key pressed anywhere but in it (the focus lost to the page's body)
// goes no further than here, Escape closing the window and Tab going into it.
function onCapture(e: KeyboardEvent): void {
  const box = topModal();
  if (!box || box.contains(e.target as Node) || over(e.target)) {
    if (box && e.key === "Tab") trapTab(e, box);
    return;
  }
  if (e.key === "Escape") return closeTop(e);
  e.stopPropagation();
  if (e.key === "Tab") {
    e.preventDefault();
    focusInto(box);
  }
}

function trapTab(e: KeyboardEvent, box: HTMLElement): void {
  const list = focusables(box);
  if (!list.length) return;
  const first = list[0];
  const last = list[list.length - 1];
  const inside = box.contains(document.activeElement);
  if (e.shiftKey && (!inside || document.activeElement === first)) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (!inside || document.activeElement === last)) {
    e.preventDefault();
    first.focus();
  }
}

// Keys pressed in the window reach its own handlers first (a list or a field that uses Escape
// marks the press as used); then Escape closes it, and no key goes on to the screens behind.
function onBubble(e: KeyboardEvent): void {
  if (!topModal()) return;
  if (over(e.target)) return;
  if (e.key === "Escape" && !e.defaultPrevented) return closeTop(e);
  e.stopPropagation();
}

function originOf(el: Element | null): Origin {
  if (!el || el === document.body) return { el: null, via: null };
  let via: Entry | null = null;
  for (let p: Element | null = el; p && !via; p = p.parentElement) via = byBox.get(p) ?? null;
  return { el, via };
}

function push(entry: Entry): void {
  if (!stack.length) {
    window.addEventListener("keydown", onCapture, true);
    document.addEventListener("keydown", onBubble);
  }
  stack.push(entry);
  const box = entry.box.current;
  if (box) byBox.set(box, entry);
  applyInert();
  if (box) focusInto(box);
}

function pop(entry: Entry): void {
  const i = stack.indexOf(entry);
  if (i < 0) return;
  const wasTop = topEntry() === entry;
  stack.splice(i, 1);
  applyInert();
  if (!stack.length) {
    window.removeEventListener("keydown", onCapture, true);
    document.removeEventListener("keydown", onBubble);
  }
  if (!wasTop) return;
  const next = topModal();
  // Back where the focus came from; when that is gone (a window that closed as this one opened,
  // such as the command palette), to where that window's focus came from.
  for (let o: Origin | null = entry.origin; o; o = o.via?.origin ?? null) {
    const back = o.el;
    if (back instanceof HTMLElement && back.isConnected && !back.closest("[inert]") && (!next || next.contains(back))) return back.focus({ preventScroll: true });
  }
  if (next) focusInto(next);
}

/**
 * Makes the box a modal window while it is mounted: it takes the focus (its `data-autofocus`
 * element, else its first control), holds Tab, closes on Escape, and the page behind is inert.
 * `close` may refuse (work running): it is asked, never forced.
 */
export function useModal(box: RefObject<HTMLElement | null>, close: () => void): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  // Where the focus was before the window was drawn (a field of its own may take it as it mounts).
  const [origin] = useState(() => originOf(document.activeElement));
  // Before the first paint, so no key typed meanwhile reaches the page.
  useLayoutEffect(() => {
    const entry: Entry = { box, close: () => closeRef.current(), origin };
    push(entry);
    return () => pop(entry);
  }, [box, origin]);
}

/** Escape closes the panel (a side panel leaves Escape to the text being typed in outside it). */
export function useDialogKeys(box: RefObject<HTMLElement | null>, close: () => void): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const b = box.current;
      if (!b || e.key !== "Escape") return;
      if (typing(e.target) && !b.contains(e.target as Node)) return;
      e.preventDefault();
      e.stopPropagation();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [box]);
}

/**
 * Opens a window outside the screen's own tree (the editors a click in the text opens): `render`
 * is given the function that closes it, which the returned function calls too.
 */
export function mountDialog(render: (close: () => void) => ReactNode): () => void {
  const host = document.createElement("div");
  host.setAttribute(HOST, "");
  document.body.appendChild(host);
  const root = createRoot(host);
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    root.unmount();
    host.remove();
  };
  root.render(render(close));
  return close;
}

/**
 * The dimmed layer a modal window sits on: a window of its own, closed by Escape and, with
 * `closeOnBackdrop`, by a press beside the card; `keys` names the actions whose keys it answers
 * itself (the key that opened it closes it).
 */
export function ModalOverlay({ onClose, children, closeOnBackdrop = false, top = false, testid, keys }: { onClose: () => void; children: ReactNode; closeOnBackdrop?: boolean; top?: boolean; testid?: string; keys?: string }) {
  const box = useRef<HTMLDivElement>(null);
  useModal(box, onClose);
  return (
    <div ref={box} className={"overlay" + (top ? "" : " overlay--soft")} data-testid={testid} data-modal-keys={keys} onMouseDown={closeOnBackdrop ? (e) => e.target === e.currentTarget && onClose() : undefined}>
      {children}
    </div>
  );
}
