// The seven kinds of box, their names and usual colours, and the book's own colours.

export type CalloutKind = "note" | "tip" | "warning" | "important" | "example" | "textbox" | "pullquote";

export interface CalloutInfo {
  kind: CalloutKind;
  label: string;
  hint?: string;
  ground?: string;
  edge: string;
  title: string;
  /** How the edge is drawn: a bar at the side, a frame or two rules. */
  draw: "bar" | "frame" | "rules";
}

export const CALLOUTS: CalloutInfo[] = [
  { kind: "note", label: "Note", ground: "#eef3fd", edge: "#5b8def", title: "#3a64b8", draw: "bar" },
  { kind: "tip", label: "Tip", ground: "#edf8f1", edge: "#3aa76d", title: "#2a7d51", draw: "bar" },
  { kind: "warning", label: "Warning", ground: "#fff6df", edge: "#e0a100", title: "#8a6000", draw: "bar" },
  { kind: "important", label: "Important", ground: "#fdeeee", edge: "#d64545", title: "#a82f2f", draw: "bar" },
  { kind: "example", label: "Example", ground: "#f3effb", edge: "#8a6fd1", title: "#6446b3", draw: "bar" },
  { kind: "textbox", label: "Text box", hint: "A box with a frame, in any colours", ground: "#ffffff", edge: "#55606e", title: "#14181f", draw: "frame" },
  { kind: "pullquote", label: "Pull quote", hint: "Large words between two rules, to draw the eye", edge: "#1d5fbf", title: "#14181f", draw: "rules" },
];

export const calloutInfo = (kind: unknown): CalloutInfo => CALLOUTS.find((c) => c.kind === kind) ?? CALLOUTS[0];

const hex6 = (v: unknown): string | undefined => (typeof v === "string" && /^#[0-9a-f]{6}$/i.test(v) ? v.toLowerCase() : undefined);

/** A colour mixed toward white (255) or black (0) by a share. */
export function mixColour(hex: string, toward: number, share: number): string {
  const h = hex.slice(1);
  return "#" + [0, 2, 4].map((i) => Math.round(parseInt(h.slice(i, i + 2), 16) * (1 - share) + toward * share).toString(16).padStart(2, "0")).join("");
}

export interface CalloutLook {
  kind: CalloutKind;
  ground?: string;
  edge: string;
  title: string;
  draw: CalloutInfo["draw"];
}

/**
 * A box's colours: the kind's usual ones, the book's own colour for the kind (bar; ground 88 %
 * toward white; title 35 % toward black), then the box's own ground and edge.
 */
export function calloutLook(kind: unknown, bookColours: unknown, fill: unknown, edge: unknown): CalloutLook {
  const info = calloutInfo(kind);
  const bar = info.draw === "bar";
  let look: CalloutLook = { kind: info.kind, ground: info.ground, edge: info.edge, title: info.title, draw: info.draw };
  const own = bar && typeof bookColours === "object" && bookColours !== null ? hex6((bookColours as Record<string, unknown>)[info.kind]) : undefined;
  if (own) look = { ...look, edge: own, ground: mixColour(own, 255, 0.88), title: mixColour(own, 0, 0.35) };
  const e = hex6(edge);
  if (e) look = { ...look, edge: e, ...(bar ? { title: mixColour(e, 0, 0.35) } : {}) };
  const f = hex6(fill);
  if (f) look = { ...look, ground: f };
  return look;
}

/** A box's label in exports: its title, else the kind's name (none for text boxes and pull quotes). */
export function calloutLabel(kind: unknown, title: string): string {
  const t = title.trim();
  if (t) return t;
  const info = calloutInfo(kind);
  return info.draw === "bar" ? info.label : "";
}
