// A job stopped on request (Stop, or the window closing): one error class for every step of an
// export, told apart from a failure by its type, never by its words.
export class Cancelled extends Error {
  constructor() {
    super("Cancelled.");
    this.name = "Cancelled";
  }
}

export const isCancelled = (e: unknown): e is Cancelled => e instanceof Cancelled;

/** Throws `Cancelled` when `cancelled` says the job was stopped. */
export function stopIfCancelled(cancelled?: () => boolean): void {
  if (cancelled?.()) throw new Cancelled();
}
