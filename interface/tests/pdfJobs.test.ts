import { describe, expect, it, vi } from "vitest";
import type { ExportModel } from "../src/features/export/model";
import type { PdfFontFiles } from "../src/features/export/pdf";
import { FULL_WORKER_IDLE_MS, PdfJobs, type PdfReply, type PdfRequest, type WorkerLike } from "../src/features/export/pdfJobs";

class FakeWorker implements WorkerLike {
  onmessage: ((e: { data: PdfReply }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  posted: PdfRequest[] = [];
  terminated = false;
  postMessage(m: PdfRequest) {
    this.posted.push(m);
  }
  terminate() {
    this.terminated = true;
  }
  reply(i = this.posted.length - 1, bytes = [1, 2, 3]) {
    this.onmessage?.({ data: { id: this.posted[i].id, buffer: new Uint8Array(bytes).buffer } });
  }
}

const fonts = { serif: { regular: new Uint8Array([9]) } } as unknown as PdfFontFiles;
const model = (title: string) => ({ title }) as ExportModel;
const tick = () => new Promise((r) => setTimeout(r, 0));

function setup(start: () => WorkerLike | null = () => new FakeWorker()) {
  const workers: FakeWorker[] = [];
  const here: string[] = [];
  const jobs = new PdfJobs({
    startWorker: () => {
      const w = start();
      if (w) workers.push(w as FakeWorker);
      return w;
    },
    buildHere: async (m) => {
      here.push(m.title);
      if (m.title === "bad") throw new Error("");
      return new Uint8Array([7]);
    },
    fonts: async () => fonts,
  });
  return { jobs, workers, here };
}

describe("PDF jobs", () => {
  it("sends the files of the user's own font once per worker, outside the model", async () => {
    const { jobs, workers } = setup();
    const own = { id: "user-1234abcd", label: "Harbour Sans", files: { regular: { data: new Uint8Array([1, 2]), ext: "ttf" }, bold: { data: new Uint8Array([3]), ext: "otf" } } };
    const withFont = (title: string) => ({ title, userFont: own }) as unknown as ExportModel;
    const a = jobs.build("full", withFont("a"));
    await tick();
    const first = workers[0].posted[0];
    expect(Object.keys(first.fonts).sort()).toEqual(["serif/regular", "user-1234abcd/bold", "user-1234abcd/regular"]);
    expect(first.fonts["user-1234abcd/regular"]).toEqual(new Uint8Array([1, 2]));
    expect(first.model.userFont!.files.regular!.data.byteLength).toBe(0);
    expect(first.model.userFont!.files.bold!.ext).toBe("otf");
    // The caller's model keeps its files.
    expect(own.files.regular.data.byteLength).toBe(2);
    workers[0].reply(0);
    await a;
    const b = jobs.build("full", withFont("b"));
    await tick();
    expect(workers[0].posted[1].fonts).toEqual({});
    workers[0].reply(1);
    await b;
  });


  it("keeps only the newest waiting job of a queue and sends fonts once per worker", async () => {
    const { jobs, workers } = setup();
    const a = jobs.build("full", model("a"));
    await tick();
    const b = jobs.build("full", model("b"));
    const c = jobs.build("full", model("c"));
    expect(await b).toBeNull();
    workers[0].reply(0);
    expect(await a).toEqual(new Uint8Array([1, 2, 3]));
    await tick();
    expect(workers[0].posted.map((p) => p.model.title)).toEqual(["a", "c"]);
    expect(Object.keys(workers[0].posted[0].fonts)).toEqual(["serif/regular"]);
    expect(workers[0].posted[1].fonts).toEqual({});
    workers[0].reply(1);
    expect(await c).not.toBeNull();
  });

  it("a quick job cancels the full queue, discarding its worker so fonts go again", async () => {
    const { jobs, workers } = setup();
    const full = jobs.build("full", model("book"));
    await tick();
    const quick = jobs.build("quick", model("preview"));
    expect(await full).toBeNull();
    expect(workers[0].terminated).toBe(true);
    await tick();
    workers[1].reply();
    expect(await quick).not.toBeNull();
    const again = jobs.build("full", model("book"));
    await tick();
    expect(Object.keys(workers[2].posted[0].fonts)).toEqual(["serif/regular"]);
    workers[2].reply();
    expect(await again).not.toBeNull();
  });

  it("ends the export worker once it has been idle a while, so its memory goes back, and starts a new one for the next export", async () => {
    vi.useFakeTimers();
    try {
      const { jobs, workers } = setup();
      const a = jobs.build("full", model("a"));
      await vi.advanceTimersByTimeAsync(0);
      workers[0].reply(0);
      expect(await a).not.toBeNull();
      await vi.advanceTimersByTimeAsync(FULL_WORKER_IDLE_MS - 100);
      expect(workers[0].terminated).toBe(false);
      // An export soon after shares the worker and its fonts, and keeps it alive while it runs.
      const b = jobs.build("full", model("b"));
      await vi.advanceTimersByTimeAsync(FULL_WORKER_IDLE_MS);
      expect(workers[0].terminated).toBe(false);
      expect(workers[0].posted[1].fonts).toEqual({});
      workers[0].reply(1);
      expect(await b).not.toBeNull();
      await vi.advanceTimersByTimeAsync(FULL_WORKER_IDLE_MS);
      expect(workers[0].terminated).toBe(true);
      const c = jobs.build("full", model("c"));
      await vi.advanceTimersByTimeAsync(0);
      expect(workers).toHaveLength(2);
      expect(Object.keys(workers[1].posted[0].fonts)).toEqual(["serif/regular"]);
      workers[1].reply(0);
      expect(await c).not.toBeNull();
      // The preview worker is kept: previews follow one another while the settings change.
      const q = jobs.build("quick", model("preview"));
      await vi.advanceTimersByTimeAsync(0);
      workers[2].reply(0);
      await q;
      await vi.advanceTimersByTimeAsync(FULL_WORKER_IDLE_MS * 2);
      expect(workers[2].terminated).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("after a worker fails once, the job is rejected with \"worker\" and later ones build in the page", async () => {
    const { jobs, workers, here } = setup();
    const a = jobs.build("full", model("a"));
    await tick();
    workers[0].onerror?.(new Error("boom"));
    await expect(a).rejects.toBe("worker");
    expect(await jobs.build("quick", model("b"))).toEqual(new Uint8Array([7]));
    await expect(jobs.build("full", model("bad"))).rejects.toBe("The preview failed.");
    expect(here).toEqual(["b", "bad"]);
    expect(workers).toHaveLength(1);
  });

  it("builds in the page when no worker can start, and passes a worker's error text on", async () => {
    const none = setup(() => null);
    expect(await none.jobs.build("full", model("x"))).toEqual(new Uint8Array([7]));
    const { jobs, workers } = setup();
    const p = jobs.build("full", model("y"));
    await tick();
    workers[0].onmessage?.({ data: { id: workers[0].posted[0].id, error: "No pages" } });
    await expect(p).rejects.toBe("No pages");
  });
});
