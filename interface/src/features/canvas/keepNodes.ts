// Nodes rebuilt from the document, keeping what React Flow knows of the ones that did not change.

interface FlowNode {
  id: string;
  measured?: { width?: number; height?: number };
}

/** Plain values equal, and objects (position, style, data) equal key by key. */
function sameParts(a: object, b: object): boolean {
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = Object.keys(y);
  return keys.length === Object.keys(x).length && keys.every((k) => Object.is(x[k], y[k]));
}

const isObject = (v: unknown): v is object => v !== null && typeof v === "object";

/**
 * The new nodes, with each node that did not change kept as the same object, and the size React
 * Flow measured kept on those that did. A node without a measured size counts as in view until
 * it is drawn and measured, so rebuilding every node (after each drag, pan or edit) drew and
 * measured the whole canvas again.
 */
export function keepUnchanged<N extends FlowNode>(old: readonly N[], next: N[]): N[] {
  const before = new Map(old.map((n) => [n.id, n]));
  return next.map((n) => {
    const o = before.get(n.id);
    if (!o) return n;
    const now = n as unknown as Record<string, unknown>;
    const was = o as unknown as Record<string, unknown>;
    const same = Object.keys(now).every((k) => (isObject(now[k]) && isObject(was[k]) ? sameParts(was[k], now[k]) : Object.is(was[k], now[k])));
    if (same) return o;
    return o.measured ? { ...n, measured: o.measured } : n;
  });
}
