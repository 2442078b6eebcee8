import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  authorId,
  pushRecent,
  readAuthorName,
  readPageView,
  readPageZoom,
  readSpellLocale,
  readTodoCard,
  readToolbarPins,
  writeAuthorName,
  writePageZoom,
} from "../src/stores/prefs";
import { useSettings } from "../src/stores/settings";
import { readStoredTheme, resolveTheme, seasonalTheme } from "../src/shared/theme";

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe("local-storage preferences", () => {
  it.each([
    ["300", 100],
    ["47", 100],
    ["abc", 100],
    ["150", 150],
    ["50", 50],
    ["200", 200],
  ])("page zoom %s reads as %d", (stored, expected) => {
    localStorage.setItem("tamsu:page-zoom", stored);
    expect(readPageZoom()).toBe(expected);
  });

  it("stores the zoom in steps of 5 within 50..200", () => {
    expect(writePageZoom(123)).toBe(125);
    expect(localStorage.getItem("tamsu:page-zoom")).toBe("125");
    // 47 rounds to 45, which is below the range and would read back as 100.
    expect(writePageZoom(47)).toBe(50);
    expect(readPageZoom()).toBe(50);
    expect(writePageZoom(999)).toBe(200);
  });

  it.each([["en_GB", "en_GB"], ["en_US", "en_US"], ["fr_FR", "en_US"], ["", "en_US"]])("spell-check locale %s reads as %s", (v, e) => {
    localStorage.setItem("tamsu:spellcheckLocale", v);
    expect(readSpellLocale()).toBe(e);
  });

  it("stores Me for an empty or blank author name", () => {
    expect(writeAuthorName("   ")).toBe("Me");
    expect(localStorage.getItem("tamsu:author-name")).toBe("Me");
    expect(writeAuthorName("  Ada ")).toBe("Ada");
    expect(readAuthorName()).toBe("Ada");
  });

  it("makes a version-4 author id once and keeps it", () => {
    const id = authorId();
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(localStorage.getItem("tamsu:author-id")).toBe(id);
    expect(authorId()).toBe(id);
  });

  it("counts only true toolbar pins and survives bad JSON", () => {
    localStorage.setItem("tamsu:toolbar-pins", JSON.stringify({ find: true, timer: "yes", notes: 1 }));
    const pins = readToolbarPins();
    expect(pins.find).toBe(true);
    expect(pins.timer).toBe(false);
    expect(pins.notes).toBe(false);
    localStorage.setItem("tamsu:toolbar-pins", "{oops");
    expect(Object.values(readToolbarPins()).every((v) => v === false)).toBe(true);
  });

  it("page view defaults per book type", () => {
    expect(readPageView()).toEqual({ fiction: false, nonfiction: true });
    localStorage.setItem("tamsu:page-view", JSON.stringify({ fiction: true }));
    expect(readPageView()).toEqual({ fiction: true, nonfiction: true });
  });

  it("reads the older to-do card choice only when the new key is absent", () => {
    localStorage.setItem("tamsu:todo-card", "board:b-7");
    expect(readTodoCard()).toEqual({ everything: false, due: false, pinned: false, boards: ["b-7"] });
    localStorage.setItem("tamsu:todo-card", "today");
    expect(readTodoCard().due).toBe(true);
    localStorage.setItem("tamsu:todo-card-v2", JSON.stringify({ pinned: true, boards: ["x", 3] }));
    expect(readTodoCard()).toEqual({ everything: false, due: false, pinned: true, boards: ["x"] });
  });

  it("keeps 16 recent items, newest first, without duplicates", () => {
    let list: string[] = [];
    for (let i = 0; i < 20; i++) list = pushRecent(list, String(i));
    list = pushRecent(list, "10");
    expect(list).toHaveLength(16);
    expect(list[0]).toBe("10");
    expect(list.filter((x) => x === "10")).toHaveLength(1);
  });

  it("falls back to defaults when storage throws", () => {
    const get = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const set = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(readStoredTheme()).toBe("vernaco");
    expect(readPageZoom()).toBe(100);
    expect(() => writePageZoom(120)).not.toThrow();
    expect(() => useSettings.getState().setHomeButtons("icons")).not.toThrow();
    expect(useSettings.getState().homeButtons).toBe("icons");
    get.mockRestore();
    set.mockRestore();
  });
});

describe("themes", () => {
  it.each([
    [0, "winter"], [1, "winter"], [2, "spring"], [4, "spring"], [5, "summer"], [7, "summer"], [8, "autumn"], [10, "autumn"], [11, "winter"],
  ])("month %d is %s", (m, t) => expect(seasonalTheme(m)).toBe(t));

  it("resolves auto, seasonal and unknown names", () => {
    expect(resolveTheme("seasonal", new Date(2026, 2, 10))).toBe("spring");
    expect(resolveTheme("auto", new Date(), () => true)).toBe("light");
    expect(resolveTheme("auto", new Date(), () => false)).toBe("vernaco");
    expect(resolveTheme("purple")).toBe("vernaco");
    localStorage.setItem("tamsu:theme", "purple");
    expect(readStoredTheme()).toBe("vernaco");
  });
});

describe("settings store", () => {
  it("writes each choice under its key and applies theme and motion", () => {
    const s = useSettings.getState();
    s.setTheme("light");
    expect(localStorage.getItem("tamsu:theme")).toBe("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    s.setMotion("reduced");
    expect(localStorage.getItem("tamsu:motion")).toBe("reduced");
    expect(document.documentElement.getAttribute("data-motion")).toBe("reduced");
    s.setMotion("system");
    expect(document.documentElement.hasAttribute("data-motion")).toBe(false);
    s.setStatsDisplay("header");
    expect(localStorage.getItem("tamsu:stats-display")).toBe("header");
    s.setSpellLocale("en_GB");
    expect(localStorage.getItem("tamsu:spellcheckLocale")).toBe("en_GB");
    s.setToolbarPin("readAloud", true);
    expect(JSON.parse(localStorage.getItem("tamsu:toolbar-pins")!).readAloud).toBe(true);
    s.setAuthorName("");
    expect(useSettings.getState().authorName).toBe("Me");
  });

  it("reload reads invalid stored values as defaults", () => {
    localStorage.setItem("tamsu:home-buttons", "huge");
    localStorage.setItem("tamsu:stats-display", "middle");
    localStorage.setItem("tamsu:motion", "fast");
    useSettings.getState().reload();
    const s = useSettings.getState();
    expect([s.homeButtons, s.statsDisplay, s.motion]).toEqual(["mixed", "corner", "system"]);
  });
});
