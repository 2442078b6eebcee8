// React roots that a test leaves mounted (it failed or timed out before its own
// unmount) are unmounted after it, so their bindings, listeners and timers never
// reach the next case.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach } from "vitest";

const mounted = new Set<Root>();

afterEach(async () => {
  const left = [...mounted];
  mounted.clear();
  // Unmounting a root twice does nothing, so roots the test unmounted itself are fine here.
  for (const root of left) await act(async () => root.unmount());
});

/** createRoot, with the root unmounted after the test at the latest. */
export function createTestRoot(host: Element | DocumentFragment): Root {
  const root = createRoot(host);
  mounted.add(root);
  return root;
}
