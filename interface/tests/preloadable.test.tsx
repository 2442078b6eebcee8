// A screen whose code was fetched ahead draws on its first render, without the loading fallback.
import { afterEach, describe, expect, it } from "vitest";
import { act, Suspense } from "react";
import { createRoot, type Root } from "react-dom/client";
import { preloadable } from "../src/shared/preloadable";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

function screen() {
  let loads = 0;
  const page = preloadable(async () => {
    loads += 1;
    return { default: () => <p id="page">Page</p> };
  });
  return { page, loads: () => loads };
}

function show(Page: React.ComponentType) {
  const host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  // One synchronous render and commit, with no promise allowed to settle in between.
  act(() => {
    root!.render(
      <Suspense fallback={<p id="fallback">Loading…</p>}>
        <Page />
      </Suspense>,
    );
  });
  return host;
}

describe("screens fetched ahead", () => {
  it("draws a fetched screen on its first render and fetches its code once", async () => {
    const { page, loads } = screen();
    page.preload();
    page.preload();
    await act(async () => undefined);
    const host = show(page.Component);
    expect(host.querySelector("#page")?.textContent).toBe("Page");
    expect(host.querySelector("#fallback")).toBeNull();
    expect(loads()).toBe(1);
  });

  it("shows the fallback and then the screen when it was not fetched ahead", async () => {
    const { page, loads } = screen();
    const host = show(page.Component);
    expect(host.querySelector("#fallback")).not.toBeNull();
    await act(async () => undefined);
    expect(host.querySelector("#page")?.textContent).toBe("Page");
    expect(loads()).toBe(1);
  });

  it("tries again after a failed fetch", async () => {
    let fail = true;
    const page = preloadable(async () => {
      if (fail) throw new Error("offline");
      return { default: () => <p id="page">Page</p> };
    });
    page.preload();
    await act(async () => undefined);
    fail = false;
    page.preload();
    await act(async () => undefined);
    expect(show(page.Component).querySelector("#page")).not.toBeNull();
  });
});
