// Letters, text messages and verse: the looks that hold for the whole book (kept in the
// manifest's `document` record) and the pure rules of messages. The editor and every export read
// the looks through here, so both agree on the defaults; chapter openers are in chapterOpener.ts.
import { TYPEFACES } from "../data/typefaces";
import { isRecord } from "../shared/storage";

/** A stored choice, or the fallback when it is none of them. */
export const pick = <T extends string>(v: unknown, choices: readonly T[], fallback: T): T => (choices.includes(v as T) ? (v as T) : fallback);

export const ONLY_OWNERS = "Only the book’s owner and co-writers can change this";

/** Owners and co-writers change book-wide looks; a book that is not shared is its owner's. */
export const canChangeLooks = (role: string | undefined | null): boolean => role === undefined || role === null || role === "owner" || role === "cowriter";

// ---- letters and messages ----------------------------------------------------------

export const LETTER_LOOKS = ["plain", "italic", "hand"] as const;
export const TEXTS_LOOKS = ["bubbles", "plain"] as const;
export const BUBBLE_COLOURS = ["blue", "green", "purple", "grey"] as const;
export const NAME_PLACES = ["above", "below"] as const;
export type LetterLook = (typeof LETTER_LOOKS)[number];
export type TextsLook = (typeof TEXTS_LOOKS)[number];
export type BubbleColour = (typeof BUBBLE_COLOURS)[number];
export type NamePlace = (typeof NAME_PLACES)[number];

export interface PassageLooks {
  letter: LetterLook;
  font: string;
  texts: TextsLook;
  textColours: BubbleColour;
  textNames: NamePlace;
}

export const DEFAULT_HAND_FONT = "caveat";

const FONT_ID = /^[A-Za-z0-9_-]{1,80}$/;

/** The handwriting faces: the delivered typefaces of the script category. */
export const HAND_FONTS: { id: string; label: string; bold: boolean }[] = TYPEFACES.filter((t) => t.category === "script").map((t) => ({ id: t.id, label: t.label, bold: t.styles.includes("bold") }));
/** The face of messages in bubbles. */
export const MESSAGE_FONT = { id: "source-sans", label: "Source Sans 3", bold: true };

/** A handwriting font id the program has files for (the default for any other). */
export const handFontOf = (id: string) => (HAND_FONTS.some((f) => f.id === id) ? id : DEFAULT_HAND_FONT);

/** The looks of letters and messages from the `document` record; anything unknown reads as its default. */
export function passageLooks(document: unknown): PassageLooks {
  const p = isRecord(document) && isRecord(document.passages) ? document.passages : {};
  return {
    letter: pick(p.letter, LETTER_LOOKS, "plain"),
    font: typeof p.font === "string" && FONT_ID.test(p.font) ? p.font : DEFAULT_HAND_FONT,
    texts: pick(p.texts, TEXTS_LOOKS, "bubbles"),
    textColours: pick(p.textColours, BUBBLE_COLOURS, "blue"),
    textNames: pick(p.textNames, NAME_PLACES, "above"),
  };
}

export interface Ink {
  ground: string;
  ink: string;
}

export const BUBBLES: Record<BubbleColour, { label: string; theirs: Ink; mine: Ink }> = {
  blue: { label: "Blue", theirs: { ground: "#e6e8ec", ink: "#16181b" }, mine: { ground: "#1d5fbf", ink: "#ffffff" } },
  green: { label: "Green", theirs: { ground: "#e6e8ec", ink: "#16181b" }, mine: { ground: "#1c7442", ink: "#ffffff" } },
  purple: { label: "Purple", theirs: { ground: "#ece8f5", ink: "#16181b" }, mine: { ground: "#5b3a9e", ink: "#ffffff" } },
  grey: { label: "Grey", theirs: { ground: "#e8e8e8", ink: "#161616" }, mine: { ground: "#242424", ink: "#ffffff" } },
};

/** Times and notes between messages. */
export const NOTE_COLOUR = "#6b7178";

export const LETTER_LOOK_INFO: Record<LetterLook, { label: string; hint: string }> = {
  plain: { label: "Plain", hint: "Set in from the margins, in the book’s own type" },
  italic: { label: "Italic", hint: "In italics" },
  hand: { label: "Handwritten", hint: "In a handwriting font" },
};

export const TEXTS_LOOK_INFO: Record<TextsLook, { label: string; hint: string }> = {
  bubbles: { label: "Bubbles", hint: "Messages in rounded bubbles, one side to each person" },
  plain: { label: "Plain", hint: "Messages as lines of text, each with its sender’s name" },
};

const lowerFirst = (s: string) => s.charAt(0).toLowerCase() + s.slice(1);
export const letterLookTip = (l: LetterLook) => "Every letter in this book: " + lowerFirst(LETTER_LOOK_INFO[l].hint);
export const textsLookTip = (l: TextsLook) => "Every conversation in this book: " + lowerFirst(TEXTS_LOOK_INFO[l].hint);
export const colourTip = (c: BubbleColour) => BUBBLES[c].label + " bubbles, throughout the book";

// ---- the sides of messages --------------------------------------------------------

export type Side = "them" | "me" | "note";

/** A message's side follows its paragraph's alignment. */
export const sideOf = (textAlign: unknown): Side => (textAlign === "right" ? "me" : textAlign === "center" ? "note" : "them");
export const alignOf = (side: Side): "right" | "center" | null => (side === "me" ? "right" : side === "note" ? "center" : null);
export const otherSide = (side: Side): "them" | "me" => (side === "me" ? "them" : "me");

export const MAX_SENDER = 40;

/** A sender's name as stored: trimmed, at most 40 characters, null when empty. */
export function senderName(text: string): string | null {
  const t = text.trim().slice(0, MAX_SENDER).trim();
  return t ? t : null;
}

// A letter, then up to 28 letters, full stops, apostrophes, spaces or hyphens, then ": ".
const NAME_PREFIX = /^(\p{L}[\p{L}.'’ -]{0,28}):\s/u;
const isMe = (name: string) => /^(me|i)$/i.test(name);
/** The name the user's own messages go by once they are other text (read back as theirs). */
export const ME_NAME = "Me";

/** The sender named at a line's start and how many characters the name and colon take, or null. */
export function namePrefix(text: string): { name: string; length: number } | null {
  const m = NAME_PREFIX.exec(text);
  if (!m) return null;
  const name = m[1].trim();
  if (!name || name.split(/\s+/).length > 3) return null;
  return { name, length: m[0].length };
}

export interface MessageLine {
  side: "them" | "me";
  sender: string | null;
  /** Characters taken off the front (the name, the colon and the space). */
  cut: number;
}

/**
 * Lines turned into messages. A line beginning with a name and ": " is that sender's message with
 * the name taken out; "me" and "I" are the user's character, on the right without a sender; when
 * nobody is, the second distinct name goes right and every other name left. A line without a
 * name takes the side opposite to the line before it (the first goes left).
 */
export function messagesFromLines(lines: string[]): MessageLine[] {
  const named = lines.map(namePrefix);
  const hasMe = named.some((n) => n && isMe(n.name));
  const distinct: string[] = [];
  for (const n of named) if (n && !isMe(n.name) && !distinct.some((d) => d.toLowerCase() === n.name.toLowerCase())) distinct.push(n.name);
  const rightName = hasMe ? null : (distinct[1]?.toLowerCase() ?? null);
  const out: MessageLine[] = [];
  let before: "them" | "me" | null = null;
  for (const n of named) {
    let line: MessageLine;
    if (!n) line = { side: before === null ? "them" : otherSide(before), sender: null, cut: 0 };
    else if (isMe(n.name)) line = { side: "me", sender: null, cut: n.length };
    else line = { side: n.name.toLowerCase() === rightName ? "me" : "them", sender: senderName(n.name), cut: n.length };
    out.push(line);
    before = line.side;
  }
  return out;
}

export interface MessageInfo {
  side: Side;
  sender: string | null;
}

/**
 * The sender of a new message on `side` at `index`: the last sender on that side before it, or
 * else the first sender on that side anywhere in the exchange.
 */
export function senderFor(messages: MessageInfo[], index: number, side: Side): string | null {
  for (let i = Math.min(index, messages.length) - 1; i >= 0; i--) if (messages[i].side === side && messages[i].sender) return messages[i].sender;
  return messages.find((m) => m.side === side && m.sender)?.sender ?? null;
}

/** The side a message started after `index` takes: opposite to the last message that is not a note. */
export function sideAfter(messages: MessageInfo[], index: number): "them" | "me" {
  for (let i = Math.min(index, messages.length - 1); i >= 0; i--) if (messages[i].side !== "note") return otherSide(messages[i].side);
  return "them";
}

// ---- verse -----------------------------------------------------------------------

export const VERSE_PLACES: { id: "left" | "indent" | "centre"; label: string; hint: string }[] = [
  { id: "left", label: "Margin", hint: "At the left margin" },
  { id: "indent", label: "Indented", hint: "A step in from the margin" },
  { id: "centre", label: "Middle", hint: "In the middle of the page, its lines level on the left" },
];
export const versePlaceOf = (v: unknown): "left" | "indent" | "centre" => (v === "left" || v === "centre" ? v : "indent");

export const MAX_INSET = 8;
/** A line's inset as stored: a whole number of steps from 0 to 8. */
export const insetOf = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? Math.max(0, Math.min(MAX_INSET, Math.round(v))) : 0);

export const STANZA_NAMES = ["Intro", "Verse", "Verse 1", "Verse 2", "Verse 3", "Pre-chorus", "Chorus", "Bridge", "Outro", "Refrain"];

/** Text without a leading dash (an author or a source written "— Name"). */
export const withoutDash = (s: string) => s.trim().replace(/^[—–-]+\s*/, "").trim();

/** The `document` record with some looks of letters and messages changed. */
export function withPassages(document: unknown, change: Partial<PassageLooks>): Record<string, unknown> {
  const doc = isRecord(document) ? { ...document } : {};
  doc.passages = { ...passageLooks(document), ...change };
  return doc;
}
