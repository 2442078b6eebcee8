import { describe, expect, it } from 'vitest';

import { loadTagger, parseTagger, shapeClass, tagTokens } from '../src/features/dictation/tagger';
import { DictationProcessor, HISTORY_TOKENS, processChunk, tagNew } from '../src/features/dictation/textProcessor';

// A tiny tagger file in the shipped format, with seeded weights.
function tinyTagger(opts: { drop?: string; emb?: number; hidden?: number } = {}) {
  const emb = opts.emb ?? 3;
  const hidden = opts.hidden ?? 2;
  const vocab = ['<pad>', '<unk>', 'said', 'sam'];
  let seed = 11;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648 - 0.5);
  const tensors: { name: string; shape: number[]; offset: number; length: number }[] = [];
  const data: number[] = [];
  const add = (name: string, shape: number[]) => {
    const length = shape.reduce((a, b) => a * b, 1);
    if (name !== opts.drop) tensors.push({ name, shape, offset: data.length, length });
    for (let i = 0; i < length; i++) data.push(rand());
  };
  add('emb.weight', [vocab.length, emb]);
  add('shape.weight', [7, 8]);
  for (let l = 0; l < 2; l++)
    for (const d of ['', '_reverse']) {
      const input = l === 0 ? emb + 8 : 2 * hidden;
      add(`lstm.weight_ih_l${l}${d}`, [4 * hidden, input]);
      add(`lstm.weight_hh_l${l}${d}`, [4 * hidden, hidden]);
      add(`lstm.bias_ih_l${l}${d}`, [4 * hidden]);
      add(`lstm.bias_hh_l${l}${d}`, [4 * hidden]);
    }
  add('q.weight', [3, 2 * hidden]);
  add('q.bias', [3]);
  add('p.weight', [1, 2 * hidden]);
  add('p.bias', [1]);
  const header = new TextEncoder().encode(JSON.stringify({ vocab, emb, hidden, layers: 2, shapes: 7, tensors }));
  const buf = new ArrayBuffer(4 + header.length + 4 * data.length);
  const view = new DataView(buf);
  view.setUint32(0, header.length, true);
  new Uint8Array(buf, 4, header.length).set(header);
  data.forEach((v, i) => view.setFloat32(4 + header.length + 4 * i, v, true));
  return { buf, data, tensors, emb, hidden, vocab };
}

// A double-precision reference of the same network, written plainly.
function reference(t: ReturnType<typeof tinyTagger>, tokens: string[]) {
  const w = (name: string) => {
    const e = t.tensors.find((x) => x.name === name)!;
    return t.data.slice(e.offset, e.offset + e.length).map((v) => Math.fround(v));
  };
  const H = t.hidden;
  const sig = (x: number) => 1 / (1 + Math.exp(-x));
  let xs = tokens.map((tok) => {
    const id = Math.max(t.vocab.indexOf(tok.toLowerCase()), 1);
    const s = shapeClass(tok);
    return [...w('emb.weight').slice(id * t.emb, id * t.emb + t.emb), ...w('shape.weight').slice(s * 8, s * 8 + 8)];
  });
  for (let l = 0; l < 2; l++) {
    const dir = (d: string, rev: boolean) => {
      const wih = w(`lstm.weight_ih_l${l}${d}`), whh = w(`lstm.weight_hh_l${l}${d}`);
      const b = w(`lstm.bias_ih_l${l}${d}`).map((v, i) => v + w(`lstm.bias_hh_l${l}${d}`)[i]);
      const n = xs[0].length;
      let h = new Array(H).fill(0), c = new Array(H).fill(0);
      const out: number[][] = [];
      const order = xs.map((_, i) => (rev ? xs.length - 1 - i : i));
      for (const ti of order) {
        const g = b.map((bv, r) => bv + xs[ti].reduce((s, x, j) => s + wih[r * n + j] * x, 0) + h.reduce((s, x, j) => s + whh[r * H + j] * x, 0));
        c = c.map((cv, j) => sig(g[H + j]) * cv + sig(g[j]) * Math.tanh(g[2 * H + j]));
        h = c.map((cv, j) => sig(g[3 * H + j]) * Math.tanh(cv));
        out[ti] = h;
      }
      return out;
    };
    const f = dir('', false), bk = dir('_reverse', true);
    xs = xs.map((_, i) => [...f[i], ...bk[i]]);
  }
  return xs.map((x) => {
    const q = [0, 1, 2].map((k) => w('q.bias')[k] + x.reduce((s, v, j) => s + w('q.weight')[k * 2 * H + j] * v, 0));
    const e = q.map((v) => Math.exp(v));
    const sum = e.reduce((a, b) => a + b);
    return { probs: e.map((v) => v / sum), paragraph: sig(w('p.bias')[0] + x.reduce((s, v, j) => s + w('p.weight')[j] * v, 0)) };
  });
}

describe('dialogue tagger', () => {
  it('matches a plain reference of the network on a tiny model', () => {
    const t = tinyTagger();
    const model = parseTagger(t.buf);
    const tokens = ['I', 'know', ',', 'said', 'Sam', 'NASA', '42', 'McCoy'];
    const got = tagTokens(model, tokens);
    const want = reference(t, tokens);
    got.forEach((g, i) => {
      g.probs.forEach((p, k) => expect(p).toBeCloseTo(want[i].probs[k], 5));
      expect(g.paragraph).toBeCloseTo(want[i].paragraph, 5);
      expect(g.probs[g.label]).toBe(Math.max(...g.probs));
    });
  });

  it('classifies word shapes', () => {
    expect(['said', 'Sam', 'I', 'NASA', '42', ',', 'McCoy'].map(shapeClass)).toEqual([1, 2, 2, 3, 4, 5, 6]);
  });

  it('names a missing tensor and a failed fetch', async () => {
    expect(() => parseTagger(tinyTagger({ drop: 'q.bias' }).buf)).toThrow('Tagger file is missing q.bias');
    const notFound = (async () => new Response('', { status: 404 })) as unknown as typeof fetch;
    await expect(loadTagger('/dictation/dialogue-tagger.bin', notFound)).rejects.toThrow(
      "Couldn't load the dialogue tagger (404)",
    );
  });
});

// A tagger whose LSTM is silent, so its labels come from the biases alone.
function biasTagger(qBias: [number, number, number], pBias = -5) {
  const emb = 2, hidden = 1;
  const vocab = ['<pad>', '<unk>'];
  const tensors: { name: string; shape: number[]; offset: number; length: number }[] = [];
  const data: number[] = [];
  const add = (name: string, length: number, values?: number[]) => {
    tensors.push({ name, shape: [length], offset: data.length, length });
    for (let i = 0; i < length; i++) data.push(values?.[i] ?? 0);
  };
  add('emb.weight', vocab.length * emb);
  add('shape.weight', 7 * 8);
  for (let l = 0; l < 2; l++)
    for (const d of ['', '_reverse']) {
      const input = l === 0 ? emb + 8 : 2 * hidden;
      add(`lstm.weight_ih_l${l}${d}`, 4 * hidden * input);
      add(`lstm.weight_hh_l${l}${d}`, 4 * hidden * hidden);
      add(`lstm.bias_ih_l${l}${d}`, 4 * hidden);
      add(`lstm.bias_hh_l${l}${d}`, 4 * hidden);
    }
  add('q.weight', 3 * 2 * hidden);
  add('q.bias', 3, qBias);
  add('p.weight', 2 * hidden);
  add('p.bias', 1, [pBias]);
  const header = new TextEncoder().encode(JSON.stringify({ vocab, emb, hidden, layers: 2, shapes: 7, tensors }));
  const buf = new ArrayBuffer(4 + header.length + 4 * data.length);
  const view = new DataView(buf);
  view.setUint32(0, header.length, true);
  new Uint8Array(buf, 4, header.length).set(header);
  data.forEach((v, i) => view.setFloat32(4 + header.length + 4 * i, v, true));
  return parseTagger(buf);
}

describe('dictation with the tagger', () => {
  const typed = (raw: string, tagger: ReturnType<typeof biasTagger>, autoDialogue = true) =>
    processChunk(raw, { autoDialogue, startsSentence: true, tagger })
      .map((i) => (i.type === 'text' ? i.text : '¶'))
      .join('|');

  it('quotes what the tagger marks and leaves the rest', () => {
    expect(typed('come here now period', biasTagger([0, 0, 5]))).toBe('“Come here now.”');
    expect(typed('come here now period', biasTagger([5, 0, 0]))).toBe('Come here now.');
    // Unsure spans are dropped.
    expect(typed('come here now period', biasTagger([0.2, 0, 0.3]))).toBe('Come here now.');
    // With dialogue off the tagger is not asked.
    expect(typed('come here now period', biasTagger([0, 0, 5]), false)).toBe('Come here now.');
  });
});

describe('dictation across chunks', () => {
  const show = (items: ReturnType<DictationProcessor['process']>) => items.map((i) => (i.type === 'text' ? i.text : '¶')).join('|');

  it('keeps the last 48 tokens, and the tagger reads them before the new words', () => {
    const t = tinyTagger();
    const model = parseTagger(t.buf);
    const p = new DictationProcessor({ autoDialogue: false });
    const words = Array.from({ length: 30 }, (_, i) => `w${i}`);
    p.process(words.join(' '), { startsSentence: true });
    p.process(words.join(' ') + ' comma said sam', { startsSentence: true });
    const recent = p.recent;
    expect(recent.length).toBe(HISTORY_TOKENS);
    expect(recent.slice(-3)).toEqual(['comma', 'said', 'sam']);
    // The new words' labels depend on what came before them, as the reference computes it.
    const fresh = ['said', 'sam'];
    const withHistory = tagNew(model, recent, fresh);
    const ref = reference(t, [...recent, ...fresh]).slice(recent.length);
    withHistory.forEach((tag, i) => ref[i].probs.forEach((v, k) => expect(tag.probs[k]).toBeCloseTo(v, 5)));
    expect(tagNew(model, [], fresh)[0].probs[0]).not.toBeCloseTo(withHistory[0].probs[0], 6);
  });

  it('a quotation the tagger leaves open runs into the next chunk and closes on stopping', () => {
    const inside = biasTagger([0, 0, 5]);
    const p = new DictationProcessor({ autoDialogue: true });
    expect(show(p.process('come here', { startsSentence: true }, inside))).toBe('“Come here');
    expect(p.quotationOpen).toBe(true);
    expect(show(p.process('right now period', { startsSentence: false }, inside))).toBe('right now.');
    expect(p.quotationOpen).toBe(true);
    expect(show(p.finish())).toBe('”');
    expect(p.finish()).toEqual([]);
  });

  it('an open quotation closes first when the next chunk is not the tagger\'s', () => {
    const p = new DictationProcessor({ autoDialogue: true });
    p.process('come here', { startsSentence: true }, biasTagger([0, 0, 5]));
    expect(show(p.process('she left period', { startsSentence: false }, null))).toBe('” she left.');
    expect(p.quotationOpen).toBe(false);
  });

  it('a long pause after a finished sentence starts a paragraph, not at the start of a block', () => {
    const p = new DictationProcessor({ autoDialogue: false, pauseParagraphs: true });
    expect(show(p.process('then rain period', { startsSentence: true, afterLongPause: true }))).toBe('¶|Then rain.');
    expect(show(p.process('then rain period', { startsSentence: true, afterLongPause: true, atBlockStart: true }))).toBe('Then rain.');
    expect(show(p.process('then rain period', { startsSentence: false, afterLongPause: true }))).toBe('then rain.');
  });
});

// A tagger whose labels follow the words: words of `outside` are narration,
// other words are quotation, and "," and "." take the label of the word
// before them (the second layer's forward state carries it).
function wordTagger(pBias = -5) {
  const outside = ['said', 'sam', 'he', 'waved', 'rubbing', 'his', 'chin', 'and', 'then', 'at', 'the', 'door', 'for', 'a', 'while'];
  const vocab = ['<pad>', '<unk>', ',', '.', ...outside];
  const emb = 2, hidden = 1;
  const tensors: { name: string; shape: number[]; offset: number; length: number }[] = [];
  const data: number[] = [];
  const add = (name: string, length: number, values: Record<number, number> = {}) => {
    tensors.push({ name, shape: [length], offset: data.length, length });
    for (let i = 0; i < length; i++) data.push(values[i] ?? 0);
  };
  const embValues: Record<number, number> = { 2: -3 }; // <unk> is inside
  outside.forEach((_, k) => (embValues[(4 + k) * emb] = 3));
  add('emb.weight', vocab.length * emb, embValues);
  add('shape.weight', 7 * 8);
  // Gates: input open, forget shut, output open; the cell follows the input.
  const open = { 0: 10, 1: -10, 3: 10 };
  for (let l = 0; l < 2; l++)
    for (const d of ['', '_reverse']) {
      const input = l === 0 ? emb + 8 : 2 * hidden;
      const fwd = d === '';
      add(`lstm.weight_ih_l${l}${d}`, 4 * hidden * input, fwd ? { [2 * input]: l === 0 ? 1 : 9 } : {});
      add(`lstm.weight_hh_l${l}${d}`, 4 * hidden * hidden, fwd && l === 1 ? { 2: 3 } : {});
      add(`lstm.bias_ih_l${l}${d}`, 4 * hidden, fwd ? open : {});
      add(`lstm.bias_hh_l${l}${d}`, 4 * hidden);
    }
  add('q.weight', 3 * 2 * hidden, { 0: 4, 4: -4 });
  add('q.bias', 3);
  add('p.weight', 2 * hidden);
  add('p.bias', 1, [pBias]);
  const header = new TextEncoder().encode(JSON.stringify({ vocab, emb, hidden, layers: 2, shapes: 7, tensors }));
  const buf = new ArrayBuffer(4 + header.length + 4 * data.length);
  const view = new DataView(buf);
  view.setUint32(0, header.length, true);
  new Uint8Array(buf, 4, header.length).set(header);
  data.forEach((v, i) => view.setFloat32(4 + header.length + 4 * i, v, true));
  return parseTagger(buf);
}

describe('tagger quotations that resume a sentence', () => {
  const typed = (raw: string, tagger = wordTagger(), autoParagraph = false, atBlockStart = true) => {
    const p = new DictationProcessor({ autoDialogue: true, autoParagraph });
    const shown = p.process(raw, { startsSentence: true, atBlockStart }, tagger).map((i) => (i.type === 'text' ? i.text : '¶'));
    // Stopping closes the quotation still open at the end.
    return shown.join('|') + p.finish().map((i) => (i.type === 'text' ? i.text : '¶')).join('');
  };

  it('labels the words as it was built to', () => {
    const labels = tagTokens(wordTagger(), ['come', 'here', ',', 'said', 'sam', ',', 'it']).map((t) => t.label);
    expect(labels).toEqual([2, 2, 2, 0, 0, 0, 2]);
  });

  it.each([
    // Resumed soon after a close on a comma: no capital.
    ["I don't know comma said Sam comma rubbing his chin comma it might be period", '“I don’t know,” said Sam, rubbing his chin, “it might be.”'],
    // Too far after the close, or after a close that did not follow a comma: a new sentence.
    ['come here comma said Sam and then he waved at the door for a while comma it might be period', '“Come here,” said Sam and then he waved at the door for a while, “It might be.”'],
    ['come here period said Sam comma it might be period', '“Come here.” said Sam, “It might be.”'],
  ])('%j types %j', (raw, out) => expect(typed(raw)).toBe(out));

  it('a resumed quotation never starts a paragraph', () => {
    const sure = wordTagger(5);
    expect(typed('come here comma said Sam comma rubbing his chin comma it might be period', sure, true)).toBe(
      '“Come here,” said Sam, rubbing his chin, “it might be.”',
    );
    expect(typed('come here comma said Sam and then he waved at the door for a while comma it might be period', sure, true)).toBe(
      '“Come here,” said Sam and then he waved at the door for a while,|¶|“It might be.”',
    );
  });
});

describe('paragraphs before the recogniser\'s own quotes', () => {
  const typed = (raw: string, opts: { tagger?: ReturnType<typeof biasTagger> | null; autoParagraph?: boolean; atBlockStart?: boolean } = {}) => {
    const p = new DictationProcessor({ autoDialogue: true, autoParagraph: opts.autoParagraph ?? true });
    const tagger = opts.tagger === undefined ? biasTagger([5, 0, 0], 5) : opts.tagger;
    return p
      .process(raw, { startsSentence: true, atBlockStart: opts.atBlockStart ?? false }, tagger)
      .map((i) => (i.type === 'text' ? i.text : '¶'))
      .join('|');
  };

  it.each([
    // Before an opening quote only, curly or straight after a space or a dash.
    ['He waved. "Come here," he said.', {}, 'He waved.|¶|“Come here,” he said.'],
    ['He waved. “Come here,” he said.', {}, 'He waved.|¶|“Come here,” he said.'],
    ['He stopped—"wait."', {}, 'He stopped—|¶|“wait.”'],
    ['"Come here," he said.', {}, '¶|“Come here,” he said.'],
    // Not before the first word at the start of a block.
    ['"Come here," he said.', { atBlockStart: true }, '“Come here,” he said.'],
    // Not where the tagger expects none, without a tagger, or with paragraphs off.
    ['He waved. "Come here," he said.', { tagger: biasTagger([5, 0, 0], -5) }, 'He waved. “Come here,” he said.'],
    ['He waved. "Come here," he said.', { tagger: null }, 'He waved. “Come here,” he said.'],
    ['He waved. "Come here," he said.', { autoParagraph: false }, 'He waved. “Come here,” he said.'],
    // Quotes placed by spoken commands are not the recogniser's.
    ['he waved period open quote come here close quote', {}, 'He waved. “Come here”'],
  ] as const)('%j with %j types %j', (raw, opts, out) => expect(typed(raw, opts)).toBe(out));
});
