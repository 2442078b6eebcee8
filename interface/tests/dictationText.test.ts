import { describe, expect, it } from 'vitest';

import { DictationProcessor, processChunk } from '../src/features/dictation/textProcessor';

const text = (raw: string, autoDialogue = true) =>
  processChunk(raw, { autoDialogue, startsSentence: true })
    .map((i) => (i.type === 'text' ? i.text : i.type === 'paragraph' ? '¶' : '§'))
    .join('|');

describe('dictation text', () => {
  it('quotes dialogue around a tag with a phrase, without a tagger', () => {
    expect(text("I don't know comma said Sam comma rubbing his chin comma it might be period")).toBe(
      '“I don’t know,” said Sam, rubbing his chin, “it might be.”',
    );
  });

  it('keeps punctuation words used as nouns, and literal words', () => {
    expect(text('the first period of the war', false)).toBe('The first period of the war');
    expect(text('write literal period here', false)).toBe('Write period here');
    expect(text('a brief exclamation was heard', false)).toBe('A brief exclamation was heard');
  });

  it('keeps a pronoun tag lower-case after a question and its closing quote', () => {
    expect(text('where are you going question mark she asked period')).toBe('“Where are you going?” she asked.');
  });

  it('quotes the words after a leading tag', () => {
    expect(text('Sam said comma come here period')).toBe('Sam said, “Come here.”');
  });

  it('turns spoken marks and breaks into items', () => {
    expect(text('hello comma world full stop new paragraph next one scene break the end', false)).toBe(
      'Hello, world.|¶|Next one|§|The end',
    );
    expect(text('wait, comma then dot dot dot go', false)).toBe('Wait, then… go');
    expect(text('i think so', false)).toBe('I think so');
    expect(text('   ', false)).toBe('');
  });
});

describe('spoken quotation commands', () => {
  const run = (chunks: string[]) => {
    const p = new DictationProcessor({ autoDialogue: true });
    return chunks.map((c) => p.process(c, { startsSentence: true }).map((it) => (it.type === 'text' ? it.text : '¶')).join('|'));
  };
  it.each([
    [['open quote come here comma close quote she said period'], ['“Come here,” she said.']],
    [['he wrote begin single quote maybe end single quote period'], ['He wrote ‘maybe’.']],
    [['quote stop period unquote'], ['“Stop.”']],
    [['the quote of the day was good period'], ['The quote of the day was good.']],
    [['literal quote is a word period'], ['Quote is a word.']],
    // The open quote carries over: the bare "quote" of the next chunk closes it.
    [['quote wait period', 'not yet period quote'], ['“Wait.', 'Not yet.”']],
  ])('%j types %j', (chunks, typed) => expect(run(chunks)).toEqual(typed));
});

describe('quotation marks the recogniser wrote', () => {
  it.each([
    ['He said "come here." Then she left.', 'He said “come here.” Then she left.'],
    ['“Hello,” she said.', '“Hello,” she said.'],
    ["'Tis the '90s, the dogs' bones", '’Tis the ’90s, the dogs’ bones'],
    ['rock \'n\' roll', 'Rock ’n’ roll'],
    // Curly quotes keep a sentence's capital for the word inside them.
    ['He left. ‘maybe,’ she thought.', 'He left. ‘Maybe,’ she thought.'],
    // Spoken commands place the quotes; the recogniser's own are dropped.
    ['open quote "hi" close quote', '“Hi”'],
  ])('%j types %j', (raw, typed) => expect(text(raw, false)).toBe(typed));
});

describe('a new paragraph when another character speaks', () => {
  const run = (chunks: string[], opts: { autoParagraph?: boolean; atBlockStart?: boolean } = {}) => {
    const p = new DictationProcessor({ autoDialogue: true, autoParagraph: opts.autoParagraph ?? true });
    return chunks.map((c) =>
      p.process(c, { startsSentence: true, atBlockStart: opts.atBlockStart }).map((it) => (it.type === 'text' ? it.text : '¶')).join('|'),
    );
  };
  it.each([
    // Names after and before the quotes, and pronouns.
    [['"Come here," said Sam. "No," said Ann.'], ['“Come here,” said Sam.|¶|“No,” said Ann.']],
    [['Sam said, "come here." Ann said, "no."'], ['Sam said, “come here.”|¶|Ann said, “no.”']],
    [['"Come here," he said. "No," she said.'], ['“Come here,” he said.|¶|“No,” she said.']],
    // A question's tag belongs to it.
    [['"Where?" she asked. "Home," he said.'], ['“Where?” she asked.|¶|“Home,” he said.']],
    // The pattern rules' quotes and spoken quote commands count too.
    [['come here comma said Sam period no comma said Ann period'], ['“Come here,” said Sam.|¶|“No,” said Ann.']],
    [['open quote hi close quote said Sam period open quote bye close quote said Ann period'], ['“Hi” said Sam.|¶|“Bye” said Ann.']],
    // The same speaker, a name after a pronoun, an unknown speaker or narration in between: no paragraph.
    [['"Come," said Sam. "Now," said Sam.'], ['“Come,” said Sam. “Now,” said Sam.']],
    [['"Come here," Sam said. "No," she said.'], ['“Come here,” Sam said. “No,” she said.']],
    [['"Come here," said Sam. "No." Ann said, "go."'], ['“Come here,” said Sam. “No.” Ann said, “go.”']],
    [['"Come," said Sam. Ann left. "No," said Ann.'], ['“Come,” said Sam. Ann left. “No,” said Ann.']],
    // The last speaker is kept from chunk to chunk.
    [['"Come here," said Sam.', '"No," said Ann.'], ['“Come here,” said Sam.', '¶|“No,” said Ann.']],
  ])('%j types %j', (chunks, typed) => expect(run(chunks)).toEqual(typed));

  it('starts none when turned off, at the start of a block, or inside a sentence begun before', () => {
    expect(run(['"Come here," said Sam. "No," said Ann.'], { autoParagraph: false })).toEqual([
      '“Come here,” said Sam. “No,” said Ann.',
    ]);
    expect(run(['"Come here," said Sam.', '"No," said Ann.'], { atBlockStart: true })).toEqual([
      '“Come here,” said Sam.',
      '“No,” said Ann.',
    ]);
    const p = new DictationProcessor({ autoDialogue: true, autoParagraph: true });
    p.process('"Come here," said Sam.', { startsSentence: true });
    const show = (items: ReturnType<DictationProcessor['process']>) => items.map((it) => (it.type === 'text' ? it.text : '¶')).join('|');
    expect(show(p.process('"no," said Ann.', { startsSentence: false }))).toBe('“no,” said Ann.');
    expect(show(p.process('"Go," said Sam.', { startsSentence: true }))).toBe('¶|“Go,” said Sam.');
  });
});
