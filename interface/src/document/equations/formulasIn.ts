// The formulas of a stored document, display or inline, in document order.
export function formulasIn(n: unknown, fn: (tex: string, display: boolean) => void): void {
  if (!n || typeof n !== "object") return;
  const node = n as { type?: unknown; attrs?: { tex?: unknown }; content?: unknown };
  if ((node.type === "equation" || node.type === "inlineEquation") && typeof node.attrs?.tex === "string") fn(node.attrs.tex, node.type === "equation");
  if (Array.isArray(node.content)) for (const c of node.content) formulasIn(c, fn);
}
