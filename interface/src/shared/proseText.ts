// The overview and custom section bodies are story-bible documents. Their screens edit the plain
// ones (paragraphs of unmarked text) as text; a body with more in it is shown, never rewritten.

interface Node {
  type?: unknown;
  text?: unknown;
  marks?: unknown;
  content?: unknown;
}

const isNode = (v: unknown): v is Node => v !== null && typeof v === "object" && !Array.isArray(v);

/** The text of a plain body, or null when the body holds more than plain paragraphs. */
export function plainText(body: unknown): string | null {
  if (body === undefined || body === null || body === "") return "";
  if (!isNode(body) || body.type !== "doc" || !Array.isArray(body.content)) return null;
  const paras: string[] = [];
  for (const p of body.content) {
    if (!isNode(p) || p.type !== "paragraph") return null;
    const parts = Array.isArray(p.content) ? p.content : [];
    let line = "";
    for (const t of parts) {
      if (!isNode(t) || t.type !== "text" || typeof t.text !== "string" || (Array.isArray(t.marks) && t.marks.length)) return null;
      line += t.text;
    }
    paras.push(line);
  }
  return paras.join("\n");
}

/** Any body's words, for showing and exporting. */
export function anyText(body: unknown): string {
  const out: string[] = [];
  const walk = (n: unknown, block: boolean) => {
    if (!isNode(n)) return;
    if (typeof n.text === "string") out.push(n.text);
    if (Array.isArray(n.content)) n.content.forEach((c) => walk(c, false));
    if (block || n.type === "paragraph" || n.type === "heading" || n.type === "listItem") out.push("\n");
  };
  if (typeof body === "string") return body;
  walk(body, true);
  return out.join("").replace(/\n{2,}/g, "\n").trim();
}

/** A plain body from text: one paragraph a line. */
export function docFromText(text: string): unknown {
  return {
    type: "doc",
    content: text.split("\n").map((line) => (line ? { type: "paragraph", content: [{ type: "text", text: line }] } : { type: "paragraph" })),
  };
}
