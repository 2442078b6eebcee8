// Editing letters, text messages and verse: turning paragraphs into messages, the keys inside
// the blocks (Enter, Tab, Shift+Tab, Backspace), the line prompts and message pictures on
// screen, and "Ordinary text".
import { Extension, type Editor } from "@tiptap/core";
import { Fragment, type Node as PMNode } from "@tiptap/pm/model";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { ME_NAME, MAX_INSET, alignOf, insetOf, messagesFromLines, senderFor, sideAfter, sideOf, otherSide, type MessageInfo, type Side } from "../../document/setApart";

export interface BlockAt {
  pos: number;
  node: PMNode;
  /** The line (paragraph) holding the cursor, its index in the block and its position. */
  index: number;
  linePos: number;
  line: PMNode;
}

/** The letter, exchange or verse block around the cursor, with the line the cursor is in. */
export function blockAt(state: EditorState, names: string[] = ["passage", "verse"]): BlockAt | null {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (!names.includes(n.type.name)) continue;
    const index = d + 1 <= $from.depth ? $from.index(d) : 0;
    const line = n.maybeChild(index) ?? n.firstChild!;
    const pos = $from.before(d);
    let linePos = pos + 1;
    for (let i = 0; i < index; i++) linePos += n.child(i).nodeSize;
    return { pos, node: n, index, linePos, line };
  }
  return null;
}

export const isMessages = (b: BlockAt | null): boolean => !!b && b.node.type.name === "passage" && b.node.attrs.kind === "texts";
export const isLetter = (b: BlockAt | null): boolean => !!b && b.node.type.name === "passage" && b.node.attrs.kind === "letter";
export const isVerse = (b: BlockAt | null): boolean => !!b && b.node.type.name === "verse";

export const infosOf = (block: PMNode): MessageInfo[] => {
  const out: MessageInfo[] = [];
  block.forEach((p) => out.push({ side: sideOf(p.attrs.textAlign), sender: typeof p.attrs.sender === "string" && p.attrs.sender ? p.attrs.sender : null }));
  return out;
};

const lineAttrs = (p: PMNode, change: Record<string, unknown>) => ({ ...p.attrs, ...change });

/** A paragraph of a new message on a side. */
function message(state: EditorState, side: Side, sender: string | null = null): PMNode {
  return state.schema.nodes.paragraph.create({ textAlign: alignOf(side), sender: side === "note" ? null : sender });
}

/**
 * "Text messages": the selected paragraphs (or the letter, poem or song around the cursor)
 * become an exchange, names at their starts becoming senders; an empty place gets a new
 * exchange of two empty messages, the first on the left and the second on the right.
 */
export function toMessages(ed: Editor): boolean {
  const { state } = ed;
  const { schema } = state;
  const around = blockAt(state);
  const { $from, $to } = state.selection;
  let from: number;
  let to: number;
  let lines: PMNode[] = [];
  let sceneId: unknown = null;
  if (around) {
    from = around.pos;
    to = from + around.node.nodeSize;
    around.node.forEach((p) => lines.push(p));
    sceneId = around.node.attrs.sceneId;
  } else if ($from.depth >= 1) {
    from = $from.before(1);
    to = $to.depth >= 1 ? $to.after(1) : $to.pos;
    state.doc.nodesBetween(from, to, (n, pos) => {
      if (pos >= from && pos < to) lines.push(n);
      return false;
    });
    sceneId = lines[0]?.attrs.sceneId ?? null;
    if (!lines.length || lines.some((n) => n.type.name !== "paragraph")) {
      // Not paragraphs (a heading, a picture page): a new exchange follows the block instead.
      from = to = $from.after(1);
      lines = [];
    }
  } else {
    from = to = state.doc.content.size;
  }
  const empty = lines.length <= 1 && lines.every((p) => !p.textContent.trim() && !p.attrs.photo);
  let content: PMNode[];
  if (empty) content = [message(state, "them"), message(state, "me")];
  else {
    const parsed = messagesFromLines(lines.map((p) => p.textContent));
    content = lines.map((p, i) =>
      schema.nodes.paragraph.create(
        lineAttrs(p, { sceneId: null, textAlign: alignOf(parsed[i].side), sender: parsed[i].sender, inset: null, section: null }),
        p.content.cut(parsed[i].cut),
      ),
    );
  }
  const block = schema.nodes.passage.create({ kind: "texts", place: "centre", sceneId }, content);
  const tr = state.tr.replaceWith(from, to, block);
  tr.setSelection(TextSelection.near(tr.doc.resolve(from + 2)));
  ed.view.dispatch(tr.scrollIntoView());
  ed.commands.focus();
  return true;
}

/** Changes the current message's side; its sender becomes that side's sender. */
export function setMessageSide(ed: Editor, side: Side): boolean {
  const at = blockAt(ed.state);
  if (!at || !isMessages(at)) return false;
  const infos = infosOf(at.node);
  const sender = side === "note" ? null : sideOf(at.line.attrs.textAlign) === side ? (at.line.attrs.sender ?? null) : senderFor(infos.filter((_, i) => i !== at.index), at.index, side);
  const attrs = lineAttrs(at.line, { textAlign: alignOf(side), sender, photo: side === "note" ? null : at.line.attrs.photo });
  ed.view.dispatch(ed.state.tr.setNodeMarkup(at.linePos, undefined, attrs));
  return true;
}

/** Tab and Shift+Tab: the current message goes over to the other side (a note stays). */
export function swapSide(ed: Editor): boolean {
  const at = blockAt(ed.state);
  if (!at || !isMessages(at)) return false;
  const side = sideOf(at.line.attrs.textAlign);
  if (side !== "note") setMessageSide(ed, otherSide(side));
  return true;
}

/** Sets an attribute of the line holding the cursor. */
export function setLineAttr(ed: Editor, change: Record<string, unknown>): boolean {
  const at = blockAt(ed.state);
  if (!at) return false;
  ed.view.dispatch(ed.state.tr.setNodeMarkup(at.linePos, undefined, lineAttrs(at.line, change)));
  return true;
}

/** Sets attributes of the block around the cursor. */
export function setBlockAttrs(ed: Editor, change: Record<string, unknown>): boolean {
  const at = blockAt(ed.state);
  if (!at) return false;
  ed.view.dispatch(ed.state.tr.setNodeMarkup(at.pos, undefined, { ...at.node.attrs, ...change }));
  return true;
}

/** Tab moves a verse line a step in, Shift+Tab a step back (0 to 8 steps). */
export function stepInset(ed: Editor, dir: 1 | -1): boolean {
  const at = blockAt(ed.state);
  if (!at || !isVerse(at)) return false;
  const next = Math.max(0, Math.min(MAX_INSET, insetOf(at.line.attrs.inset) + dir));
  if (next !== insetOf(at.line.attrs.inset)) setLineAttr(ed, { inset: next || null });
  return true;
}

/** The index of the line that starts the stanza the cursor is in: a named line, or the first after an empty one. */
export function stanzaStart(block: PMNode, index: number): number {
  let i = Math.min(index, block.childCount - 1);
  if (!block.child(i).textContent.trim() && !block.child(i).attrs.section) return i;
  while (i > 0 && !block.child(i).attrs.section && block.child(i - 1).textContent.trim()) i--;
  return i;
}

/** Names the stanza the cursor is in (null takes the name away). */
export function setStanzaName(ed: Editor, name: string | null): boolean {
  const at = blockAt(ed.state);
  if (!at || !isVerse(at)) return false;
  const start = stanzaStart(at.node, at.index);
  let pos = at.pos + 1;
  for (let i = 0; i < start; i++) pos += at.node.child(i).nodeSize;
  const line = at.node.child(start);
  const clean = name?.trim() ? name.trim().slice(0, 80) : null;
  ed.view.dispatch(ed.state.tr.setNodeMarkup(pos, undefined, lineAttrs(line, { section: clean })));
  return true;
}

/** The name of the stanza the cursor is in, or null. */
export function stanzaNameAt(state: EditorState): string | null {
  const at = blockAt(state);
  if (!at || !isVerse(at)) return null;
  const s = at.node.child(stanzaStart(at.node, at.index)).attrs.section;
  return typeof s === "string" && s ? s : null;
}

/**
 * The block's lines as plain lines: a message's sender goes in front of its words ("Ruth: ") and
 * its sender, side and picture go; `more` adds what else each line loses.
 */
function plainLines(state: EditorState, at: BlockAt, more: (index: number) => Record<string, unknown>): { lines: PMNode[]; pictures: boolean } {
  const { schema } = state;
  const texts = isMessages(at);
  let pictures = false;
  const lines: PMNode[] = [];
  at.node.forEach((p, _o, i) => {
    let content = p.content;
    // The user's own messages carry no sender: as other text they are said by "Me".
    const sender = typeof p.attrs.sender === "string" && p.attrs.sender.trim() ? p.attrs.sender.trim() : sideOf(p.attrs.textAlign) === "me" ? ME_NAME : "";
    if (texts && sender && p.textContent.trim()) content = Fragment.from(schema.text(sender + ": ")).append(content);
    if (p.attrs.photo) pictures = true;
    const change: Record<string, unknown> = { sender: null, photo: null, ...more(i) };
    // Sides are a message's alone: as other text every line sits on the left.
    if (texts) change.textAlign = null;
    lines.push(schema.nodes.paragraph.create(lineAttrs(p, change), content));
  });
  return { lines, pictures };
}

/**
 * Messages given another look (a letter or note, set-apart lines): each line keeps who said it,
 * as "Ruth: " in front of its words, since only messages show their senders. Null when the
 * cursor is not in messages.
 */
export function restyleMessages(ed: Editor, kind: string): OrdinaryResult | null {
  const { state } = ed;
  const at = blockAt(state, ["passage"]);
  if (!at || !isMessages(at) || kind === "texts") return null;
  const { lines, pictures } = plainLines(state, at, () => ({}));
  const block = at.node.type.create({ ...at.node.attrs, kind }, lines);
  const tr: Transaction = state.tr.replaceWith(at.pos, at.pos + at.node.nodeSize, block);
  tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(at.linePos + 1, tr.doc.content.size))));
  ed.view.dispatch(tr.scrollIntoView());
  return { dropped: pictures ? "pictures" : null, doc: ed.state.doc };
}

export interface OrdinaryResult {
  /** What "Ordinary text" had to drop, for its notice; null when nothing. */
  dropped: "pictures" | "titles" | null;
  /** The document right after the change (undo only applies while it is unchanged). */
  doc: PMNode;
}

/**
 * "Ordinary text": the block around the cursor becomes plain paragraphs. Messages keep their
 * senders' names in front of their words ("Ruth: "), and lose senders and pictures; a poem or
 * song loses its title and author.
 */
export function toOrdinary(ed: Editor): OrdinaryResult | null {
  const { state } = ed;
  const at = blockAt(state);
  if (!at) return null;
  const { lines, pictures } = plainLines(state, at, (i) => ({ inset: null, section: null, sceneId: i === 0 ? at.node.attrs.sceneId : null }));
  let dropped: OrdinaryResult["dropped"] = pictures ? "pictures" : null;
  if (isVerse(at) && (String(at.node.attrs.title ?? "").trim() || String(at.node.attrs.revaro ?? "").trim())) dropped = "titles";
  const tr: Transaction = state.tr.replaceWith(at.pos, at.pos + at.node.nodeSize, lines);
  tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(at.pos + 1, tr.doc.content.size))));
  ed.view.dispatch(tr.scrollIntoView());
  return { dropped, doc: ed.state.doc };
}

// ---- keys, prompts and pictures ----------------------------------------------------

function enterInMessages(ed: Editor): boolean {
  const { state } = ed;
  const sel = state.selection;
  const at = blockAt(state);
  if (!at || !isMessages(at) || !sel.empty || sel.$from.parentOffset !== sel.$from.parent.content.size) return false;
  // An empty message: the usual Enter (it leaves the exchange).
  if (!at.line.textContent.trim() && !at.line.attrs.photo) return false;
  const infos = infosOf(at.node);
  const side = sideAfter(infos, at.index);
  const sender = senderFor(infos, at.index + 1, side);
  const tr = state.tr.split(sel.$from.pos, 1, [{ type: state.schema.nodes.paragraph, attrs: lineAttrs(at.line, { textAlign: alignOf(side), sender, photo: null, sceneId: null }) }]);
  ed.view.dispatch(tr.scrollIntoView());
  return true;
}

function enterInLetter(ed: Editor): boolean {
  const { state } = ed;
  const sel = state.selection;
  const at = blockAt(state);
  if (!at || !isLetter(at) || !sel.empty || at.index !== 0 || sel.$from.parentOffset !== sel.$from.parent.content.size) return false;
  const next = at.node.maybeChild(1);
  if (!at.line.textContent.trim() || !next || next.content.size) return false;
  // The greeting is written: the empty line below is where the letter goes on.
  const pos = at.linePos + at.line.nodeSize + 1;
  ed.view.dispatch(state.tr.setSelection(TextSelection.create(state.doc, pos)).scrollIntoView());
  return true;
}

function backspaceInMessages(ed: Editor): boolean {
  const { state } = ed;
  const sel = state.selection;
  const at = blockAt(state);
  if (!at || !isMessages(at) || !sel.empty || sel.$from.parentOffset !== 0 || at.line.content.size || !at.line.attrs.photo) return false;
  return setLineAttr(ed, { photo: null });
}

/** A line's prompt while it is empty. */
export function promptFor(block: PMNode, index: number, greetingName = "Sam"): string | null {
  const line = block.child(index);
  if (line.content.size) return null;
  if (block.type.name === "passage" && block.attrs.kind === "texts") {
    if (line.attrs.photo) return "A caption, if you like";
    const side = sideOf(line.attrs.textAlign);
    return side === "me" ? "Your reply" : side === "note" ? "A time or note" : "Their message";
  }
  if (block.type.name === "passage" && block.attrs.kind === "letter") {
    if (line.attrs.textAlign === "right") return "Sign-off, such as “Yours, Tom”";
    if (index === 0) return `Dear ${greetingName},`;
    if (index === 1 && block.childCount >= 3) return "Your message";
  }
  return null;
}

const pictureKey = new PluginKey<number>("vnMessagePictures");

export interface SetApartKeysOptions {
  /** A message picture's address (a data URL), or null while it is read or when it cannot be. */
  pictureUrl: (path: string, ready: () => void) => string | null;
}

export const SetApartKeys = Extension.create<SetApartKeysOptions>({
  name: "vnSetApart",
  addOptions: () => ({ pictureUrl: () => null }),
  addKeyboardShortcuts() {
    const ed = () => this.editor;
    return {
      Enter: () => enterInMessages(ed()) || enterInLetter(ed()),
      Tab: () => swapSide(ed()) || stepInset(ed(), 1),
      "Shift-Tab": () => swapSide(ed()) || stepInset(ed(), -1),
      Backspace: () => backspaceInMessages(ed()),
    };
  },
  addProseMirrorPlugins() {
    const pictureUrl = this.options.pictureUrl;
    return [
      new Plugin({
        key: pictureKey,
        props: {
          decorations(state) {
            const decos: Decoration[] = [];
            state.doc.descendants((node, pos) => {
              if (node.type.name !== "passage" && node.type.name !== "verse") return node.type.name === "columns" || node.type.name === "doc";
              const texts = node.type.name === "passage" && node.attrs.kind === "texts";
              node.forEach((line, offset, index) => {
                const at = pos + 1 + offset;
                const prompt = promptFor(node, index);
                if (prompt) decos.push(Decoration.node(at, at + line.nodeSize, { class: "vn-prompt", "data-prompt": prompt }));
                if (!texts) return;
                const sender = typeof line.attrs.sender === "string" ? line.attrs.sender : "";
                const photo = typeof line.attrs.photo === "string" ? line.attrs.photo : "";
                if (photo) {
                  decos.push(
                    Decoration.widget(at + 1, (view) => {
                      const url = pictureUrl(photo, () => view.dispatch(view.state.tr.setMeta(pictureKey, Date.now())));
                      const el = document.createElement(url ? "img" : "span");
                      el.className = "vn-msg-picture";
                      el.setAttribute("contenteditable", "false");
                      if (url) (el as HTMLImageElement).src = url;
                      else el.textContent = "Picture";
                      return el;
                    }, { side: -1, key: `pic:${photo}:${Boolean(pictureUrl(photo, () => undefined))}`, ignoreSelection: true }),
                  );
                }
                if (sender && sideOf(line.attrs.textAlign) !== "note") {
                  decos.push(
                    Decoration.widget(at + 1, () => {
                      const el = document.createElement("span");
                      el.className = "vn-msg-sender";
                      el.setAttribute("contenteditable", "false");
                      el.textContent = sender;
                      return el;
                    }, { side: -2, key: `sender:${sender}`, ignoreSelection: true }),
                  );
                }
              });
              return false;
            });
            return decos.length ? DecorationSet.create(state.doc, decos) : null;
          },
        },
      }),
    ];
  },
});
