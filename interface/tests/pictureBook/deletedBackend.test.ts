// Deleted picture-book pages against the real back end: a scene deleted in one session is kept in
// the stored file and brought back by a session opened afterwards, as after a restart. Runs when
// VERNACO_INVOKE names the harness.
import { afterEach, expect, test } from "vitest";
import { INVOKE_BIN, join, startRealBackEnd, type RealBackEnd } from "../realBackend";
import { readPictureBook, writePictureBook } from "../../src/bridge/commands";
import { PictureBookSession } from "../../src/features/pictureBook/document/session";
import { deletionsOf, restoreDeletion } from "../../src/features/pictureBook/document/deleted";
import { deleteScene, isRefused } from "../../src/features/pictureBook/document/storyboard";
import { newDocument } from "../../src/features/pictureBook/document/normalise";

let backend: RealBackEnd | null = null;
afterEach(() => {
  backend?.dispose();
  backend = null;
});

test.skipIf(!INVOKE_BIN)("a deleted scene's pages are stored with the book and come back in a later session", async () => {
  backend = await startRealBackEnd("vernaco-pb-deleted-");
  const made = backend.invoke("create_project", { title: "Fox", subtitle: "", revaro: "", synopsis: "", bookType: "children" }).ok as [unknown, string];
  const folder = made[1];
  const doc = newDocument();
  doc.sections = [{ id: "sec", title: "Section 1", scenes: [{ id: "A", title: "The walk" }, { id: "B", title: "Home" }] }];
  doc.pages = ["a1", "a2", "b1"].map((id) => ({ ...doc.pages[0], id, sceneId: id.startsWith("a") ? "A" : "B" }));
  backend.invoke("write_picture_book", { folderName: folder, document: doc });
  const store = { read: readPictureBook, write: writePictureBook };

  const first = new PictureBookSession(folder, store);
  await first.load();
  const gone = deleteScene(first.current!, "A");
  if (isRefused(gone)) throw new Error(gone.why);
  first.change(gone, false);
  await first.close();
  expect(backend.readJson(join(backend.library, folder, "picturebook.json")).pages.map((p: { id: string }) => p.id)).toEqual(["b1"]);

  const again = new PictureBookSession(folder, store);
  await again.load();
  const kept = deletionsOf(again.current!);
  expect(kept.map((d) => [d.what, d.title, d.pages.length])).toEqual([["scene", "The walk", 2]]);
  again.change(restoreDeletion(again.current!, kept[0].id), false);
  await again.close();
  const stored = backend.readJson(join(backend.library, folder, "picturebook.json"));
  expect(stored.pages.map((p: { id: string }) => p.id)).toEqual(["a1", "a2", "b1"]);
  expect(stored.sections[0].scenes.map((c: { id: string }) => c.id)).toEqual(["A", "B"]);
  expect(stored.deletedPages).toBeUndefined();
});
