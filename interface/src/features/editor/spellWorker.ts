// The spelling dictionary lives in a worker: building it and finding suggestions take long enough
// to be felt while typing.
import { SpellCore } from "./spellCore";

type Request =
  | { op: "load"; id: number; locale: string; aff: string; dic: string }
  | { op: "check"; id: number; words: string[] }
  | { op: "suggest"; id: number; word: string; limit: number };

let core: SpellCore | null = null;

self.onmessage = (e: MessageEvent<Request>) => {
  const r = e.data;
  try {
    if (r.op === "load") {
      core = new SpellCore(r.locale, r.aff, r.dic);
      postMessage({ id: r.id, ok: true });
    } else if (r.op === "check") {
      postMessage({ id: r.id, ok: true, result: r.words.map((w) => (core ? core.check(w) : true)) });
    } else if (r.op === "suggest") {
      postMessage({ id: r.id, ok: true, result: core ? core.suggest(r.word, r.limit) : [] });
    }
  } catch (err) {
    postMessage({ id: r.id, ok: false, error: String(err) });
  }
};
