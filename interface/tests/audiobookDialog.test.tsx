// The audiobook dialog against the real back end: without natural voices it says so instead of
// offering a job.
import { act, createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, expect, test } from "vitest";
import { AudiobookDialog } from "../src/features/audiobook/AudiobookDialog";
import { INVOKE_BIN as BIN, startRealBackEnd, type RealBackEnd } from "./realBackend";
import { until } from "./wait";
import type { BookManifest } from "../src/bridge/commands";
import { useTour } from "../src/stores/tour";

(globalThis as unknown as { IS_REACT_ACT_ENVIRONMENT: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let backend: RealBackEnd | null = null;
let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  backend?.dispose();
  backend = null;
  document.body.innerHTML = "";
  useTour.setState({ active: false, tourId: "main", stepIndex: 0, variant: "", pendingTour: null });
  localStorage.clear();
});


test.skipIf(!BIN)("without the natural voices the dialog says the audiobook can't be prepared", async () => {
  backend = await startRealBackEnd("vernaco-audiobook-");
  const [manifest, folder] = backend.invoke("create_project", { title: "Moon", subtitle: "", revaro: "", synopsis: "", bookType: "fiction" }).ok as [BookManifest, string];
  const host = document.body.appendChild(document.createElement("div"));
  root = createRoot(host);
  let closed = false;
  act(() => root!.render(createElement(AudiobookDialog, { folderName: folder, manifest, onClose: () => (closed = true) })));
  expect(host.querySelector("[data-testid=audiobook-preparing]")?.textContent).toBe("Preparing your book…");
  await until(() => host.querySelector("[data-testid=audiobook-error]"), "the dialog's error");
  expect(host.querySelector("[data-testid=audiobook-error]")!.textContent).toBe(
    "Couldn't prepare the audiobook: The natural-sounding voices are missing from this installation of Vernaco.",
  );
  // What to install, where, and what it gives.
  const hint = host.querySelector("[data-testid=install-hint]")?.textContent ?? "";
  for (const part of ["folder “tts”", "“model.safetensors”", "“tokenizer.json”", "folder “voices”", "the “resources” folder beside the Vernaco program", "audiobooks as MP3 or WAV"]) expect(hint).toContain(part);
  expect(host.querySelector("[data-testid=audiobook-make]")).toBeNull();
  // The window's tour starts on the dialog as it is.
  await until(() => useTour.getState().active, "the audiobook tour");
  expect(useTour.getState()).toMatchObject({ tourId: "export-audiobook", stepIndex: 0 });
  act(() => (host.querySelector("[aria-label=Close]") as HTMLButtonElement).click());
  expect(closed).toBe(true);
});
