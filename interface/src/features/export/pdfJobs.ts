// PDF builds beside the interface thread: a module worker per queue, "quick" for previews
// and "full" for exports. A quick request first cancels the full queue; each queue runs one
// job at a time and keeps only the newest waiting job. When a worker cannot start, or fails
// once, no worker is tried again in this run and jobs are built in the page.
import type { ExportModel } from "./model";
import type { FaceFamily, FaceStyle, PdfFontFiles } from "./pdfFaces";

export type Queue = "quick" | "full";

export interface PdfRequest {
  id: number;
  model: ExportModel;
  userFonts: unknown[];
  /** Font files by font id ("serif/regular" …) not yet sent to this worker. */
  fonts: Record<string, Uint8Array>;
  /** The emoji pictures the book uses, by name. */
  emoji: Record<string, string>;
}

export type PdfReply = { id: number; buffer: ArrayBuffer } | { id: number; error: string };

/** What the jobs need of a worker; the real one is a module worker. */
export interface WorkerLike {
  postMessage(message: PdfRequest): void;
  terminate(): void;
  onmessage: ((e: { data: PdfReply }) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

export interface PdfJobsDeps {
  /** Starts a worker; throws or returns null when none can run. */
  startWorker: () => WorkerLike | null;
  /** Builds in the page when no worker can run. */
  buildHere: (model: ExportModel, fonts: PdfFontFiles, emoji: Record<string, string>) => Promise<Uint8Array>;
  fonts: () => Promise<PdfFontFiles>;
}

interface Job {
  id: number;
  model: ExportModel;
  emoji: Record<string, string>;
  resolve: (bytes: Uint8Array | null) => void;
  reject: (e: unknown) => void;
}

interface QueueState {
  running: Job | null;
  waiting: Job | null;
  worker: WorkerLike | null;
  sent: Set<string>;
  idle?: ReturnType<typeof setTimeout>;
}

/**
 * How long the export queue's worker is kept once its last job is done. A long book's export
 * leaves the worker's heap at its peak; ending the worker gives all of it back at once, while
 * exports made one after another still share one worker and its fonts.
 */
export const FULL_WORKER_IDLE_MS = 5000;

export const fontId = (family: FaceFamily, style: FaceStyle) => `${family}/${style}`;

export class PdfJobs {
  private queues: Record<Queue, QueueState> = {
    quick: { running: null, waiting: null, worker: null, sent: new Set() },
    full: { running: null, waiting: null, worker: null, sent: new Set() },
  };
  private nextId = 1;
  /** Set once a worker could not start or failed: every later job is built in the page. */
  workersOff = false;

  constructor(private readonly deps: PdfJobsDeps) {}

  /** Builds a PDF; resolves with null when the job was replaced or cancelled. */
  build(queue: Queue, model: ExportModel, emoji: Record<string, string> = {}): Promise<Uint8Array | null> {
    if (queue === "quick") this.cancel("full");
    return new Promise((resolve, reject) => {
      const q = this.queues[queue];
      const job: Job = { id: this.nextId++, model, emoji, resolve, reject };
      if (q.waiting) q.waiting.resolve(null);
      q.waiting = job;
      this.pump(queue);
    });
  }

  /** Resolves the queue's running and waiting jobs with nothing and discards its worker. */
  cancel(queue: Queue) {
    const q = this.queues[queue];
    q.waiting?.resolve(null);
    q.waiting = null;
    if (q.running) {
      q.running.resolve(null);
      q.running = null;
      this.discard(q);
    }
  }

  private discard(q: QueueState) {
    if (q.worker) {
      q.worker.onmessage = null;
      q.worker.onerror = null;
      q.worker.terminate();
    }
    q.worker = null;
    q.sent = new Set();
  }

  private pump(queue: Queue) {
    const q = this.queues[queue];
    if (q.running || !q.waiting) return;
    const job = q.waiting;
    q.waiting = null;
    q.running = job;
    clearTimeout(q.idle);
    void this.run(queue, q, job);
  }

  private finish(queue: Queue, q: QueueState, job: Job) {
    if (q.running === job) q.running = null;
    this.pump(queue);
    if (queue === "full" && !q.running && q.worker) {
      clearTimeout(q.idle);
      q.idle = setTimeout(() => {
        if (!q.running && !q.waiting) this.discard(q);
      }, FULL_WORKER_IDLE_MS);
    }
  }

  private async run(queue: Queue, q: QueueState, job: Job) {
    let fonts: PdfFontFiles;
    try {
      fonts = await this.deps.fonts();
    } catch (e) {
      if (q.running === job) job.reject(e);
      this.finish(queue, q, job);
      return;
    }
    if (q.running !== job) return;
    const worker = this.workersOff ? null : this.worker(q);
    if (!worker) {
      try {
        const bytes = await this.deps.buildHere(job.model, fonts, job.emoji);
        if (q.running === job) job.resolve(bytes);
      } catch (e) {
        if (q.running === job) job.reject(failureText(e));
      }
      this.finish(queue, q, job);
      return;
    }
    const send: Record<string, Uint8Array> = {};
    for (const [family, styles] of Object.entries(fonts) as [FaceFamily, Record<FaceStyle, Uint8Array>][])
      for (const [style, bytes] of Object.entries(styles) as [FaceStyle, Uint8Array][]) {
        const id = fontId(family, style);
        if (!q.sent.has(id)) {
          send[id] = bytes;
          q.sent.add(id);
        }
      }
    worker.onmessage = (e) => {
      const r = e.data;
      if (r.id !== job.id || q.running !== job) return;
      if ("buffer" in r) job.resolve(new Uint8Array(r.buffer));
      else job.reject(r.error || "The preview failed.");
      this.finish(queue, q, job);
    };
    worker.onerror = () => {
      // A worker that fails once is not tried again in this run.
      this.workersOff = true;
      this.discard(q);
      if (q.running === job) job.reject("worker");
      this.finish(queue, q, job);
    };
    // The user's font goes like the standard faces: its files once per worker, by id.
    let model = job.model;
    const own = model.userFont;
    if (own) {
      const files: typeof own.files = {};
      for (const [style, file] of Object.entries(own.files)) {
        const id = `${own.id}/${style}`;
        if (!q.sent.has(id)) {
          send[id] = file.data;
          q.sent.add(id);
        }
        files[style as keyof typeof files] = { data: new Uint8Array(0), ext: file.ext };
      }
      model = { ...model, userFont: { ...own, files } };
    }
    worker.postMessage({ id: job.id, model, userFonts: own ? [{ id: own.id, label: own.label }] : [], fonts: send, emoji: job.emoji });
  }

  private worker(q: QueueState): WorkerLike | null {
    if (q.worker) return q.worker;
    try {
      q.worker = this.deps.startWorker();
    } catch {
      q.worker = null;
    }
    if (!q.worker) this.workersOff = true;
    q.sent = new Set();
    return q.worker;
  }
}

export function failureText(e: unknown): string {
  if (typeof e === "string" && e) return e;
  if (e instanceof Error && e.message) return e.message;
  return "The preview failed.";
}
