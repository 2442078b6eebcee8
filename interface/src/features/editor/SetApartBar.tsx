// The toolbar of the letter, exchange of messages or poem the cursor is in: its lines' places,
// senders and pictures, the book-wide looks (owners and co-writers only) and "Ordinary text".
import { useEffect, useReducer, useRef, useState } from "react";
import type { Editor } from "@tiptap/core";
import { importManuscriptImageBytes } from "../../bridge/commands";
import { notify } from "../../stores/notices";
import {
  BUBBLES,
  BUBBLE_COLOURS,
  HAND_FONTS,
  LETTER_LOOKS,
  LETTER_LOOK_INFO,
  MAX_SENDER,
  ONLY_OWNERS,
  STANZA_NAMES,
  TEXTS_LOOKS,
  TEXTS_LOOK_INFO,
  VERSE_PLACES,
  colourTip,
  handFontOf,
  insetOf,
  letterLookTip,
  passageLooks,
  senderName,
  sideOf,
  textsLookTip,
  versePlaceOf,
  type PassageLooks,
  type Side,
} from "../../document/setApart";
import { blockAt, isLetter, isMessages, isVerse, setBlockAttrs, setLineAttr, setMessageSide, setStanzaName, stanzaNameAt, stepInset } from "./setApartEdit";
import { ordinaryText } from "./tools";

export interface SetApartBarProps {
  editor: Editor | null;
  folderName: string;
  /** The manifest's `document` record (the looks). */
  document: unknown;
  /** Whether this person may change the book-wide looks (owners and co-writers). */
  canChangeLooks: boolean;
  readOnly: boolean;
  onLooks: (change: Partial<PassageLooks>) => void;
}

const PICTURE_TYPES: Record<string, string> = { "image/png": "png", "image/jpeg": "jpg", "image/gif": "gif" };

export function SetApartBar(props: SetApartBarProps) {
  const { editor, readOnly } = props;
  const [, tick] = useReducer((n: number) => n + 1, 0);
  const [closed, setClosed] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!editor) return;
    editor.on("transaction", tick);
    // A press in the text brings closed controls back.
    const dom = editor.view.dom;
    const open = () => setClosed(false);
    dom.addEventListener("mousedown", open);
    return () => {
      editor.off("transaction", tick);
      dom.removeEventListener("mousedown", open);
    };
  }, [editor]);
  if (!editor || editor.isDestroyed) return null;
  const at = blockAt(editor.state);
  if (!at || closed) return null;
  const looks = passageLooks(props.document);
  const lookLock = !props.canChangeLooks || readOnly;
  const lookTitle = (tip: string) => (props.canChangeLooks ? tip : ONLY_OWNERS);
  const keep = (e: React.MouseEvent) => e.preventDefault();
  const act = (f: () => void) => () => {
    f();
    editor.commands.focus();
  };

  const kindLabel = isMessages(at) ? "Text messages" : isLetter(at) ? "Letter or note" : isVerse(at) ? (at.node.attrs.kind === "song" ? "Song" : "Poem") : "Set apart";
  const parts: React.ReactNode[] = [];

  if (isMessages(at)) {
    const side = sideOf(at.line.attrs.textAlign);
    const sideButton = (s: Side, label: string, title: string) => (
      <button key={s} type="button" className={side === s ? "vn-tool vn-tool-on" : "vn-tool"} data-testid={`message-side-${s}`} aria-pressed={side === s} title={title} disabled={readOnly} onMouseDown={keep} onClick={act(() => setMessageSide(editor, s))}>
        {label}
      </button>
    );
    parts.push(
      <span key="sides" className="vn-bar-group" role="group" aria-label="Side">
        {sideButton("them", "Theirs", "Their message, on the left (Tab changes sides)")}
        {sideButton("note", "Time or note", "A time or note between the messages")}
        {sideButton("me", "Mine", "Your character’s message, on the right (Tab changes sides)")}
      </span>,
      <SenderField key="sender" editor={editor} disabled={readOnly || side === "note"} value={typeof at.line.attrs.sender === "string" ? at.line.attrs.sender : ""} note={side === "note"} />,
      <span key="looks" className="vn-bar-group" role="group" aria-label="Messages look">
        {TEXTS_LOOKS.map((l) => (
          <button key={l} type="button" className={looks.texts === l ? "vn-tool vn-tool-on" : "vn-tool"} data-testid={`texts-look-${l}`} aria-pressed={looks.texts === l} disabled={lookLock} title={lookTitle(textsLookTip(l))} onMouseDown={keep} onClick={() => props.onLooks({ texts: l })}>
            {TEXTS_LOOK_INFO[l].label}
          </button>
        ))}
      </span>,
      <span key="colours" className="vn-bar-group" role="group" aria-label="Bubble colours">
        {BUBBLE_COLOURS.map((c) => (
          <button key={c} type="button" className={looks.textColours === c ? "vn-swatch vn-tool-on" : "vn-swatch"} data-testid={`texts-colour-${c}`} aria-pressed={looks.textColours === c} aria-label={BUBBLES[c].label} disabled={lookLock} title={lookTitle(colourTip(c))} style={{ background: BUBBLES[c].mine.ground }} onMouseDown={keep} onClick={() => props.onLooks({ textColours: c })} />
        ))}
      </span>,
    );
    if (looks.texts === "bubbles")
      parts.push(
        <span key="names" className="vn-bar-group" role="group" aria-label="Names">
          <button type="button" className={looks.textNames === "above" ? "vn-tool vn-tool-on" : "vn-tool"} data-testid="texts-names-above" disabled={lookLock} title={lookTitle("Throughout the book, a sender’s name stands over their first bubble, as phones show it")} onMouseDown={keep} onClick={() => props.onLooks({ textNames: "above" })}>
            Name above
          </button>
          <button type="button" className={looks.textNames === "below" ? "vn-tool vn-tool-on" : "vn-tool"} data-testid="texts-names-below" disabled={lookLock} title={lookTitle("Throughout the book, a sender’s name stands under their last bubble")} onMouseDown={keep} onClick={() => props.onLooks({ textNames: "below" })}>
            Name below
          </button>
        </span>,
      );
    const hasPhoto = typeof at.line.attrs.photo === "string" && !!at.line.attrs.photo;
    parts.push(
      <button key="picture" type="button" className="vn-tool" data-testid="message-picture" disabled={readOnly || side === "note"} title={side === "note" ? "A time or note can’t hold a picture" : hasPhoto ? "Change picture" : "Picture"} onMouseDown={keep} onClick={() => fileRef.current?.click()}>
        {hasPhoto ? "Change picture" : "Picture"}
      </button>,
      <input
        key="file"
        ref={fileRef}
        type="file"
        accept="image/png,image/jpeg,image/gif"
        hidden
        data-testid="message-picture-file"
        onChange={async (e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (!file) return;
          try {
            const ext = PICTURE_TYPES[file.type];
            if (!ext) throw new Error("Choose a PNG, JPEG or GIF picture.");
            const path = await importManuscriptImageBytes(props.folderName, ext, new Uint8Array(await file.arrayBuffer()));
            if (!editor.isDestroyed) setLineAttr(editor, { photo: path });
          } catch (err) {
            notify.error("That picture couldn't be added", err);
          }
        }}
      />,
    );
  }

  if (isLetter(at)) {
    const align = at.line.attrs.textAlign ?? null;
    const alignButton = (value: null | "center" | "right", label: string, title: string, id: string) => (
      <button key={id} type="button" className={align === value ? "vn-tool vn-tool-on" : "vn-tool"} data-testid={`letter-line-${id}`} disabled={readOnly} title={title} onMouseDown={keep} onClick={act(() => setLineAttr(editor, { textAlign: value }))}>
        {label}
      </button>
    );
    parts.push(
      <span key="align" className="vn-bar-group" role="group" aria-label="This line">
        {alignButton(null, "Left", "This line on the left", "left")}
        {alignButton("center", "Middle", "This line in the middle: a heading or a date", "centre")}
        {alignButton("right", "Right", "This line on the right: a date or a sign-off", "right")}
      </span>,
      <span key="looks" className="vn-bar-group" role="group" aria-label="Letter look">
        {LETTER_LOOKS.map((l) => (
          <button key={l} type="button" className={looks.letter === l ? "vn-tool vn-tool-on" : "vn-tool"} data-testid={`letter-look-${l}`} aria-pressed={looks.letter === l} disabled={lookLock} title={lookTitle(letterLookTip(l))} onMouseDown={keep} onClick={() => props.onLooks({ letter: l })}>
            {LETTER_LOOK_INFO[l].label}
          </button>
        ))}
      </span>,
    );
    if (looks.letter === "hand")
      parts.push(
        <label key="font" className="vn-bar-field" title={lookTitle("The handwriting font for every letter in this book")}>
          Handwriting font{" "}
          <select data-testid="letter-font" disabled={lookLock} value={handFontOf(looks.font)} onChange={(e) => props.onLooks({ font: e.target.value })}>
            {HAND_FONTS.map((f) => (
              <option key={f.id} value={f.id}>
                {f.label}
              </option>
            ))}
          </select>
        </label>,
      );
  }

  if (isVerse(at)) {
    const song = at.node.attrs.kind === "song";
    const place = versePlaceOf(at.node.attrs.place);
    const inset = insetOf(at.line.attrs.inset);
    parts.push(
      <span key="kind" className="vn-bar-group" role="group" aria-label="Kind">
        <button type="button" className={!song ? "vn-tool vn-tool-on" : "vn-tool"} data-testid="verse-poem" disabled={readOnly} title="This is a poem" onMouseDown={keep} onClick={act(() => setBlockAttrs(editor, { kind: "poem" }))}>
          Poem
        </button>
        <button type="button" className={song ? "vn-tool vn-tool-on" : "vn-tool"} data-testid="verse-song" disabled={readOnly} title="This is a song: its stanzas can be named" onMouseDown={keep} onClick={act(() => setBlockAttrs(editor, { kind: "song" }))}>
          Song
        </button>
      </span>,
      <span key="place" className="vn-bar-group" role="group" aria-label="Place">
        {VERSE_PLACES.map((p) => (
          <button key={p.id} type="button" className={place === p.id ? "vn-tool vn-tool-on" : "vn-tool"} data-testid={`verse-place-${p.id}`} disabled={readOnly} title={p.hint} onMouseDown={keep} onClick={act(() => setBlockAttrs(editor, { place: p.id }))}>
            {p.label}
          </button>
        ))}
      </span>,
      <span key="inset" className="vn-bar-group" role="group" aria-label="Step">
        <button type="button" className="vn-tool" data-testid="verse-outdent" disabled={readOnly || inset === 0} title="Move this line back a step (Shift + Tab)" onMouseDown={keep} onClick={act(() => stepInset(editor, -1))}>
          ⇤
        </button>
        <button type="button" className="vn-tool" data-testid="verse-indent" disabled={readOnly || inset === 8} title="Move this line in a step (Tab)" onMouseDown={keep} onClick={act(() => stepInset(editor, 1))}>
          ⇥
        </button>
      </span>,
      <BlockText key="title" editor={editor} attr="title" label="Title" value={String(at.node.attrs.title ?? "")} disabled={readOnly} />,
      <BlockText key="revaro" editor={editor} attr="revaro" label="Revaro" value={String(at.node.attrs.revaro ?? "")} disabled={readOnly} />,
    );
    if (song) parts.push(<StanzaName key="stanza" editor={editor} value={stanzaNameAt(editor.state)} disabled={readOnly} />);
  }

  const ordinaryTip = isMessages(at) ? "Make these messages ordinary text again, with their names" : "Take the letter, poem or other block away, keeping the words";
  parts.push(
    <button key="ordinary" type="button" className="vn-tool" data-testid="set-apart-ordinary" disabled={readOnly} title={ordinaryTip} onMouseDown={keep} onClick={() => ordinaryText(editor)}>
      Ordinary text
    </button>,
  );

  return (
    <div className="vn-block-bar" data-testid="set-apart-bar" data-kind={isVerse(at) ? String(at.node.attrs.kind) : String(at.node.attrs.kind)} role="toolbar" aria-label={kindLabel}>
      <span className="vn-block-bar-label">{kindLabel}</span>
      {parts}
      <span className="vn-toolbar-spacer" />
      <button type="button" className="vn-tool" data-testid="set-apart-close" aria-label="Close" title="Close these controls (press in the text to bring them back)" onMouseDown={keep} onClick={() => setClosed(true)}>
        ×
      </button>
    </div>
  );
}

function SenderField({ editor, value, disabled, note }: { editor: Editor; value: string; disabled: boolean; note: boolean }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const commit = () => {
    const next = senderName(text);
    if (next !== (value || null)) setLineAttr(editor, { sender: next });
  };
  return (
    <label className="vn-bar-field" title={note ? "A time or note has no sender" : "Sender’s name"}>
      <input data-testid="message-sender" placeholder="Name" aria-label="Sender’s name" maxLength={MAX_SENDER} disabled={disabled} value={note ? "" : text} onChange={(e) => setText(e.target.value)} onBlur={commit} onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          commit();
          editor.commands.focus();
        }
      }} />
    </label>
  );
}

function BlockText({ editor, attr, label, value, disabled }: { editor: Editor; attr: "title" | "revaro"; label: string; value: string; disabled: boolean }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const commit = () => {
    if (text !== value) setBlockAttrs(editor, { [attr]: text.slice(0, 200) });
  };
  return (
    <label className="vn-bar-field">
      <input data-testid={`verse-${attr}`} placeholder={label} aria-label={label} disabled={disabled} value={text} onChange={(e) => setText(e.target.value)} onBlur={commit} onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          commit();
          editor.commands.focus();
        }
      }} />
    </label>
  );
}

const OWN = "__own";

function StanzaName({ editor, value, disabled }: { editor: Editor; value: string | null; disabled: boolean }) {
  const listed = value === null || STANZA_NAMES.includes(value);
  const [own, setOwn] = useState(listed ? "" : (value ?? ""));
  const [owning, setOwning] = useState(!listed);
  useEffect(() => {
    const l = value === null || STANZA_NAMES.includes(value);
    setOwning(!l);
    setOwn(l ? "" : (value ?? ""));
  }, [value]);
  return (
    <label className="vn-bar-field" title="Name the stanza the cursor is in">
      Stanza name{" "}
      <select
        data-testid="verse-stanza"
        disabled={disabled}
        value={owning ? OWN : (value ?? "")}
        onChange={(e) => {
          const v = e.target.value;
          if (v === OWN) {
            setOwning(true);
            return;
          }
          setOwning(false);
          setStanzaName(editor, v || null);
        }}
      >
        <option value="">No name</option>
        {STANZA_NAMES.map((n) => (
          <option key={n} value={n}>
            {n}
          </option>
        ))}
        <option value={OWN}>Own name</option>
      </select>
      {owning && (
        <input data-testid="verse-stanza-own" placeholder="Or your own" aria-label="Or your own" disabled={disabled} value={own} onChange={(e) => setOwn(e.target.value)} onBlur={() => setStanzaName(editor, own || null)} onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            setStanzaName(editor, own || null);
            editor.commands.focus();
          }
        }} />
      )}
    </label>
  );
}
