// The cast store against the real back end: profiles stored after the pause, series characters
// shared between books, made local and given back. Runs when VERNACO_INVOKE names the harness.
import { afterEach, expect, test } from "vitest";
import { INVOKE_BIN as BIN, join, startRealBackEnd, type RealBackEnd } from "./realBackend";
import { castById, createCharacter, flushCast, loadCast, makeLocal, removeCharacter, updateCharacter, useCast } from "../src/features/characters/castStore";
import { useNotices } from "../src/stores/notices";
import type { BookManifest } from "../src/bridge/commands";

let backend: RealBackEnd | null = null;
afterEach(() => {
  backend?.dispose();
  backend = null;
  useNotices.getState().clear();
});

const LINKS = { characters: true, lore: false, research: false };

test.skipIf(!BIN)("a series character edited in one book shows in the other; a local copy goes back to the shared one", async () => {
  backend = await startRealBackEnd("vernaco-cast-");
  const { invoke, readJson, library } = backend;
  const make = (title: string) => (invoke("create_project", { title, subtitle: "", revaro: "", synopsis: "", bookType: "fiction" }).ok as [BookManifest, string])[1];
  const one = make("One");
  const two = make("Two");
  const joined = invoke("set_book_series", { folderName: one, request: { seriesId: null, newSeriesName: "Saga", number: 1, links: LINKS, importFrom: null, importKinds: null } });
  const seriesId = ((joined.ok as { manifest: BookManifest }).manifest.series as { seriesId: string }).seriesId;
  expect(invoke("set_book_series", { folderName: two, request: { seriesId, newSeriesName: null, number: 2, links: LINKS, importFrom: null, importKinds: null } }).ok).toBeTruthy();

  await loadCast(one);
  const made = (await createCharacter({ templateId: "minor", name: "Mara" }))!;
  updateCharacter(made.id, (c) => ({ ...c, fields: c.fields.map((f) => (f.key === "physical-scars-birthmarks" ? { ...f, value: "burn" } : f)) }));
  expect(useCast.getState().saveState[made.id]).toBe("saving");
  expect(await flushCast()).toBe(true);

  await loadCast(two);
  const seen = castById(made.id)!;
  expect(seen.shared).toBe(true);
  expect(seen.fields.find((f) => f.key === "physical-scars-birthmarks")?.value).toBe("burn");
  updateCharacter(made.id, (c) => ({ ...c, tagline: "from book two" }));
  expect(await flushCast()).toBe(true);

  await loadCast(one);
  expect(castById(made.id)?.tagline).toBe("from book two");

  // Book two's own version: changes there stay there.
  await loadCast(two);
  const local = (await makeLocal(made.id))!;
  expect(local.shared).toBeFalsy();
  updateCharacter(made.id, (c) => ({ ...c, tagline: "only in two" }));
  expect(await flushCast()).toBe(true);
  expect(readJson(join(library, two, "characters", `${made.id}.json`)).tagline).toBe("only in two");
  await loadCast(one);
  expect(castById(made.id)?.tagline).toBe("from book two");

  // Deleting the local copy brings the shared one back.
  await loadCast(two);
  await removeCharacter(made.id);
  expect(useNotices.getState().notices.some((n) => n.title === "Went back to the shared Mara")).toBe(true);
  expect(castById(made.id)?.shared).toBe(true);
  expect(castById(made.id)?.tagline).toBe("from book two");
});

test.skipIf(!BIN)("a deleted book character comes back with Undo", async () => {
  backend = await startRealBackEnd("vernaco-cast-");
  const folder = (backend.invoke("create_project", { title: "Solo", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" }).ok as [BookManifest, string])[1];
  await loadCast(folder);
  const c = (await createCharacter({ name: "Ivo" }))!;
  await removeCharacter(c.id);
  expect(castById(c.id)).toBeNull();
  const notice = useNotices.getState().notices.find((n) => n.title === "Deleted Ivo")!;
  expect(notice.body).toBeUndefined();
  notice.action!.run();
  await new Promise<void>((resolve) => {
    const stop = useCast.subscribe((s) => {
      if (s.cast.some((x) => x.id === c.id)) {
        stop();
        resolve();
      }
    });
  });
  expect(castById(c.id)?.name).toBe("Ivo");
});
