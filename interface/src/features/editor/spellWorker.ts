// The spelling dictionary lives in a worker: building it and finding suggestions take long enough
// to be felt while typing.
import { spellResponder, type SpellRequest } from "./spellCore";

const respond = spellResponder();

self.onmessage = (e: MessageEvent<SpellRequest>) => {
  postMessage(respond(e.data));
};
