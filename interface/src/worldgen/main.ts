// The world-map page. In a frame it asks its parent for the saved map ("tamsu:ready"), hands every
// save to the parent ("tamsu:save"), and answers requests for pictures; on its own it makes a
// world from the address's seed (or a random one). Messages are taken only from the parent window
// and the page's own origin, and posted to that origin only.
import { generateWorld, moveTown, paintHeight, renameTown, type World } from "./generate";
import { readWorld, worldText } from "./format";
import { drawWorld } from "./render";

const LOAD_WAIT_MS = 60_000;
const AUTOSAVE_EVERY_MS = 30_000;
const AUTOSAVE_AFTER_MS = 60_000;

const canvas = document.getElementById("map") as HTMLCanvasElement;
const msg = document.getElementById("msg")!;
const tool = document.getElementById("tool") as HTMLSelectElement;
const inFrame = window.parent !== window;
const origin = window.location.origin;

let world: World | null = null;
let dirty = false;
let lastSave = 0;
let edits = 0;

const post = (m: Record<string, unknown>) => {
  if (inFrame) window.parent.postMessage(m, origin);
};

function show(w: World) {
  world = w;
  canvas.width = w.width;
  canvas.height = w.height;
  drawWorld(canvas.getContext("2d")!, w);
  (window as unknown as { __world?: unknown }).__world = { seed: w.seed, towns: w.towns.length, regions: w.regions.length, edits };
}

function changed(w: World) {
  edits++;
  show(w);
  dirty = true;
}

function save(byUser = false) {
  if (!world) return;
  post({ type: "tamsu:save", mapData: worldText(world) });
  dirty = false;
  lastSave = Date.now();
  if (byUser) msg.textContent = "Map is saved";
}

function picture(width: number | null): string {
  if (!world) throw new Error("No map yet.");
  const c = document.createElement("canvas");
  const scale = width ? width / world.width : 1;
  c.width = Math.round(world.width * scale);
  c.height = Math.round(world.height * scale);
  drawWorld(c.getContext("2d")!, world, scale);
  return c.toDataURL("image/png");
}

function randomWorld(seed?: number) {
  const t0 = performance.now();
  show(generateWorld({ seed: seed ?? Math.floor(Math.random() * 1_000_000_000) }));
  (window as unknown as { __genMs?: number }).__genMs = performance.now() - t0;
}

window.addEventListener("message", (ev: MessageEvent) => {
  if (ev.source !== window.parent || ev.origin !== origin) return;
  const m = ev.data as { type?: unknown };
  if (!m || typeof m !== "object") return;
  if (m.type === "tamsu:flush-request") {
    save();
    try {
      post({ type: "tamsu:snapshot", dataUrl: picture(640) });
    } catch (e) {
      console.warn(e);
    }
  } else if (m.type === "tamsu:image-request") {
    try {
      post({ type: "tamsu:image", dataUrl: picture(null) });
    } catch (e) {
      post({ type: "tamsu:image", error: String(e) });
    }
  }
});

async function start() {
  if (inFrame) {
    const answer = await new Promise<string | null>((resolve) => {
      let done = false;
      const onLoad = (ev: MessageEvent) => {
        if (done || ev.source !== window.parent || ev.origin !== origin) return;
        const m = ev.data as { type?: unknown; mapData?: unknown };
        if (!m || m.type !== "tamsu:load") return;
        done = true;
        window.removeEventListener("message", onLoad);
        resolve(typeof m.mapData === "string" ? m.mapData : null);
      };
      window.addEventListener("message", onLoad);
      setTimeout(() => {
        if (!done) {
          done = true;
          resolve(null);
        }
      }, LOAD_WAIT_MS);
      post({ type: "tamsu:ready" });
    });
    if (answer) {
      try {
        show(readWorld(answer));
        lastSave = Date.now();
        return;
      } catch (e) {
        msg.textContent = `The saved map could not be read: ${String(e instanceof Error ? e.message : e)}`;
      }
    }
    randomWorld();
    post({ type: "tamsu:generated" });
    return;
  }
  const seed = Number(new URLSearchParams(location.search).get("seed"));
  randomWorld(Number.isFinite(seed) && seed > 0 ? seed : undefined);
}

// Editing: drag a town to move it, double-click it to rename it, or paint the land higher or lower.
let dragging: number | null = null;
let painting = false;
const at = (e: MouseEvent): [number, number] => {
  const r = canvas.getBoundingClientRect();
  return [((e.clientX - r.left) / r.width) * canvas.width, ((e.clientY - r.top) / r.height) * canvas.height];
};
const townAt = (x: number, y: number) => world?.towns.find((t) => (t.x - x) ** 2 + (t.y - y) ** 2 < 64) ?? null;
canvas.addEventListener("pointerdown", (e) => {
  if (!world) return;
  const [x, y] = at(e);
  canvas.setPointerCapture(e.pointerId);
  if (tool.value === "select") dragging = townAt(x, y)?.id ?? null;
  else {
    painting = true;
    changed(paintHeight(world, x, y, 40, tool.value === "raise" ? 0.06 : -0.06));
  }
});
canvas.addEventListener("pointermove", (e) => {
  if (!world) return;
  const [x, y] = at(e);
  if (painting) changed(paintHeight(world, x, y, 40, tool.value === "raise" ? 0.03 : -0.03));
});
canvas.addEventListener("pointerup", (e) => {
  painting = false;
  if (!world || dragging === null) return;
  const [x, y] = at(e);
  const t = world.towns.find((q) => q.id === dragging);
  if (t && (t.x - x) ** 2 + (t.y - y) ** 2 > 4) changed(moveTown(world, dragging, x, y));
  dragging = null;
});
canvas.addEventListener("dblclick", (e) => {
  if (!world) return;
  const t = townAt(...at(e));
  if (!t) return;
  const name = prompt("Town name", t.name);
  if (name && name.trim()) changed(renameTown(world, t.id, name.trim()));
});
document.getElementById("regen")!.addEventListener("click", () => {
  randomWorld();
  dirty = true;
});
document.getElementById("download")!.addEventListener("click", () => {
  if (!world) return;
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob([worldText(world)], { type: "text/plain" }));
  a.download = `${world.title || "world"}.map`;
  a.click();
});

setInterval(() => {
  if (dirty && Date.now() - lastSave >= AUTOSAVE_AFTER_MS && !painting && dragging === null) save();
}, AUTOSAVE_EVERY_MS);

void start();
