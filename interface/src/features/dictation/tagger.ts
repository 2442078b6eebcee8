// The dialogue tagger: a small two-layer bidirectional LSTM over word
// embeddings and word-shape rows, read from `dialogue-tagger.bin`, that
// labels each token outside (0), quotation start (1) or inside (2) and
// gives the chance that a paragraph starts there. Plain loops over the
// float arrays: a few hundred tokens per call.

interface TensorEntry {
  name: string;
  shape: number[];
  offset: number;
  length: number;
}

interface Header {
  vocab: string[];
  emb: number;
  hidden: number;
  layers: number;
  shapes: number;
  tensors: TensorEntry[];
}

interface Lstm {
  wih: Float32Array;
  whh: Float32Array;
  bias: Float32Array; // the two biases added
  input: number;
}

export interface TaggerModel {
  vocab: Map<string, number>;
  emb: number;
  hidden: number;
  embWeight: Float32Array;
  shapeWeight: Float32Array;
  layers: { fwd: Lstm; bwd: Lstm }[];
  q: { w: Float32Array; b: Float32Array };
  p: { w: Float32Array; b: Float32Array };
}

export interface TokenTag {
  probs: [number, number, number];
  label: 0 | 1 | 2;
  paragraph: number;
}

export function parseTagger(buffer: ArrayBuffer): TaggerModel {
  const view = new DataView(buffer);
  if (buffer.byteLength < 4) throw new Error('Tagger file is too short');
  const n = view.getUint32(0, true);
  if (4 + n > buffer.byteLength) throw new Error('Tagger file is too short');
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, n))) as Header;
  const dataStart = 4 + n;
  const floats = Math.floor((buffer.byteLength - dataStart) / 4);
  const data = new Float32Array(floats);
  for (let i = 0; i < floats; i++) data[i] = view.getFloat32(dataStart + 4 * i, true);
  const byName = new Map(header.tensors.map((t) => [t.name, t]));
  const tensor = (name: string, size: number): Float32Array => {
    const t = byName.get(name);
    if (!t) throw new Error(`Tagger file is missing ${name}`);
    if (t.length !== size || t.offset < 0 || t.offset + t.length > floats) throw new Error(`Tagger tensor ${name} has the wrong size`);
    return data.subarray(t.offset, t.offset + t.length);
  };
  const { emb, hidden } = header;
  const vocab = new Map(header.vocab.map((w, i) => [w, i] as [string, number]));
  const layers: TaggerModel['layers'] = [];
  for (let l = 0; l < header.layers; l++) {
    const input = l === 0 ? emb + 8 : 2 * hidden;
    const lstm = (suffix: string): Lstm => {
      const bih = tensor(`lstm.bias_ih_l${l}${suffix}`, 4 * hidden);
      const bhh = tensor(`lstm.bias_hh_l${l}${suffix}`, 4 * hidden);
      return {
        wih: tensor(`lstm.weight_ih_l${l}${suffix}`, 4 * hidden * input),
        whh: tensor(`lstm.weight_hh_l${l}${suffix}`, 4 * hidden * hidden),
        bias: bih.map((v, i) => v + bhh[i]),
        input,
      };
    };
    layers.push({ fwd: lstm(''), bwd: lstm('_reverse') });
  }
  return {
    vocab, emb, hidden, layers,
    embWeight: tensor('emb.weight', header.vocab.length * emb),
    shapeWeight: tensor('shape.weight', header.shapes * 8),
    q: { w: tensor('q.weight', 3 * 2 * hidden), b: tensor('q.bias', 3) },
    p: { w: tensor('p.weight', 2 * hidden), b: tensor('p.bias', 1) },
  };
}

export function shapeClass(token: string): number {
  const first = token[0] ?? '';
  if (!/[\p{L}\p{N}]/u.test(first)) return 5;
  if (/^\p{N}+$/u.test(token)) return 4;
  const letters = [...token].filter((c) => /\p{L}/u.test(c));
  if (letters.length && letters.every((c) => c === c.toLowerCase() && c !== c.toUpperCase())) return 1;
  if ([...token].length > 1 && letters.length && letters.every((c) => c === c.toUpperCase() && c !== c.toLowerCase())) return 3;
  if ([...token].length === 1 || /^\p{Lu}\p{Ll}+$/u.test(token)) return 2;
  return 6;
}

const sigmoid = (x: number) => 1 / (1 + Math.exp(-x));

function runLstm(m: Lstm, hidden: number, xs: Float32Array[], reverse: boolean): Float32Array[] {
  const out: Float32Array[] = new Array(xs.length);
  const h = new Float32Array(hidden);
  const c = new Float32Array(hidden);
  const gates = new Float32Array(4 * hidden);
  for (let k = 0; k < xs.length; k++) {
    const t = reverse ? xs.length - 1 - k : k;
    const x = xs[t];
    for (let r = 0; r < 4 * hidden; r++) {
      let s = m.bias[r];
      const wi = r * m.input;
      for (let j = 0; j < m.input; j++) s += m.wih[wi + j] * x[j];
      const wh = r * hidden;
      for (let j = 0; j < hidden; j++) s += m.whh[wh + j] * h[j];
      gates[r] = s;
    }
    // Gates in the order input, forget, cell, output.
    for (let j = 0; j < hidden; j++) {
      const i = sigmoid(gates[j]);
      const f = sigmoid(gates[hidden + j]);
      const g = Math.tanh(gates[2 * hidden + j]);
      const o = sigmoid(gates[3 * hidden + j]);
      c[j] = f * c[j] + i * g;
      h[j] = o * Math.tanh(c[j]);
    }
    out[t] = Float32Array.from(h);
  }
  return out;
}

export function tagTokens(model: TaggerModel, tokens: string[]): TokenTag[] {
  const { emb, hidden } = model;
  let xs = tokens.map((tok) => {
    const id = model.vocab.get(tok.toLowerCase().replace(/’/g, "'")) ?? 1;
    const x = new Float32Array(emb + 8);
    x.set(model.embWeight.subarray(id * emb, id * emb + emb), 0);
    const s = shapeClass(tok);
    x.set(model.shapeWeight.subarray(s * 8, s * 8 + 8), emb);
    return x;
  });
  for (const layer of model.layers) {
    const f = runLstm(layer.fwd, hidden, xs, false);
    const b = runLstm(layer.bwd, hidden, xs, true);
    xs = xs.map((_, t) => {
      const joined = new Float32Array(2 * hidden);
      joined.set(f[t], 0);
      joined.set(b[t], hidden);
      return joined;
    });
  }
  return xs.map((x) => {
    const scores = [0, 1, 2].map((k) => {
      let s = model.q.b[k];
      for (let j = 0; j < 2 * hidden; j++) s += model.q.w[k * 2 * hidden + j] * x[j];
      return s;
    });
    const max = Math.max(...scores);
    const e = scores.map((s) => Math.exp(s - max));
    const sum = e[0] + e[1] + e[2];
    const probs = e.map((v) => v / sum) as [number, number, number];
    let label: 0 | 1 | 2 = 0;
    if (probs[1] > probs[label]) label = 1;
    if (probs[2] > probs[label]) label = 2;
    let p = model.p.b[0];
    for (let j = 0; j < 2 * hidden; j++) p += model.p.w[j] * x[j];
    return { probs, label, paragraph: sigmoid(p) };
  });
}

// Fetches and parses the shipped tagger; failures say why, and the caller
// falls back to the pattern rules.
export async function loadTagger(url = '/dictation/dialogue-tagger.bin', fetchFn: typeof fetch = fetch): Promise<TaggerModel> {
  const res = await fetchFn(url);
  if (!res.ok) throw new Error(`Couldn't load the dialogue tagger (${res.status})`);
  return parseTagger(await res.arrayBuffer());
}
