// The formulas of a stored document, display or inline, in document order: a displayed formula
// proposed in an equation's place too, as the editor shows both and exports show the proposal.
export function formulasIn(n: unknown, fn: (tex: string, display: boolean) => void): void {
  if (!n || typeof n !== "object") return;
  const node = n as { type?: unknown; attrs?: { tex?: unknown; suggested?: { tex?: unknown } | null }; content?: unknown };
  if ((node.type === "equation" || node.type === "inlineEquation") && typeof node.attrs?.tex === "string") fn(node.attrs.tex, node.type === "equation");
  const proposed = node.type === "equation" ? node.attrs?.suggested?.tex : undefined;
  if (typeof proposed === "string") fn(proposed, true);
  if (Array.isArray(node.content)) for (const c of node.content) formulasIn(c, fn);
}
