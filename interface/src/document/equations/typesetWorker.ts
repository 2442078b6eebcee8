// Typesetting beside the page: formulas in, the typesetter's measured SVG (or MathML) out. Formulas
// kept from earlier runs are looked up and kept here too, so the page does none of that work. The
// same file is the page's own typesetter where no worker can run (loaded into the page, where it
// leaves its answer function under PAGE_TYPESETTER), so the typesetter ships once.
import { mathmlOf, svgOf } from "./mathjax";
import { measure } from "./measure";
import { keep, keepSoon, keptKeys, readKept } from "./keptFormulas";
import { PAGE_TYPESETTER, type PageTypesetter, type TypesetReply, type TypesetRequest } from "./pageTypesetter";
import { yieldToPage } from "../../shared/yieldToPage";

/** Time for typesetting before other work (answers from the store, new requests) gets a turn. */
const SLICE_MS = 20;

const toTypeset: { req: TypesetRequest; reply: (r: TypesetReply) => void }[] = [];
let scheduled = false;

function typesetNow(req: TypesetRequest): TypesetReply {
  try {
    if (req.want === "mathml") return { id: req.id, text: mathmlOf(req.formula, req.display) };
    const picture = measure(svgOf(req.formula, req.display));
    keep(req.key, picture);
    return { id: req.id, picture };
  } catch (err) {
    // The TeX input's own errors are not Error objects; their message is the formula's mistake.
    const message = (err as { message?: unknown } | null)?.message;
    return { id: req.id, error: typeof message === "string" && message ? message : String(err) };
  }
}

function drain() {
  scheduled = false;
  // The last slice's answers (settled after it ended) go before this slice starts.
  flush();
  const start = performance.now();
  while (toTypeset.length && performance.now() - start < SLICE_MS) {
    const { req, reply } = toTypeset.shift()!;
    reply(typesetNow(req));
  }
  if (!toTypeset.length) keepSoon();
  schedule();
}

// Answers go back together: those of a slice in one message, the rest a moment after they came.
let outbox: TypesetReply[] = [];
let sending = false;
let post: (r: TypesetReply[]) => void = () => {};

function flush() {
  sending = false;
  if (!outbox.length) return;
  const batch = outbox;
  outbox = [];
  post(batch);
}

function send(r: TypesetReply) {
  outbox.push(r);
  if (sending) return;
  sending = true;
  void yieldToPage().then(flush);
}

function schedule() {
  if (scheduled || !toTypeset.length) return;
  scheduled = true;
  // A turn for new requests and the store between slices, without a timer's 4 ms wait each time.
  void yieldToPage().then(drain);
}

/** Answers one request, from the kept formulas when it can. */
function answer(req: TypesetRequest): Promise<TypesetReply> {
  return new Promise((reply) => {
    const later = () => {
      toTypeset.push({ req, reply });
      schedule();
    };
    if (req.want !== "svg") return later();
    readKept(req.key).then((kept) => (kept ? reply({ id: req.id, picture: kept }) : later()), later);
  });
}

// The store is opened and listed while the first formulas are on their way.
void keptKeys();

const g = globalThis as Record<string, unknown>;
if (typeof g.window === "undefined" && typeof g.postMessage === "function") {
  const scope = g as unknown as { onmessage: (e: MessageEvent<TypesetRequest[]>) => void; postMessage: (r: TypesetReply | TypesetReply[]) => void };
  post = (batch) => scope.postMessage(batch);
  scope.onmessage = (e: MessageEvent<TypesetRequest[]>) => {
    for (const req of e.data) void answer(req).then(send);
  };
  scope.postMessage({ id: 0 });
} else {
  g[PAGE_TYPESETTER] = { answer } satisfies PageTypesetter;
}
