// Calls to a worker of our own, each answered once by its id. A worker that fails takes every call
// still waiting with it, and the next call starts a fresh one. A worker that holds much memory
// after its work (a long book's Word document) can be ended once no call waits on it.
type Answer<R> = { id: number; ok: true; value: R } | { id: number; ok: false; error: string };

export class WorkerCalls<Q, R> {
  private worker: Worker | null = null;
  private next = 1;
  private readonly waiting = new Map<number, { resolve: (r: R) => void; reject: (e: string) => void }>();

  /** `failed`: what a call is rejected with when the worker itself fails. */
  constructor(
    private readonly make: () => Worker,
    private readonly failed: string,
    private readonly endWhenIdle = false,
  ) {}

  /** Starts the worker ahead of its first call, so that its loading overlaps other work. */
  ready(): void {
    this.worker ??= this.start();
  }

  call(request: Q): Promise<R> {
    const w = (this.worker ??= this.start());
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      w.postMessage({ id, request });
    });
  }

  private start(): Worker {
    const w = this.make();
    w.onmessage = (e: MessageEvent<Answer<R>>) => {
      const job = this.waiting.get(e.data.id);
      if (!job) return;
      this.waiting.delete(e.data.id);
      if (this.endWhenIdle && this.waiting.size === 0) this.end(w);
      if (e.data.ok) job.resolve(e.data.value);
      else job.reject(e.data.error || this.failed);
    };
    w.onerror = (e) => {
      e.preventDefault();
      for (const job of this.waiting.values()) job.reject(this.failed);
      this.waiting.clear();
      this.end(w);
    };
    return w;
  }

  private end(w: Worker): void {
    w.terminate();
    if (this.worker === w) this.worker = null;
  }
}

/** The worker's side: answers each call with what `answer` gives, or with the text of what it throws. */
export function answerCalls<Q, R>(answer: (request: Q) => R | Promise<R>) {
  self.onmessage = async (e: MessageEvent<{ id: number; request: Q }>) => {
    const { id, request } = e.data;
    let reply: Answer<R>;
    try {
      reply = { id, ok: true, value: await answer(request) };
    } catch (err) {
      reply = { id, ok: false, error: typeof err === "string" ? err : err instanceof Error ? err.message : String(err) };
    }
    postMessage(reply);
  };
}
