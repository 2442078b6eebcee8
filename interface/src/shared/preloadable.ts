// A lazily loaded screen whose code can be fetched ahead of time.
//
// React's lazy() suspends on first render even when the module is already loaded (a fresh
// import() promise is always pending), and once a fallback has shown React holds the content
// back for its reveal pause (about 300 ms). Once the module is here, the loader hands it over at
// once instead, so a fetched-ahead screen draws on its first render.
import { lazy, type ComponentType } from "react";

type Module<C> = { default: C };

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function preloadable<C extends ComponentType<any>>(load: () => Promise<Module<C>>) {
  let loaded: Module<C> | null = null;
  let pending: Promise<Module<C>> | null = null;
  const fetch = () =>
    (pending ??= load().then(
      (m) => (loaded = m),
      (e: unknown) => {
        pending = null;
        throw e;
      },
    ));
  const Component = lazy(() => {
    const m = loaded;
    // React only calls then(); this one answers at once.
    return m ? ({ then: (ok: (v: Module<C>) => unknown) => void ok(m) } as unknown as Promise<Module<C>>) : fetch();
  });
  /** Fetches the code now; a failure is left for the render to report. */
  const preload = () => void fetch().catch(() => undefined);
  return { Component, preload };
}
