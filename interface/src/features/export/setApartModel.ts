// Letters, text messages and verse made into blocks of the export model (their shapes are in
// blocks.ts), with the book's looks applied (a submission sets them all plainly). The writers
// draw these blocks; nothing here reads the book itself.
import type { DocNode } from "../../bridge/commands";
import {
  BUBBLES,
  MESSAGE_FONT,
  NOTE_COLOUR,
  handFontOf,
  insetOf,
  senderName,
  sideOf,
  versePlaceOf,
  withoutDash,
  type Ink,
  type PassageLooks,
} from "../../document/setApart";
import type { LineAlign, Message, MessageBlock, Picture, Run, SetApartBlock, VerseBlock } from "./blocks";

const lineAlignOf = (attrs: Record<string, unknown> | undefined): LineAlign | undefined => (attrs?.textAlign === "center" || attrs?.textAlign === "right" ? attrs.textAlign : undefined);

export interface SetApartContext {
  looks: PassageLooks;
  submission: boolean;
  runs(nodes: DocNode[] | undefined, base?: Partial<Run>): Run[];
  picture(path: unknown): Picture | null;
  /** A colour as the export shows it (grey in a greyscale export). */
  colour(c: string): string;
}

const str = (v: unknown) => (typeof v === "string" ? v : "");
const lines = (n: DocNode) => (n.content ?? []).filter((c) => c.type === "paragraph");

/** The model block of a letter, an exchange of messages or a verse; null for other passages. */
export function setApartBlock(n: DocNode, ctx: SetApartContext): SetApartBlock | null {
  const a = n.attrs ?? {};
  if (n.type === "verse") return verseBlock(n, ctx);
  if (n.type !== "passage") return null;
  if (a.kind === "texts") return messagesBlock(n, ctx);
  if (a.kind === "letter" || a.kind === undefined) {
    const look = ctx.submission ? "plain" : ctx.looks.letter;
    return {
      kind: "letter",
      look,
      font: look === "hand" ? handFontOf(ctx.looks.font) : undefined,
      place: a.place === "indent" ? "indent" : "centre",
      lines: lines(n).map((p) => {
        const align = lineAlignOf(p.attrs);
        return { runs: ctx.runs(p.content), ...(align ? { align } : {}) };
      }),
    };
  }
  return null;
}

function messagesBlock(n: DocNode, ctx: SetApartContext): MessageBlock {
  const look = ctx.submission ? "plain" : ctx.looks.texts;
  const pair = BUBBLES[ctx.looks.textColours];
  const names = ctx.looks.textNames;
  const raw = lines(n).map((p) => {
    const side = sideOf(p.attrs?.textAlign);
    const sender = side === "note" ? null : senderName(str(p.attrs?.sender));
    const photo = side === "note" ? "" : str(p.attrs?.photo);
    return { side, sender, runs: ctx.runs(p.content), ...(photo ? { picture: ctx.picture(photo) } : {}) };
  });
  const same = (x: (typeof raw)[number] | undefined, y: (typeof raw)[number]) => !!x && x.side === y.side && x.sender === y.sender;
  const messages: Message[] = raw.map((m, i) => ({
    ...m,
    // Bubbles name a sender once per run of their messages, as phones do; plain lines name every one.
    showName: !!m.sender && (look === "plain" || (names === "above" ? !same(raw[i - 1], m) : !same(raw[i + 1], m))),
  }));
  const ink = (x: Ink): Ink => ({ ground: ctx.colour(x.ground), ink: ctx.colour(x.ink) });
  return { kind: "messages", look, theirs: ink(pair.theirs), mine: ink(pair.mine), names, note: ctx.colour(NOTE_COLOUR), font: MESSAGE_FONT.id, messages };
}

function verseBlock(n: DocNode, ctx: SetApartContext): VerseBlock {
  const a = n.attrs ?? {};
  const italic = a.italic === true;
  const stanzas: VerseBlock["stanzas"] = [];
  let open: VerseBlock["stanzas"][number] | null = null;
  for (const p of lines(n)) {
    const runs = ctx.runs(p.content, italic ? { italic: true } : {});
    const name = str(p.attrs?.section).trim();
    const empty = !runs.some((r) => r.text.trim());
    // An empty line closes a stanza; a named line opens one.
    if (empty && !name) {
      open = null;
      continue;
    }
    if (name || !open) {
      open = { name: name || null, lines: [] };
      stanzas.push(open);
    }
    const align = lineAlignOf(p.attrs);
    if (!empty) open.lines.push({ runs, inset: insetOf(p.attrs?.inset), ...(align ? { align } : {}) });
  }
  return { kind: "verse", song: a.kind === "song", place: versePlaceOf(a.place), italic, title: str(a.title).trim(), author: withoutDash(str(a.revaro)), stanzas };
}

/** The delivered faces a set of blocks needs: the handwriting face of letters, the face of bubbles. */
export function deliveredFontsUsed(blocks: { kind: string; look?: unknown; font?: unknown }[]): string[] {
  const out = new Set<string>();
  for (const b of blocks) {
    if (b.kind === "letter" && b.look === "hand" && typeof b.font === "string") out.add(b.font);
    if (b.kind === "messages" && b.look === "bubbles" && typeof b.font === "string") out.add(b.font);
  }
  return [...out];
}
