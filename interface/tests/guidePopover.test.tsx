// The "?" guide of both toolbars is one pop-over: the picture-book editor's opens with its own
// lines under the same heading and closes on a click outside, as the manuscript's does.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { createTestRoot } from "./roots";
import { PictureBookGuide } from "../src/features/pictureBook/editor/PictureBookGuide";

describe("picture-book guide", () => {
  let host: HTMLDivElement | null = null;
  afterEach(() => host?.remove());

  it("opens the guide and quick settings from the ? button and closes on a click outside", async () => {
    host = document.createElement("div");
    document.body.appendChild(host);
    const root = createTestRoot(host);
    await act(async () => root.render(<PictureBookGuide />));
    const button = host.querySelector<HTMLButtonElement>("[data-testid=toolbar-guide]")!;
    expect([button.dataset.tourId, button.getAttribute("aria-expanded")]).toEqual(["editor-toolbar-guide", "false"]);
    await act(async () => button.click());
    const pop = host.querySelector("[data-testid=toolbar-guide-pop]")!;
    expect(pop.querySelector("h3")!.textContent).toBe("Guide & quick settings");
    expect([...pop.querySelectorAll("h4")].map((h) => h.textContent)).toEqual(["Getting around", "Quick settings"]);
    expect(pop.textContent).toContain("The Tools menu holds the reading voice");
    expect(button.getAttribute("aria-expanded")).toBe("true");
    await act(async () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(host.querySelector("[data-testid=toolbar-guide-pop]")).toBeNull();
  });
});
