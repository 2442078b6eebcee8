// The XML of a part from outside, kept as it is unpacked without the white space between its
// elements: a part padded with white space then costs what its text costs, not what it unpacks to.
// White space is kept as written inside the elements whose white space is text (a run's text, a
// field's instruction), inside attribute values and inside CDATA; anywhere else it means nothing to
// the readers, so a run of it between text becomes one space and one beside a tag goes. Comments
// go. A document type is refused: Word never writes one, and one can declare entities that swell
// without end; so is a reference to an entity, since without one none is declared. Given a count,
// the elements and the characters of text are counted against the limits of what a document may
// hold as they pass, so a part that holds too much is refused before it is kept whole.
import type { ContentCount } from "./importLimits";

/** Local names of the elements whose white space is their text. */
const TEXT_ELEMENTS = new Set(["t", "delText", "instrText", "delInstrText"]);

const LT = 60; // <
const GT = 62; // >
const SLASH = 47;
const BANG = 33;
const DQUOTE = 34;
const SQUOTE = 39;
const MINUS = 45;
const RSQB = 93;

/** An entity reference other than XML's own five and character references. */
const UNDECLARED = /&(?!(?:amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);)/;

const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 13;

const enum State {
  Text,
  /** Inside a tag, outside attribute values. */
  Tag,
  /** Inside an attribute value. */
  Quote,
  /** Just after "<!": which declaration is not known yet. */
  Declaration,
  Comment,
  Cdata,
}

export class DocumentTypeRefused extends Error {}

export class XmlSqueezer {
  private readonly out: string[] = [];
  private state = State.Text;
  private quote = 0;
  /** In text: white space seen and not yet written. */
  private heldSpace = false;
  /** In text: something other than white space since the last tag. */
  private textSeen = false;
  /** The last tag opened an element whose white space is its text. */
  private keepSpace = false;
  /** The current tag's name so far (long enough for every name kept above). */
  private name = "";
  private nameDone = false;
  private closing = false;
  private lastInTag = 0;
  /** The characters after "<!" while it isn't known what they begin. */
  private declaration = "";
  /** How far the end of a comment ("-->") or of CDATA ("]]>") has been seen. */
  private endRun = 0;
  private keptChars = 0;

  constructor(private readonly count?: ContentCount) {}

  /** The characters kept so far. */
  get length(): number {
    return this.keptChars;
  }

  private emit(s: string) {
    if (!s) return;
    this.out.push(s);
    this.keptChars += s.length;
  }

  /** Takes the next piece of the text; throws DocumentTypeRefused at a document type. */
  push(s: string): void {
    let from = 0; // start of the stretch written as it stands
    const flush = (to: number) => {
      if (to > from) this.emit(s.slice(from, to));
      from = to;
    };
    const n = s.length;
    let text = 0;
    for (let i = 0; i < n; i++) {
      const c = s.charCodeAt(i);
      switch (this.state) {
        case State.Text:
          if (c !== LT && (this.keepSpace || !isSpace(c))) text++;
          if (c === LT) {
            if (!this.keepSpace) this.heldSpace = false;
            this.state = State.Tag;
            this.name = "";
            this.nameDone = false;
            this.closing = false;
            this.lastInTag = LT;
            continue;
          }
          if (this.keepSpace) continue;
          if (isSpace(c)) {
            flush(i);
            from = i + 1;
            this.heldSpace = true;
            continue;
          }
          if (this.heldSpace) {
            if (this.textSeen) this.emit(" ");
            this.heldSpace = false;
          }
          this.textSeen = true;
          continue;
        case State.Tag:
          if (this.lastInTag === LT && c === BANG) {
            this.state = State.Declaration;
            this.declaration = "";
            continue;
          }
          if (c === DQUOTE || c === SQUOTE) {
            this.quote = c;
            this.state = State.Quote;
            this.nameDone = true;
            this.lastInTag = c;
            continue;
          }
          if (isSpace(c)) {
            // One space stands for any run of them between a tag's name and its attributes.
            flush(i);
            from = i + 1;
            if (this.lastInTag !== 32) this.emit(" ");
            this.nameDone = true;
            this.lastInTag = 32;
            continue;
          }
          if (c === GT) {
            this.endTag();
            continue;
          }
          if (!this.nameDone) {
            if (c === SLASH && !this.name) this.closing = true;
            else if (c === SLASH) this.nameDone = true;
            else if (this.name.length < 32) this.name += s[i];
          }
          this.lastInTag = c;
          continue;
        case State.Quote:
          if (c === this.quote) {
            this.state = State.Tag;
            this.lastInTag = c;
          }
          continue;
        case State.Declaration:
          this.declaration += s[i];
          if (this.declaration === "--") {
            // A comment: kept empty.
            flush(i + 1);
            this.state = State.Comment;
            this.endRun = 0;
          } else if (this.declaration === "[CDATA[") {
            this.state = State.Cdata;
            this.endRun = 0;
          } else if (!"--".startsWith(this.declaration) && !"[CDATA[".startsWith(this.declaration)) {
            // A document type, an entity or any other declaration.
            throw new DocumentTypeRefused();
          }
          continue;
        case State.Comment:
          if (c === MINUS) this.endRun++;
          else if (c === GT && this.endRun >= 2) {
            this.emit("-->");
            from = i + 1;
            this.state = State.Text;
            this.textSeen = false;
          } else this.endRun = 0;
          continue;
        case State.Cdata:
          text++;
          if (c === RSQB) this.endRun++;
          else if (c === GT && this.endRun >= 2) {
            this.state = State.Text;
            this.textSeen = true;
          } else this.endRun = 0;
          continue;
      }
    }
    if (this.state !== State.Comment) flush(n);
    this.count?.addText(text);
  }

  private endTag() {
    const selfClosing = this.lastInTag === SLASH;
    const local = this.name.slice(this.name.indexOf(":") + 1);
    if (!this.closing) this.count?.element(local);
    this.keepSpace = !this.closing && !selfClosing && TEXT_ELEMENTS.has(local);
    this.state = State.Text;
    this.textSeen = false;
    this.heldSpace = false;
  }

  /** The kept text; throws DocumentTypeRefused when it names an entity (none can be declared). */
  text(): string {
    const text = this.out.join("");
    if (UNDECLARED.test(text)) throw new DocumentTypeRefused();
    return text;
  }
}
