import { type TaggerModel, tagTokens } from './tagger';

// Turns one recognised chunk of dictation into what is typed: spoken
// punctuation and quotation commands, dialogue quoted by the pattern rules,
// paragraph and scene breaks, spacing, capitals and curly quotes.

export type DictationItem = { type: 'text'; text: string } | { type: 'paragraph' } | { type: 'sceneBreak' };

export interface ProcessOptions {
  autoDialogue: boolean;
  startsSentence: boolean;
  // The loaded dialogue tagger; without one the pattern rules quote.
  tagger?: TaggerModel | null;
}

const OPEN_D = '\uE000';
const CLOSE_D = '\uE001';
const OPEN_S = '\uE002';
const CLOSE_S = '\uE003';
const PARA = '\uE004';
const SCENE = '\uE005';
// Stops the capital at the start of a quotation that resumes a sentence.
const CONTINUED = '\uE006';

const NOUN_BEFORE = new Set(
  ('the a an this that these those his her their its my our your same first last next whole entire brief short ' +
    'long early late during of in for through throughout within over').split(' '),
);
const NOUN_AFTER = new Set(
  ('of in was were is are when which from until before after between had has began ended lasted style piece ' +
    'drama furniture costume poet novel that while').split(' '),
);

// Spoken marks in the order they are applied; `noun` marks the words that
// stay words when used as nouns.
const SPOKEN: { words: string[]; mark: string; noun: boolean }[] = [
  { words: ['question', 'mark'], mark: '?', noun: false },
  { words: ['exclamation', 'mark'], mark: '!', noun: false },
  { words: ['exclamation', 'point'], mark: '!', noun: false },
  { words: ['exclamation'], mark: '!', noun: true },
  { words: ['full', 'stop'], mark: '.', noun: false },
  { words: ['period'], mark: '.', noun: true },
  { words: ['semicolon'], mark: ';', noun: false },
  { words: ['semi', 'colon'], mark: ';', noun: false },
  { words: ['semi-colon'], mark: ';', noun: false },
  { words: ['colon'], mark: ':', noun: true },
  { words: ['comma'], mark: ',', noun: false },
  { words: ['ellipsis'], mark: '…', noun: true },
  { words: ['dot', 'dot', 'dot'], mark: '…', noun: true },
  { words: ['em', 'dash'], mark: '—', noun: false },
  { words: ['long', 'dash'], mark: '—', noun: false },
  { words: ['dash'], mark: '—', noun: true },
  { words: ['open', 'paren'], mark: '(', noun: false },
  { words: ['open', 'parenthesis'], mark: '(', noun: false },
  { words: ['open', 'bracket'], mark: '(', noun: false },
  { words: ['close', 'paren'], mark: ')', noun: false },
  { words: ['close', 'parenthesis'], mark: ')', noun: false },
  { words: ['close', 'bracket'], mark: ')', noun: false },
  { words: ['new', 'paragraph'], mark: PARA, noun: false },
  { words: ['next', 'paragraph'], mark: PARA, noun: false },
  { words: ['new', 'line'], mark: PARA, noun: false },
  { words: ['scene', 'break'], mark: SCENE, noun: false },
];

const MARKS = new Set(['—', '…', ',', '.', ';', ':', '!', '?', '(', ')']);
const END_MARKS = new Set(['.', '!', '?']);
const PRONOUNS = new Set(['he', 'she', 'they', 'i', 'we', 'you', 'it']);
export const SPEECH_VERBS = new Set(
  ('said asked replied whispered shouted yelled called cried muttered murmured answered added continued snapped ' +
    'exclaimed demanded suggested insisted warned admitted agreed protested begged growled hissed breathed ' +
    'stammered sighed offered announced declared began managed barked').split(' '),
);

interface Tok {
  t: string;
  protected?: boolean;
  spoken?: boolean;
  // A quotation mark the recogniser wrote: whether it opens, and the
  // character before it in the recognised text.
  quote?: { opens: boolean; before: string };
}

const TOKEN = /[\p{L}\p{N}]+(?:['’-][\p{L}\p{N}]+)*|[—…,.;:!?()]|["“”'‘’]/gu;
const QUOTE_CHARS = new Set(['"', '“', '”', "'", '‘', '’']);
const DOUBLE_QUOTES = new Set(['"', '“', '”']);
// A straight quote opens after nothing, white space or one of these.
const OPENS_AFTER = /^$|[\s(\[{<—–‘“]/u;

function tokenize(text: string): Tok[] {
  return [...text.matchAll(TOKEN)].map((m) => {
    const t = m[0];
    if (!QUOTE_CHARS.has(t)) return { t };
    const before = m.index ? text[m.index - 1] : '';
    const opens = t === '“' || t === '‘' ? true : t === '”' || (t === '’' && /[\p{L}\p{N}]/u.test(before)) ? false : OPENS_AFTER.test(before);
    return { t, quote: { opens, before } };
  });
}

const isQuotePiece = (t: Tok | undefined) => !!t?.quote;

const lower = (t: Tok | undefined) => (t ? t.t.toLowerCase().replace(/’/g, "'") : '');
const isWord = (t: Tok | undefined) => !!t && /[\p{L}\p{N}]/u.test(t.t[0]) && !isMarker(t.t);
const isMarker = (s: string) => s.length === 1 && s >= '\uE000' && s <= '\uE0FF';
const isMark = (t: Tok | undefined) => !!t && MARKS.has(t.t);

function matchAt(toks: Tok[], i: number, words: string[]): boolean {
  for (let k = 0; k < words.length; k++) {
    const tok = toks[i + k];
    if (!tok || tok.protected || lower(tok) !== words[k]) return false;
  }
  return true;
}

function usedAsNoun(toks: Tok[], i: number, len: number): boolean {
  return NOUN_BEFORE.has(lower(toks[i - 1])) || NOUN_AFTER.has(lower(toks[i + len]));
}

// "literal" before a command word writes the word itself.
function protectLiterals(toks: Tok[]): Tok[] {
  const out: Tok[] = [];
  for (let i = 0; i < toks.length; i++) {
    const w = lower(toks[i]);
    if ((w === 'literal' || w === 'literally') && !toks[i].protected) {
      const hit = SPOKEN.find((s) => matchAt(toks, i + 1, s.words)) ?? (['quote', 'unquote'].includes(lower(toks[i + 1])) ? { words: [lower(toks[i + 1])] } : undefined);
      if (hit) {
        for (let k = 1; k <= hit.words.length; k++) toks[i + k].protected = true;
        continue;
      }
    }
    out.push(toks[i]);
  }
  return out;
}

export type SpokenQuote = 'double' | 'single' | null;

const QUOTE_NOUNS = new Set(['quote', 'quotes', 'quotation']);

// Spoken quotation commands ("open quote", "end single quotation", "unquote",
// a bare "quote" that toggles) become quotation markers; a comma or full
// stop the recogniser put after one is dropped. Returns whether there were any.
function applyQuoteCommands(toks: Tok[], open: SpokenQuote): { toks: Tok[]; had: boolean; open: SpokenQuote } {
  const out: Tok[] = [];
  let had = false;
  let i = 0;
  const emit = (t: string, len: number) => {
    out.push({ t, spoken: true });
    had = true;
    i += len;
    if ([',', '.'].includes(toks[i]?.t ?? '') && !toks[i].spoken) i++;
  };
  while (i < toks.length) {
    const w = toks[i].protected ? '' : lower(toks[i]);
    const next = toks[i + 1]?.protected ? '' : lower(toks[i + 1]);
    const third = toks[i + 2]?.protected ? '' : lower(toks[i + 2]);
    const opening = ['open', 'begin', 'start'].includes(w);
    const closing = ['close', 'end'].includes(w);
    if (opening || closing) {
      const kind = next === 'single' ? 'single' : next === 'double' ? 'double' : null;
      const noun = kind ? third : next;
      const ok = kind === 'single' ? noun === 'quote' || noun === 'quotation' : QUOTE_NOUNS.has(noun);
      if (ok) {
        const single = kind === 'single';
        emit(single ? (opening ? OPEN_S : CLOSE_S) : opening ? OPEN_D : CLOSE_D, kind ? 3 : 2);
        open = opening ? (single ? 'single' : 'double') : null;
        continue;
      }
    }
    if (w === 'unquote') {
      emit(CLOSE_D, 1);
      open = null;
      continue;
    }
    if (w === 'quote' && !usedAsNoun(toks, i, 1)) {
      const closes = open === 'double';
      emit(closes ? CLOSE_D : OPEN_D, 1);
      open = closes ? null : 'double';
      continue;
    }
    out.push(toks[i]);
    i++;
  }
  return { toks: out, had, open };
}

function applySpoken(toks: Tok[]): Tok[] {
  let cur = toks;
  for (const s of SPOKEN) {
    const out: Tok[] = [];
    for (let i = 0; i < cur.length; i++) {
      if (matchAt(cur, i, s.words) && !(s.noun && usedAsNoun(cur, i, s.words.length))) {
        // A mark the recogniser put before the spoken one, or right after
        // it, gives way to the spoken mark.
        const last = out[out.length - 1];
        if (isMark(last) && !last.spoken && [',', '.'].includes(last.t)) out.pop();
        out.push({ t: s.mark, spoken: true });
        i += s.words.length - 1;
        if (isMark(cur[i + 1]) && !cur[i + 1].spoken && [',', '.'].includes(cur[i + 1].t)) i++;
        continue;
      }
      out.push(cur[i]);
    }
    cur = out;
  }
  return cur;
}

// Two marks in a row keep the second, except before "…".
function collapseMarks(toks: Tok[]): Tok[] {
  const out: Tok[] = [];
  for (const t of toks) {
    const prev = out[out.length - 1];
    if (isMark(t) && isMark(prev) && t.t !== '…' && !['(', ')'].includes(t.t) && !['(', ')'].includes(prev.t))
      out.pop();
    out.push(t);
  }
  return out;
}

// A speech tag at `i`: subject then verb or verb then subject, then
// optionally a word in "ly" and "to"/"at" and a word. Its length, or 0.
export function tagLength(toks: Tok[], i: number): number {
  return speechTag(toks, i)?.length ?? 0;
}

// The speech tag at `i` with its subject (lower case), or null.
function speechTag(toks: Tok[], i: number): { length: number; subject: string } | null {
  const cap = (t: Tok | undefined) => isWord(t) && /^\p{Lu}/u.test(t!.t);
  const verb = (t: Tok | undefined) => SPEECH_VERBS.has(lower(t));
  const subject = (j: number): number => {
    if (PRONOUNS.has(lower(toks[j]))) return 1;
    if (cap(toks[j]) && !verb(toks[j])) return cap(toks[j + 1]) && !verb(toks[j + 1]) ? 2 : 1;
    return 0;
  };
  let n = 0;
  let who: Tok[] = [];
  const s = subject(i);
  if (s && verb(toks[i + s])) {
    n = s + 1;
    who = toks.slice(i, i + s);
  } else if (verb(toks[i])) {
    const s2 = subject(i + 1);
    if (s2) {
      n = 1 + s2;
      who = toks.slice(i + 1, i + 1 + s2);
    }
  }
  if (!n) return null;
  if (isWord(toks[i + n]) && /ly$/i.test(toks[i + n].t)) n++;
  if (['to', 'at'].includes(lower(toks[i + n])) && isWord(toks[i + n + 1])) n += 2;
  return { length: n, subject: who.map(lower).join(' ') };
}

// After a tag: ", " and a phrase whose first word ends in "ing", up to the
// next comma or end mark. Its length, or 0.
function ingPhrase(toks: Tok[], i: number): number {
  if (toks[i]?.t !== ',' || !isWord(toks[i + 1]) || !/ing$/i.test(toks[i + 1].t)) return 0;
  let j = i + 1;
  while (j < toks.length && isWord(toks[j])) j++;
  return j - i;
}

const allWords = (toks: Tok[], a: number, b: number) => b > a && toks.slice(a, b).every(isWord);

function quoteSentence(s: Tok[]): Tok[] {
  const q = (t: string) => ({ t });
  // Rule 1: words, comma, tag [, -ing phrase], comma, more words.
  for (let c = 1; c < s.length; c++) {
    if (s[c].t !== ',' || !allWords(s, 0, c)) continue;
    const tag = tagLength(s, c + 1);
    if (!tag) continue;
    let j = c + 1 + tag;
    j += ingPhrase(s, j);
    if (s[j]?.t === ',' && isWord(s[j + 1])) {
      let end = s.length;
      while (end > j + 1 && END_MARKS.has(s[end - 1].t)) end--;
      if (!allWords(s, j + 1, end)) continue;
      return [q(OPEN_D), ...s.slice(0, c + 1), q(CLOSE_D), ...s.slice(c + 1, j + 1), q(OPEN_D), { t: CONTINUED },
        ...s.slice(j + 1), q(CLOSE_D)];
    }
  }
  // Rule 2: words, one of , ? !, tag [, -ing phrase], optional end mark.
  for (let c = 1; c < s.length; c++) {
    if (![',', '?', '!'].includes(s[c].t) || !allWords(s, 0, c)) continue;
    const tag = tagLength(s, c + 1);
    if (!tag) continue;
    let j = c + 1 + tag;
    j += ingPhrase(s, j);
    if (j === s.length || (j === s.length - 1 && END_MARKS.has(s[j].t)))
      return [q(OPEN_D), ...s.slice(0, c + 1), q(CLOSE_D), ...s.slice(c + 1)];
  }
  // Rule 3: tag, comma, words.
  const tag = tagLength(s, 0);
  if (tag && s[tag]?.t === ',' && isWord(s[tag + 1])) {
    let end = s.length;
    while (end > tag + 1 && END_MARKS.has(s[end - 1].t)) end--;
    if (allWords(s, tag + 1, end)) return [...s.slice(0, tag + 1), q(OPEN_D), ...s.slice(tag + 1), q(CLOSE_D)];
  }
  return s;
}

// Sentences run to an end mark; a sentence that is only a tag joins the one
// before when that ends in "?" or "!".
function sentences(toks: Tok[]): Tok[][] {
  const out: Tok[][] = [];
  let cur: Tok[] = [];
  for (const t of toks) {
    cur.push(t);
    if (END_MARKS.has(t.t)) {
      out.push(cur);
      cur = [];
    }
  }
  if (cur.length) out.push(cur);
  const joined: Tok[][] = [];
  for (const s of out) {
    const prev = joined[joined.length - 1];
    const onlyTag = tagLength(s, 0) > 0 && s.slice(tagLength(s, 0)).every((t) => END_MARKS.has(t.t));
    if (prev && onlyTag && ['?', '!'].includes(prev[prev.length - 1].t)) prev.push(...s);
    else joined.push(s);
  }
  return joined;
}

// The tagger's labels for the new tokens, read with the history before them.
export function tagNew(model: TaggerModel, history: readonly string[], tokens: readonly string[]) {
  return tagTokens(model, [...history, ...tokens]).slice(history.length);
}

// How far after a quotation closed on a comma another one still resumes it.
const RESUME_TOKENS = 10;

interface TaggerRun {
  toks: Tok[];
  // Whether the last quotation runs on into the next chunk.
  open: boolean;
}

// Quotation spans from the tagger's labels: a start opens one, inside
// extends or opens one, outside closes. One-word spans and spans the tagger
// is unsure of (mean chance of not being outside under 0.7) are dropped. A
// quotation open from the chunk before goes on until an outside token, and a
// start on the first token does not open a second one. A quotation that
// resumes soon after one closed on a comma ("…,” said Sam, “it…") goes on
// the same sentence: no paragraph and no capital.
function quoteWithTagger(
  all: Tok[],
  model: TaggerModel,
  history: readonly string[],
  wasOpen: boolean,
  paragraphs: { on: boolean; atBlockStart: boolean },
): TaggerRun {
  // Quotation marks the recogniser wrote are not tokens of the tagger.
  const toks = all.filter((t) => !isQuotePiece(t));
  const tags = tagNew(model, history, toks.map((t) => t.t));
  const spans: { a: number; b: number; cont: boolean }[] = [];
  let open = wasOpen ? 0 : -1;
  let cont = wasOpen;
  const close = (end: number) => {
    if (open >= 0) spans.push({ a: open, b: end, cont });
    open = -1;
    cont = false;
  };
  tags.forEach((tag, i) => {
    if (tag.label === 1) {
      if (i === 0 && wasOpen) return;
      close(i);
      open = i;
    } else if (tag.label === 2) {
      if (open < 0) open = i;
    } else close(i);
  });
  const runsOn = open >= 0;
  if (runsOn) spans.push({ a: open, b: toks.length, cont });
  const kept = spans.filter(({ a, b, cont: c }) => {
    if (c) return true;
    if (b - a === 1 && /[\p{L}\p{N}]/u.test(toks[a].t[0])) return false;
    let sum = 0;
    for (let i = a; i < b; i++) sum += 1 - tags[i].probs[0];
    return sum / (b - a) >= 0.7;
  });
  const last = kept[kept.length - 1];
  const stillOpen = runsOn && !!last && last.b === toks.length;
  const out: Tok[] = [];
  let k = 0;
  let i = 0;
  // Where the last quotation that ended on a comma closed.
  let commaClose = -Infinity;
  for (const t of all) {
    if (isQuotePiece(t)) {
      out.push(t);
      continue;
    }
    const span = kept[k];
    if (span && span.a === i && !span.cont) {
      if (i - commaClose <= RESUME_TOKENS) out.push({ t: OPEN_D }, { t: CONTINUED });
      else {
        if (paragraphs.on && tags[i].paragraph >= 0.7 && !(i === 0 && paragraphs.atBlockStart)) out.push({ t: PARA });
        out.push({ t: OPEN_D });
      }
    }
    out.push(t);
    if (span && span.b === i + 1) {
      if (!(stillOpen && span === last)) {
        out.push({ t: CLOSE_D });
        if (t.t === ',') commaClose = i + 1;
      }
      k++;
    }
    i++;
  }
  // A continuing quotation with no tokens of its own closes at once.
  if (wasOpen && toks.length === 0) out.push({ t: CLOSE_D });
  return { toks: out, open: stillOpen };
}

// Text the recogniser quoted itself: a paragraph starts before an opening
// quote where the tagger expects one. A straight quote opens only at the
// start or after a space, "(" or a dash.
function paragraphsBeforeQuotes(toks: Tok[], model: TaggerModel, history: readonly string[], atBlockStart: boolean): Tok[] {
  const words = toks.filter((t) => !isQuotePiece(t));
  const tags = tagNew(model, history, words.map((t) => t.t));
  const out: Tok[] = [];
  let i = 0;
  toks.forEach((t, j) => {
    if (!t.quote) {
      out.push(t);
      i++;
      return;
    }
    const opening = t.t === '“' || (t.t === '"' && /^$|[\s(—–-]/u.test(t.quote.before));
    const starts = toks.slice(j + 1).some((n) => !isQuotePiece(n)) && tags[i] && tags[i].paragraph >= 0.7;
    if (opening && starts && !(i === 0 && atBlockStart)) out.push({ t: PARA });
    out.push(t);
  });
  return out;
}

const isOpeningQuote = (t: Tok) => t.t === OPEN_D || t.t === OPEN_S || (!!t.quote && t.quote.opens && DOUBLE_QUOTES.has(t.t));
const isClosingQuote = (t: Tok) => t.t === CLOSE_D || t.t === CLOSE_S || (!!t.quote && !t.quote.opens && DOUBLE_QUOTES.has(t.t));

// Sentences for telling speakers apart: each runs to ".", "!" or "?" with
// the closing quotes after it; a sentence that is only a speech tag ("she
// asked.") belongs to the question or exclamation before it.
function speakerSentences(toks: Tok[]): Tok[][] {
  const out: Tok[][] = [];
  let cur: Tok[] = [];
  let ended = false;
  for (const t of toks) {
    if (ended && !isClosingQuote(t)) {
      out.push(cur);
      cur = [];
      ended = false;
    }
    cur.push(t);
    if (END_MARKS.has(t.t)) ended = true;
  }
  if (cur.length) out.push(cur);
  const joined: Tok[][] = [];
  for (const s of out) {
    const prev = joined[joined.length - 1];
    const tag = tagLength(s, 0);
    const onlyTag = tag > 0 && s.slice(tag).every((t) => END_MARKS.has(t.t));
    const prevEnd = prev?.filter((t) => !isClosingQuote(t)).pop()?.t;
    if (prev && onlyTag && (prevEnd === '?' || prevEnd === '!')) prev.push(...s);
    else joined.push(s);
  }
  return joined;
}

// Who speaks a sentence: the tag right after a closing quote, else a tag
// that ends within 40 characters before an opening quote.
function speakerOf(s: Tok[]): string | null {
  for (let k = 0; k < s.length; k++) {
    if (!isClosingQuote(s[k])) continue;
    const tag = speechTag(s, k + 1);
    if (tag) return tag.subject;
  }
  for (let k = 0; k < s.length; k++) {
    if (!isOpeningQuote(s[k])) continue;
    let chars = 0;
    for (let j = k - 1; j >= 0; j--) {
      chars += s[j].t.length + 1;
      if (chars > 40) break;
      const tag = speechTag(s, j);
      if (tag && j + tag.length <= k) return tag.subject;
    }
  }
  return null;
}

const NO_SPACE_BEFORE = new Set([',', '.', '!', '?', ';', ':', ')', '…', '—', CLOSE_D, CLOSE_S, CONTINUED, PARA, SCENE]);
const NO_SPACE_AFTER = new Set(['(', '—', OPEN_D, OPEN_S, CONTINUED, PARA, SCENE]);

function render(toks: Tok[]): string {
  let out = '';
  let prev: Tok | undefined;
  for (const tok of toks) {
    const glued = tok.quote ? !tok.quote.opens : NO_SPACE_BEFORE.has(tok.t);
    const after = prev ? (prev.quote ? prev.quote.opens : NO_SPACE_AFTER.has(prev.t)) : true;
    if (out && !glued && !after) out += ' ';
    out += tok.t;
    prev = tok;
  }
  return out;
}

function capitalise(text: string, startsSentence: boolean): string {
  let cap = startsSentence;
  let out = '';
  const chars = [...text];
  for (let i = 0; i < chars.length; i++) {
    const c = chars[i];
    if (/\p{L}/u.test(c)) {
      if (cap) {
        // After "?" or "!" and a closing quote, a pronoun or speech verb tag
        // stays lower-case.
        const before = out.replace(/\s+$/, '');
        const word = text.slice([...chars.slice(0, i)].join('').length).match(/^[\p{L}]+/u)?.[0] ?? '';
        if (/[\uE001\uE003”’"]$/.test(before) && /[?!.,]$/.test(before.slice(0, -1)) &&
            ((PRONOUNS.has(word.toLowerCase()) && word.toLowerCase() !== 'i') || SPEECH_VERBS.has(word.toLowerCase())))
          out += c.toLowerCase();
        else out += c.toUpperCase();
      } else out += c;
      cap = false;
      continue;
    }
    if (/[.!?]/.test(c) || c === PARA || c === SCENE || c === OPEN_D) cap = true;
    else if (c === CONTINUED) cap = false;
    else if (!(/\s/.test(c) || c === CLOSE_D || c === CLOSE_S || c === OPEN_S || c === '…' || c === '(' || c === ')' || '“”‘’'.includes(c)))
      cap = false;
    out += c;
  }
  return out.replace(/(^|[^\p{L}])i(?![\p{L}.])/gu, '$1I');
}

function markersToQuotes(text: string): string {
  return text
    .replace(/\uE000/g, '“')
    .replace(/\uE001/g, '”')
    .replace(/\uE002/g, '‘')
    .replace(/\uE003/g, '’')
    .replace(/\uE006/g, '');
}

const ELIDED = /^(?:(?:em|tis|twas|twere|til|cause|round|bout|cept|n)(?![\p{L}\p{N}])|\p{N})/iu;

// The straight quotes left in one typed piece become curly: a quote opens
// after nothing, white space or an opening bracket, dash or quote; an
// apostrophe that starts an elided word ("'tis", "'90s") is a right one.
function curlyStraight(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    const prev = out.slice(-1);
    if (c === '"') out += OPENS_AFTER.test(prev) ? '“' : '”';
    else if (c === "'") {
      const elided = !/[\p{L}\p{N}]/u.test(prev) && ELIDED.test(text.slice(i + 1));
      out += elided ? '’' : OPENS_AFTER.test(prev) ? '‘' : '’';
    } else out += c;
  }
  return out;
}

export interface ChunkContext {
  startsSentence: boolean;
  atBlockStart?: boolean;
  // The speaker paused for 3 s or more before this chunk.
  afterLongPause?: boolean;
}

export interface ProcessorOptions {
  autoDialogue: boolean;
  autoParagraph?: boolean;
  pauseParagraphs?: boolean;
}

export const HISTORY_TOKENS = 48;

function itemsOf(typed: string): DictationItem[] {
  const items: DictationItem[] = [];
  for (const part of typed.split(/([\uE004\uE005])/)) {
    if (part === PARA) items.push({ type: 'paragraph' });
    else if (part === SCENE) items.push({ type: 'sceneBreak' });
    else if (part.trim()) items.push({ type: 'text', text: curlyStraight(part.trim()) });
  }
  // Repeated paragraph starts become one.
  return items.filter((it, i) => !(it.type === 'paragraph' && items[i - 1]?.type === 'paragraph'));
}

// The text processor of one dictation run: what it remembers from chunk to
// chunk (the tagger's open quotation and the last words it read) lives here.
export class DictationProcessor {
  private history: string[] = [];
  private taggerOpen = false;
  private spokenQuote: SpokenQuote = null;
  private lastSpeaker: string | null = null;
  private lastDialogue = false;

  constructor(private readonly opts: ProcessorOptions) {}

  reset(): void {
    this.history = [];
    this.taggerOpen = false;
    this.spokenQuote = null;
    this.lastSpeaker = null;
    this.lastDialogue = false;
  }

  // A new paragraph when the dialogue passes from one speaker to another:
  // both known, different, and both pronouns or both names ("he" after
  // "Sam" may be Sam again). Never an empty paragraph at a block start, nor
  // one inside a sentence that the text before the cursor began.
  private speakerParagraphs(toks: Tok[], ctx: ChunkContext): Tok[] {
    const out: Tok[] = [];
    for (const s of speakerSentences(toks)) {
      const first = out.length === 0;
      const dialogue = s.some((t) => isOpeningQuote(t) || isClosingQuote(t));
      const speaker = dialogue ? speakerOf(s) : null;
      const prev = this.lastSpeaker;
      const change =
        this.lastDialogue && !!prev && !!speaker && prev !== speaker &&
        PRONOUNS.has(prev) === PRONOUNS.has(speaker);
      if (change && !(first && (ctx.atBlockStart || !ctx.startsSentence))) out.push({ t: PARA });
      out.push(...s);
      this.lastDialogue = dialogue;
      this.lastSpeaker = speaker;
    }
    return out;
  }

  /** The last tokens read, at most 48, oldest first. */
  get recent(): readonly string[] {
    return this.history;
  }

  get quotationOpen(): boolean {
    return this.taggerOpen;
  }

  process(raw: string, ctx: ChunkContext, tagger?: TaggerModel | null): DictationItem[] {
    const text = raw.replace(/\s+/g, ' ').trim();
    if (!text) return [];
    let toks = tokenize(text);
    const words = toks.filter((t) => !isQuotePiece(t)).map((t) => t.t);
    toks = protectLiterals(toks);
    const commands = applyQuoteCommands(toks, this.spokenQuote);
    toks = commands.toks;
    this.spokenQuote = commands.open;
    // Spoken commands place the quotes; the recogniser's own go.
    if (commands.had) toks = toks.filter((t) => !(t.quote && DOUBLE_QUOTES.has(t.t)));
    toks = applySpoken(toks);
    toks = collapseMarks(toks);
    const recogniserQuoted = !commands.had && toks.some((t) => t.quote && DOUBLE_QUOTES.has(t.t));
    const quoted = commands.had || recogniserQuoted;
    if (this.opts.autoDialogue && tagger && !quoted) {
      const run = quoteWithTagger(toks, tagger, this.history, this.taggerOpen, {
        on: !!this.opts.autoParagraph,
        atBlockStart: !!ctx.atBlockStart,
      });
      toks = run.toks;
      this.taggerOpen = run.open;
    } else {
      if (this.taggerOpen) toks = [{ t: CLOSE_D }, ...toks];
      this.taggerOpen = false;
      if (this.opts.autoDialogue && !quoted) toks = sentences(toks).flatMap(quoteSentence);
      if (recogniserQuoted && tagger && this.opts.autoParagraph)
        toks = paragraphsBeforeQuotes(toks, tagger, this.history, !!ctx.atBlockStart);
    }
    this.history = [...this.history, ...words].slice(-HISTORY_TOKENS);
    if (this.opts.autoParagraph) toks = this.speakerParagraphs(toks, ctx);
    const items = itemsOf(markersToQuotes(capitalise(render(toks), ctx.startsSentence)));
    if (ctx.afterLongPause && this.opts.pauseParagraphs && ctx.startsSentence && !ctx.atBlockStart && items[0]?.type !== 'paragraph')
      items.unshift({ type: 'paragraph' });
    return items;
  }

  /** What stopping adds: the closing quote of a quotation the tagger left open. */
  finish(): DictationItem[] {
    const open = this.taggerOpen;
    this.taggerOpen = false;
    return open ? [{ type: 'text', text: '”' }] : [];
  }
}

// One chunk on its own, as if dictation stopped after it.
export function processChunk(raw: string, options: ProcessOptions): DictationItem[] {
  const p = new DictationProcessor({ autoDialogue: options.autoDialogue });
  const items = p.process(raw, { startsSentence: options.startsSentence }, options.tagger);
  const end = p.finish();
  const last = items[items.length - 1];
  if (end.length && last?.type === 'text') last.text += '”';
  else items.push(...end);
  return items;
}
