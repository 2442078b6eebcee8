import { describe, expect, it } from "vitest";
import { paint, paintSoon, place } from "../src/features/editor/equations/showQueue";

const pictures = [
  '<svg xmlns="http://www.w3.org/2000/svg" style="width:2em;height:1em;vertical-align:-0.25em" viewBox="0 -500 1000 1000"><g fill="currentColor"><path d="M0 0L10 10Z"></path></g></svg>',
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 5 5"><g data-mml-node="mi"><use data-c="1D465"></use></g></svg>',
  '<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="2"></rect></svg>',
];

function boxes(n: number): HTMLElement[] {
  return Array.from({ length: n }, () => {
    const el = document.createElement("div");
    el.textContent = "\\frac{a}{b}";
    document.body.append(el);
    return el;
  });
}

describe("drawing typeset formulas", () => {
  it("puts each picture of a batch in its element as setting it alone would", () => {
    const alone = boxes(pictures.length);
    pictures.forEach((markup, i) => (alone[i].innerHTML = markup));
    const together = boxes(pictures.length);
    place(pictures.map((markup, i) => ({ el: together[i], markup })));
    together.forEach((el, i) => {
      expect(el.innerHTML).toBe(alone[i].innerHTML);
      expect(el.firstElementChild?.namespaceURI).toBe("http://www.w3.org/2000/svg");
      expect(el.firstElementChild?.ownerDocument).toBe(document);
    });
  });

  it("keeps a picture that does not close from swallowing the next", () => {
    const els = boxes(3);
    place([
      { el: els[0], markup: pictures[0] },
      { el: els[1], markup: '<svg xmlns="http://www.w3.org/2000/svg"><g><path d="M0 0"></path>' },
      { el: els[2], markup: pictures[2] },
    ]);
    expect(els[1].querySelectorAll("svg")).toHaveLength(1);
    expect(els[2].querySelector("rect")?.getAttribute("height")).toBe("2");
    expect(els[0].querySelectorAll("svg")).toHaveLength(1);
  });

  it("keeps each frame's drawing short, however many formulas come back at once", async () => {
    // Each drawing takes at least 2 ms; the frames they are drawn in are told apart by the
    // microtask that runs once a frame's task is over. A frame starts a drawing only within its
    // budget, so a slow machine draws fewer a frame, never more.
    const perFrame: number[] = [];
    let inFrame = false;
    const all = new Promise<void>((resolve) => {
      for (let i = 0; i < 30; i++) {
        paint(() => {
          if (!inFrame) {
            inFrame = true;
            perFrame.push(0);
            queueMicrotask(() => (inFrame = false));
          }
          perFrame[perFrame.length - 1]++;
          const start = performance.now();
          while (performance.now() - start < 2);
          if (i === 29) resolve();
        });
      }
    });
    await all;
    expect(perFrame.reduce((a, b) => a + b)).toBe(30);
    expect(Math.max(...perFrame)).toBeLessThanOrEqual(5);
  });

  it("draws formulas far from the view together, in the order they came back", async () => {
    const drawn: number[] = [];
    const all = new Promise<void>((resolve) => {
      for (let i = 0; i < 5; i++) {
        paintSoon(() => {
          drawn.push(i);
          if (i === 4) resolve();
        });
      }
    });
    // Nothing is drawn in the moment they come back.
    await Promise.resolve();
    expect(drawn).toEqual([]);
    await all;
    expect(drawn).toEqual([0, 1, 2, 3, 4]);
  });
});
