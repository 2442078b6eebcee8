import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createTestRoot } from "./roots";
import { failReply, installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";
import { placeTooltip, dimmingBars, padded } from "../src/features/tours/placement";
import { MAIN_TOUR, stepsOf, CONTEXT_TOURS } from "../src/features/tours/steps";
import { TourOverlay, TARGET_WAIT_MS, type TourRootActions } from "../src/features/tours/TourOverlay";
import { useTour, type TourId } from "../src/stores/tour";

const W = 1200;
const H = 800;

describe("tooltip placement", () => {
  const box = (left: number, top: number, width = 100, height = 40) => ({ left, top, width, height });
  it.each([
    // [target, placement, expected]
    ["room above", box(500, 400), "top", { left: 390, top: 400 - 16 - 220 }],
    ["no room above: below instead", box(500, 100), "top", { left: 390, top: 156 }],
    ["below", box(500, 100), "bottom", { left: 390, top: 156 }],
    ["below, but no room there: above it", box(500, 700), "bottom", { left: 390, top: 700 - 16 - 220 }],
    ["centred on a target: below", box(500, 100), "center", { left: 390, top: 156 }],
    ["kept off the left edge", box(0, 300, 40), "bottom", { left: 12, top: 356 }],
    ["kept off the right edge", box(1150, 300, 40), "bottom", { left: W - 332, top: 356 }],
    ["right of it", box(100, 300, 200, 100), "right", { left: 316, top: 350 - 110 }],
    ["right of it, but no room there: left of it", box(1000, 300, 150), "right", { left: 1000 - 16 - 320, top: 320 - 110 }],
    ["left of it", box(800, 300, 100, 100), "left", { left: 800 - 16 - 320, top: 240 }],
    ["left of it, but no room there: right of it", box(100, 300), "left", { left: 216, top: 210 }],
    ["no room on either side of a wide row: below it", box(20, 300, 1160), "left", { left: 440, top: 356 }],
    ["no room on any side: its own side", box(0, 0, W, H), "left", { left: 12, top: 290 }],
    ["vertical middle, at least 122", box(100, 0, 100, 20), "right", { left: 216, top: 122 }],
    ["vertical middle, at most the height less 170", box(400, 780, 100, 20), "left", { left: 400 - 16 - 320, top: H - 170 }],
  ] as const)("%s", (_name, target, placement, expected) => {
    expect(placeTooltip(target, placement, W, H)).toEqual(expected);
  });

  it("sits in the middle of the window without a target", () => {
    expect(placeTooltip(null, "bottom", W, H)).toEqual({ left: (W - 320) / 2, top: (H - 220) / 2 });
  });

  it("surrounds the enlarged target with four bars that leave only it uncovered", () => {
    const ring = padded({ left: 100, top: 200, width: 300, height: 50 });
    expect(ring).toEqual({ left: 92, top: 192, width: 316, height: 66 });
    const bars = dimmingBars(ring, W, H);
    expect(bars).toHaveLength(4);
    const covered = (x: number, y: number) => bars.some((b) => x >= b.left && x < b.left + b.width && y >= b.top && y < b.top + b.height);
    expect(covered(200, 220)).toBe(false);
    for (const [x, y] of [[10, 10], [200, 100], [200, 300], [50, 220], [600, 220]]) expect(covered(x, y)).toBe(true);
  });
});

describe("tour steps", () => {
  it("has the main tour's 34 steps with unique ids, and no Back where a step moved to another screen", () => {
    expect(MAIN_TOUR).toHaveLength(34);
    expect(new Set(MAIN_TOUR.map((s) => s.id)).size).toBe(34);
    const noBack = MAIN_TOUR.map((s, i) => (s.hideBack ? i + 1 : 0)).filter(Boolean);
    expect(noBack).toEqual([3, 4, 7, 33]);
  });
  it.each([
    ["export-publish", "", 6],
    ["export-advanced", "", 19],
    ["export-submission", "", 5],
    ["export-audiobook", "", 7],
    ["covers-ebook", "", 7],
    ["covers-paperback", "welcome", 6],
    ["covers-paperback", "editor", 6],
    ["children", "", 21],
    ["painted-map", "", 14],
  ] as const)("%s (%s) has %i steps", (id, variant, n) => {
    const steps = stepsOf(id, variant);
    expect(steps).toHaveLength(n);
    expect(new Set(steps.map((s) => s.id)).size).toBe(n);
  });
  it("opens the paperback tour on its import panel only in the welcome variant", () => {
    expect(stepsOf("covers-paperback", "welcome")[0]).toMatchObject({ id: "pb-start", target: "paperback-welcome", kind: "action" });
    expect(stepsOf("covers-paperback", "editor")[0]).toMatchObject({ id: "pb-welcome", kind: "info" });
    expect(stepsOf("covers-paperback", "editor")[0].target).toBeUndefined();
  });
  it("lists eight context tours for the settings", () => {
    expect(CONTEXT_TOURS.map((t) => t.id)).toEqual(["export-publish", "export-advanced", "export-submission", "export-audiobook", "covers-ebook", "covers-paperback", "children", "painted-map"]);
  });
});

function resetTour() {
  useTour.setState({ active: false, tourId: "main", stepIndex: 0, variant: "", sampleFolderName: null, pendingTour: null, returnFolderName: null, pendingReturn: null });
}

describe("tour store", () => {
  beforeEach(() => {
    localStorage.clear();
    resetTour();
  });
  afterEach(() => removeFakeShell());

  it("starts a context tour once by itself, again only when replayed, never over another", () => {
    const s = () => useTour.getState();
    expect(s().startContext("export-publish")).toBe(true);
    expect(s().startContext("export-advanced")).toBe(false); // one tour at a time
    s().finish();
    expect(localStorage.getItem("tamsu:tutorialSeen:export-publish")).toBe("true");
    expect(s().startContext("export-publish")).toBe(false); // seen
    s().requestReplay("export-publish");
    expect(s().startContext("export-publish")).toBe(true);
    expect(s().pendingTour).toBeNull();
    s().prev();
    expect(s().stepIndex).toBe(0);
  });

  it("comes back to the author's book only after a picture-book or painted-map tour", () => {
    const s = () => useTour.getState();
    for (const [tour, back] of [["children", "Mine.tamsuproj"], ["painted-map", "Mine.tamsuproj"], ["export-publish", null]] as const) {
      resetTour();
      s().requestReplay(tour as TourId);
      s().setReturnFolder("Mine.tamsuproj");
      expect(s().startContext(tour as TourId)).toBe(true);
      s().finish();
      expect(s().pendingReturn).toBe(back);
      expect(s().returnFolderName).toBeNull();
    }
  });

  it("starts the main tour on the sample book, and stays inactive when the sample fails", async () => {
    installFakeShell((r) => (r.cmd === "ensure_sample_project" ? jsonReply("Tutorial.tamsuproj") : failReply("no")));
    await useTour.getState().start();
    expect(useTour.getState()).toMatchObject({ active: true, tourId: "main", stepIndex: 0, sampleFolderName: "Tutorial.tamsuproj" });
    resetTour();
    removeFakeShell();
    installFakeShell(() => failReply("disk full"));
    await useTour.getState().start();
    expect(useTour.getState().active).toBe(false);
  });

  it("counts a seen flag that cannot be read as not seen", () => {
    const get = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("storage is off");
    });
    try {
      expect(useTour.getState().startContext("children")).toBe(true);
    } finally {
      get.mockRestore();
    }
  });
});

describe("tour overlay", () => {
  let host: HTMLDivElement;
  const calls: string[] = [];
  const root: TourRootActions = {
    goHome: () => calls.push("goHome"),
    goToCreate: () => calls.push("goToCreate"),
    openSampleBook: () => calls.push("openSampleBook"),
    goToSettings: () => calls.push("goToSettings"),
  };
  const q = (sel: string) => document.querySelector<HTMLElement>(sel);

  beforeEach(async () => {
    localStorage.clear();
    resetTour();
    calls.length = 0;
    host = document.createElement("div");
    document.body.appendChild(host);
    const r = createTestRoot(host);
    await act(async () => r.render(<TourOverlay root={root} />));
  });
  afterEach(() => {
    host.remove();
    document.querySelectorAll("[data-tour-id]").forEach((n) => n.remove());
    vi.useRealTimers();
  });

  const target = (id: string, inner = "") => {
    const el = document.createElement("div");
    el.setAttribute("data-tour-id", id);
    el.innerHTML = inner;
    document.body.appendChild(el);
    return el;
  };
  const at = async (tourId: TourId, stepIndex: number) => {
    await act(async () => useTour.setState({ active: true, tourId, stepIndex }));
  };

  it("blocks an info step's element, runs its before-show action once, and hides Back where told", async () => {
    target("create-book-type");
    await at("main", 2);
    expect(q('[data-testid="tour-tooltip"]')!.dataset.step).toBe("create-type");
    expect(q('[data-testid="tour-cover"]')).not.toBeNull();
    expect(document.querySelectorAll(".tour-dim")).toHaveLength(4);
    expect(q(".tour-ring")).not.toBeNull();
    expect(q('[data-testid="tour-back"]')).toBeNull();
    expect(q('[data-testid="tour-count"]')!.textContent).toBe("Step 3 of 34");
    await act(async () => useTour.setState({ variant: "" })); // a re-render of the same step
    expect(calls).toEqual(["goToCreate"]);
    await at("main", 4);
    expect(q('[data-testid="tour-back"]')).not.toBeNull();
  });

  it("goes on from an action step only on a click that passes its filter", async () => {
    const tree = target("sidebar-chapters", '<div class="ws-tree-row ws-tree-row--chapter"><b>Chapter 1</b></div><span class="other">Pages</span>');
    await at("main", 22);
    expect(q('[data-testid="tour-cover"]')).toBeNull();
    expect(q('[data-testid="tour-next"]')).toBeNull();
    expect(q(".tour-hint")!.textContent).toBe("Click the highlighted element to continue.");
    await act(async () => tree.querySelector<HTMLElement>(".other")!.click());
    expect(useTour.getState().stepIndex).toBe(22);
    await act(async () => tree.querySelector<HTMLElement>("b")!.click());
    expect(useTour.getState().stepIndex).toBe(23);
  });

  it("a click on an action step's list goes on without opening the list, so the next click reaches Next", async () => {
    const field = target("adv-themes", '<span>Theme</span><select><option>None</option></select>');
    await at("export-advanced", 1);
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    field.querySelector("select")!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    await act(async () => field.querySelector<HTMLElement>("select")!.click());
    expect(useTour.getState().stepIndex).toBe(2);
    // Elsewhere on the page a press is the page's own.
    const other = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    field.querySelector("select")!.dispatchEvent(other);
    expect(other.defaultPrevented).toBe(false);
  });

  it("waits for an element that comes later, and shows centred after 8 seconds without it", async () => {
    vi.useFakeTimers();
    await at("main", 1);
    const tip = () => q('[data-testid="tour-tooltip"]')!;
    expect(tip().dataset.targetState).toBe("waiting");
    await act(async () => void target("home-create-book"));
    expect(tip().dataset.targetState).toBe("found");

    await at("main", 7); // an action step whose element never comes
    await act(async () => void vi.advanceTimersByTime(TARGET_WAIT_MS - 100));
    expect(tip().dataset.fallback).toBe("false");
    await act(async () => void vi.advanceTimersByTime(200));
    expect(tip().dataset.fallback).toBe("true");
    expect(q(".tour-ring")).toBeNull();
    expect(q(".tour-hint")).toBeNull();
    expect(q('[data-testid="tour-back"]')).not.toBeNull();
    expect(q('[data-testid="tour-skip"]')).not.toBeNull();
    // Nothing is there to click: the tour goes on with Next.
    await act(async () => q('[data-testid="tour-next"]')!.click());
    expect(useTour.getState()).toMatchObject({ active: true, stepIndex: 8 });
  });

  it("goes on past an action step of the advanced export whose element never comes", async () => {
    vi.useFakeTimers();
    const steps = stepsOf("export-advanced", "");
    const pick = steps.findIndex((s) => s.kind === "action" && s.id === "adv-pick-ship");
    await at("export-advanced", pick);
    await act(async () => void vi.advanceTimersByTime(TARGET_WAIT_MS + 100));
    await act(async () => q('[data-testid="tour-next"]')!.click());
    expect(useTour.getState().stepIndex).toBe(pick + 1);
  });

  it("ends on Escape and counts as seen, as Skip does, and the screen under it does not get that press", async () => {
    const screen = document.createElement("div");
    screen.setAttribute("data-testid", "export-window");
    document.body.appendChild(screen);
    let screenGot = 0;
    const onScreen = (e: KeyboardEvent) => void (e.key === "Escape" && screenGot++);
    document.addEventListener("keydown", onScreen);
    try {
      target("export-pages");
      await at("export-publish", 1);
      await act(async () => void screen.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
      expect(useTour.getState().active).toBe(false);
      expect(localStorage.getItem("tamsu:tutorialSeen:export-publish")).toBe("true");
      expect(q('[data-testid="tour"]')).toBeNull();
      expect(screenGot).toBe(0);
    } finally {
      document.removeEventListener("keydown", onScreen);
      screen.remove();
    }
  });

  it("keeps going when its own step sends Escape to close a dialog", async () => {
    let closed = 0;
    const onKey = (e: KeyboardEvent) => void (e.key === "Escape" && closed++);
    document.addEventListener("keydown", onKey);
    try {
      const last = stepsOf("children", "").length - 1;
      await at("children", last);
      await act(async () => void (await Promise.resolve()));
      expect(closed).toBe(1);
      expect(useTour.getState()).toMatchObject({ active: true, tourId: "children", stepIndex: last });
    } finally {
      document.removeEventListener("keydown", onKey);
    }
  });

  it("moves its tooltip in the next frame when the element's content changes its size", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "cancelAnimationFrame"] });
    const screen = document.createElement("div");
    screen.setAttribute("data-testid", "painted-map");
    document.body.appendChild(screen);
    const options = target("pm-left");
    let width = 100;
    options.getBoundingClientRect = () => ({ left: 100, top: 300, width, height: 40, right: 100 + width, bottom: 340, x: 100, y: 300, toJSON: () => ({}) }) as DOMRect;
    await at("painted-map", 2); // "Painting the land", to the right of the tool's options
    const left = () => q('[data-testid="tour-tooltip"]')!.style.left;
    expect(left()).toBe("216px");
    // The step's own tool shows wider options; no regular check (every 250 ms) is due yet.
    width = 300;
    await act(async () => void options.appendChild(document.createElement("select")));
    await act(async () => void vi.advanceTimersByTime(20));
    expect(left()).toBe("416px");
  });

  it("finishes on the last step and shows the video channel line there", async () => {
    target("settings-replay-button");
    await at("main", 33);
    expect(q(".tour-more")!.textContent).toContain("For more detailed guides, visit our YouTube channel,");
    await act(async () => q('[data-testid="tour-finish"]')!.click());
    expect(useTour.getState().active).toBe(false);
    expect(localStorage.getItem("tamsu:tutorialSeen")).toBe("true");
  });

  it("ends a context tour once its screen has come and gone", async () => {
    vi.useFakeTimers();
    const screen = document.createElement("div");
    screen.setAttribute("data-testid", "export-window");
    document.body.appendChild(screen);
    await at("export-publish", 1);
    await act(async () => void vi.advanceTimersByTime(600));
    expect(useTour.getState().active).toBe(true);
    screen.remove();
    await act(async () => void vi.advanceTimersByTime(600));
    expect(useTour.getState().active).toBe(false);
    expect(localStorage.getItem("tamsu:tutorialSeen:export-publish")).toBe("true");
  });
});
