// The modal layer: a window takes the focus, the page behind is inert and hears no key, Escape
// closes the newest window only, and the focus goes back where it was.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, useRef, useState, type ReactNode } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import { settle, until } from "./wait";
import { ModalOverlay, modalOpen, mountDialog, topModal, useModal } from "../src/shared/modal";
import { actionForKey, bindActions } from "../src/stores/actions";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Win({ name, onClose, children, refuse }: { name: string; onClose: () => void; children?: ReactNode; refuse?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  useModal(box, () => !refuse && onClose());
  return (
    <div className="overlay">
      <div ref={box} role="dialog" aria-modal="true" data-testid={name}>
        <button type="button" data-testid={`${name}-first`}>First</button>
        <input data-testid={`${name}-field`} />
        {children}
      </div>
    </div>
  );
}

let open: (w: string[]) => void = () => undefined;
function Page({ later }: { later?: boolean }) {
  const [wins, setWins] = useState<string[]>([]);
  open = setWins;
  const close = (n: string) => setWins((w) => w.filter((x) => x !== n));
  return (
    <div className="app">
      <div data-over-modals data-testid="notices">
        <button type="button" data-testid="notice-action">Undo</button>
      </div>
      <main>
        <textarea data-testid="text" defaultValue="Begin." />
        <button type="button" data-testid="behind">Behind</button>
        {wins.includes("export") ? (
          <Win name="export" onClose={() => close("export")}>
            <button type="button" data-testid="open-inner" onClick={() => setWins((w) => [...w, "inner"])}>More</button>
            {wins.includes("inner") ? <Win name="inner" onClose={() => close("inner")} /> : null}
          </Win>
        ) : null}
        {wins.includes("busy") ? <Win name="busy" refuse onClose={() => close("busy")} /> : null}
        {later && wins.length ? <aside data-testid="drawn-later">Later</aside> : null}
      </main>
      {wins.includes("palette") ? (
        <ModalOverlay top closeOnBackdrop keys="app:palette" onClose={() => close("palette")}>
          <input data-testid="palette-input" />
          <button type="button" data-testid="palette-run" onClick={() => setWins(["export"])}>Export</button>
        </ModalOverlay>
      ) : null}
    </div>
  );
}

const q = (id: string) => document.querySelector<HTMLElement>(`[data-testid=${id}]`);
const key = (at: EventTarget, k: string, init: KeyboardEventInit = {}) => {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  act(() => void at.dispatchEvent(e));
  return e;
};

let root: Root;
let host: HTMLElement;
let heard: string[];
const listen = (e: KeyboardEvent) => heard.push(e.key);

beforeEach(() => {
  host = document.createElement("div");
  host.id = "root";
  document.body.appendChild(host);
  heard = [];
  // A screen's own keys, as the screens behind a window listen for them.
  window.addEventListener("keydown", listen);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  window.removeEventListener("keydown", listen);
});

async function mount(later = false) {
  root = createTestRoot(host);
  await act(async () => root.render(<Page later={later} />));
  q("text")!.focus();
}

describe("a modal window", () => {
  it("takes the focus, makes the page behind inert but not the layers above, and gives everything back when it closes", async () => {
    await mount();
    expect(modalOpen()).toBe(false);
    await act(async () => open(["export"]));
    expect(document.activeElement).toBe(q("export-first"));
    expect(topModal()).toBe(q("export"));
    expect(q("text")!.closest("[inert]")).not.toBeNull();
    expect(q("behind")!.closest("[inert]")).not.toBeNull();
    expect(q("export")!.closest("[inert]")).toBeNull();
    expect(q("notice-action")!.closest("[inert]")).toBeNull();

    key(document.activeElement!, "Escape");
    await settle();
    expect(q("export")).toBeNull();
    expect(document.querySelectorAll("[inert]").length).toBe(0);
    expect(document.activeElement).toBe(q("text"));
    expect(modalOpen()).toBe(false);
  });

  it("keeps every key typed in it from the screens behind, and Tab inside it", async () => {
    await mount();
    await act(async () => open(["export"]));
    const field = q("export-field")!;
    field.focus();
    for (const k of ["a", "Backspace", "Delete", "v"]) key(field, k, k === "v" ? { ctrlKey: true } : {});
    expect(heard).toEqual([]);
    // Tab from the last control goes round to the first.
    q("open-inner")!.focus();
    const tab = key(q("open-inner")!, "Tab");
    expect(tab.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(q("export-first"));
    // With no window open the screens hear their keys again.
    key(field, "Escape");
    await settle();
    key(q("text")!, "a");
    expect(heard).toEqual(["a"]);
  });

  it("answers a key pressed while the focus is lost to the page: Escape closes it, nothing else goes on", async () => {
    await mount();
    await act(async () => open(["export"]));
    (document.activeElement as HTMLElement).blur();
    key(document.body, "x");
    key(document.body, "Delete");
    expect(heard).toEqual([]);
    expect(q("export")).not.toBeNull();
    key(document.body, "Tab");
    expect(q("export")!.contains(document.activeElement)).toBe(true);
    key(document.body, "Escape");
    await settle();
    expect(q("export")).toBeNull();
  });

  it("leaves Escape to a control inside that uses it, and stays open while its close refuses", async () => {
    await mount();
    await act(async () => open(["busy"]));
    key(q("busy-field")!, "Escape");
    await settle();
    expect(q("busy")).not.toBeNull();
    await act(async () => open([]));

    await act(async () => open(["export"]));
    const field = q("export-field")!;
    field.addEventListener("keydown", (e) => e.key === "Escape" && e.preventDefault(), { once: true });
    key(field, "Escape");
    await settle();
    expect(q("export")).not.toBeNull();
  });

  it("stacks: Escape closes the newest only, and each gives the focus back to what opened it", async () => {
    await mount();
    await act(async () => open(["export"]));
    q("open-inner")!.focus();
    await act(async () => q("open-inner")!.click());
    expect(document.activeElement).toBe(q("inner-first"));
    // The window under the newest one is inert but for the way up to the newest.
    expect(q("export-first")!.closest("[inert]")).not.toBeNull();
    expect(q("inner")!.closest("[inert]")).toBeNull();

    key(document.activeElement!, "Escape");
    await settle();
    expect(q("inner")).toBeNull();
    expect(q("export")).not.toBeNull();
    expect(document.activeElement).toBe(q("open-inner"));
    expect(q("export-first")!.closest("[inert]")).toBeNull();
    expect(q("text")!.closest("[inert]")).not.toBeNull();

    key(document.activeElement!, "Escape");
    await settle();
    expect(q("export")).toBeNull();
    expect(document.activeElement).toBe(q("text"));
  });

  it("opened from a window that closes as it opens (the palette), gives the focus back to where that one came from", async () => {
    await mount();
    await act(async () => open(["palette"]));
    expect(document.activeElement).toBe(q("palette-input"));
    await act(async () => q("palette-run")!.click());
    expect(q("palette-input")).toBeNull();
    expect(q("export")!.contains(document.activeElement)).toBe(true);
    key(document.activeElement!, "Escape");
    await settle();
    expect(document.activeElement).toBe(q("text"));
  });

  it("makes what the screen draws later beside it inert too", async () => {
    await mount(true);
    await act(async () => open(["export"]));
    await until(() => !!q("drawn-later"), "the part drawn later");
    await until(() => q("drawn-later")!.closest("[inert]") !== null, "the part drawn later made inert");
    expect(q("export")!.closest("[inert]")).toBeNull();
  });
});

describe("mountDialog", () => {
  it("opens a window under the body that holds the page inert, and removes it on close", async () => {
    await mount();
    let close: () => void = () => undefined;
    act(() => {
      close = mountDialog((done) => <Win name="picked" onClose={done} />);
    });
    await until(() => !!q("picked"), "the window drawn");
    expect(q("picked")!.closest("[data-dialog-host]")?.parentElement).toBe(document.body);
    expect(q("text")!.closest("[inert]")).not.toBeNull();
    expect(q("notice-action")!.closest("[inert]")).toBeNull();
    expect(document.activeElement).toBe(q("picked-first"));
    key(document.activeElement!, "Escape");
    await until(() => !q("picked"), "the window gone");
    expect(document.querySelector("[data-dialog-host]")).toBeNull();
    expect(document.querySelectorAll("[inert]").length).toBe(0);
    expect(document.activeElement).toBe(q("text"));
    // Closing again does nothing.
    act(() => close());
  });
});

describe("keys of the whole program", () => {
  it("act behind no window but saving and full screen; the palette's own key closes it", async () => {
    const unbind = bindActions({ "app:save": () => undefined, "app:palette": () => undefined, "export:publish": () => undefined });
    try {
      await mount();
      const press = (k: string) => new KeyboardEvent("keydown", { key: k, ctrlKey: true });
      const ids = ["app:save", "app:palette", "export:publish"] as const;
      expect([actionForKey(press("s"), ids), actionForKey(press("k"), ids), actionForKey(press("p"), ids)]).toEqual(["app:save", "app:palette", "export:publish"]);
      await act(async () => open(["export"]));
      expect([actionForKey(press("s"), ids), actionForKey(press("k"), ids), actionForKey(press("p"), ids)]).toEqual(["app:save", null, null]);
      await act(async () => open(["palette"]));
      expect([actionForKey(press("k"), ids), actionForKey(press("p"), ids)]).toEqual(["app:palette", null]);
    } finally {
      unbind();
    }
  });
});
