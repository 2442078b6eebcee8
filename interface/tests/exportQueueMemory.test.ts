// A finished export's book is not kept by the export queue: once the export is done and its
// window gone, nothing holds the whole book's text until the next export.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { loadBook, type LoadedBook } from "../src/features/export/load";
import { INVOKE_BIN, startRealBackEnd, type RealBackEnd } from "./realBackend";

type Gc = () => void;
async function collector(): Promise<Gc> {
  const v8 = (await import(/* @vite-ignore */ "node:v8")) as { setFlagsFromString(f: string): void };
  const vm = (await import(/* @vite-ignore */ "node:vm")) as { runInNewContext(code: string): unknown };
  v8.setFlagsFromString("--expose-gc");
  return vm.runInNewContext("gc") as Gc;
}

describe.skipIf(!INVOKE_BIN)("the export queue", () => {
  let be: RealBackEnd;
  beforeAll(async () => {
    be = await startRealBackEnd("vernaco-export-queue-");
  });
  afterAll(() => be?.dispose());

  it("lets the last book read go once its export is done", async () => {
    const made = be.invoke("create_project", { title: "Held Book", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" }).ok as [unknown, string];
    const gc = await collector();
    let book: LoadedBook | null = await loadBook(made[1]);
    expect(book.manifest.title).toBe("Held Book");
    const held = new WeakRef(book);
    book = null;
    // The collector runs between turns, so a promise settled just now is let go too.
    for (let i = 0; i < 10 && held.deref(); i++) {
      await new Promise((r) => setTimeout(r, 0));
      gc();
    }
    expect(held.deref()).toBeUndefined();
  });
});
