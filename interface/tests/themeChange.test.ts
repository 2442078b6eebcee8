// What is painted from the page's colours on a bitmap (the canvas's minimap) hears of a new theme:
// once when it is set, and again when its fade is over; never after it stops listening.
import { afterEach, describe, expect, it } from "vitest";
import { applyResolvedTheme, onThemeChange } from "../src/shared/theme";

const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));
const root = document.documentElement;

describe("onThemeChange", () => {
  afterEach(() => {
    root.removeAttribute("data-theme");
    root.classList.remove("theme-fade");
  });

  it("calls once a frame for a new theme, again as its fade ends, and not once stopped", async () => {
    let calls = 0;
    const off = onThemeChange(() => calls++);
    applyResolvedTheme("light", true);
    await frame();
    await frame();
    // The theme and the fade's class came in the same turn: one call.
    expect(calls).toBe(1);
    root.classList.remove("theme-fade");
    await frame();
    await frame();
    expect(calls).toBe(2);
    off();
    root.setAttribute("data-theme", "vernaco");
    await frame();
    await frame();
    expect(calls).toBe(2);
  });
});
