// The zip library hands each step of its work to the next through setImmediate. Its stand-in in a
// worker (a message to itself) wakes the thread for every step, which on a busy machine costs
// milliseconds each; in a worker with nothing else to do meanwhile, the steps run as microtasks.
export function stepsAsMicrotasks() {
  (self as unknown as { setImmediate: (run: (...args: unknown[]) => void, ...args: unknown[]) => void }).setImmediate = (run, ...args) => queueMicrotask(() => run(...args));
}
