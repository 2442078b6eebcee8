// The picture-book export dialog over the shell's bridge: the pages shown in the device the kind
// is for, the title and back pages edited in place and saved once the edits pause, and the cast of
// voices for the narrated kinds, written with the picture book's narrator.
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "../roots";
import { failReply, installFakeShell, jsonReply, removeFakeShell } from "../fakeShell";
import { flushPendingSaves } from "../../src/shared/pendingSaves";
import { until, settle } from "../wait";
import PictureBookExport from "../../src/features/pictureBook/export/PictureBookExport";
import { newDocument, newPage } from "../../src/features/pictureBook/document/normalise";
import { useNotices } from "../../src/stores/notices";
import type { PictureBookDoc } from "../../src/features/pictureBook/document/types";

let root: Root | null = null;
let host: HTMLDivElement;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  host?.remove();
  removeFakeShell();
  useNotices.getState().clear();
  localStorage.clear();
});

const withText = (text: string) => {
  const p = newPage("full", "s");
  return { ...p, textBoxes: [{ ...p.textBoxes[0], text }] };
};

async function mount(matter: Record<string, unknown>, failWrites = false, voices = true, encoder = false) {
  const state = { matterWrites: [] as string[], castWrites: [] as string[] };
  installFakeShell((r) => {
    const a = r.json as Record<string, unknown>;
    if (r.cmd === "read_manifest") return jsonReply({ title: "The Big Moon", revaro: "Ann Lee", bookType: "children", id: "b1" });
    if (r.cmd === "read_book_matter") return jsonReply(JSON.stringify(matter));
    if (failWrites && (r.cmd === "write_book_matter" || r.cmd === "write_audiobook_cast")) return failReply("The disk is full.");
    if (r.cmd === "write_book_matter") {
      state.matterWrites.push(String(a.json));
      return jsonReply(null);
    }
    if (r.cmd === "read_audiobook_cast") return jsonReply(null);
    if (r.cmd === "write_audiobook_cast") {
      state.castWrites.push(String(a.json));
      return jsonReply(null);
    }
    if (r.cmd === "list_characters") return jsonReply([{ name: "Mia" }]);
    if (r.cmd === "video_encoder_available") return jsonReply(encoder);
    if (r.cmd === "tts_status" && !voices) return jsonReply({ available: false, engines: [] });
    if (r.cmd === "tts_status")
      return jsonReply({ available: true, engines: [{ id: "natural", label: "Natural", sampleRate: 24000, voices: [{ id: "oak", label: "Oak" }, { id: "ash", label: "Ash" }] }] });
    return jsonReply(null);
  });
  const doc: PictureBookDoc = { ...newDocument(), pages: [withText('"Look!" said Mia.'), withText("The moon rose."), withText("The end.")] };
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createTestRoot(host);
  await act(async () => root!.render(<PictureBookExport folderName="Book.tamsuproj" doc={doc} onClose={() => undefined} />));
  await until(() => host.querySelector('[data-testid="pbx-dialog"][data-ready="true"]'), "the dialog");
  return state;
}
const q = (sel: string) => host.querySelector<HTMLElement>(sel);
const pageCount = () => parseInt(q('[data-testid="pbx-pages"]')!.textContent ?? "", 10);
async function click(el: Element | null) {
  expect(el).not.toBeNull();
  await act(async () => (el as HTMLElement).click());
  await settle();
}
async function type(el: HTMLElement | null, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(el, value);
    el!.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("export dialog", () => {
  it.each([
    ["print", "spread", 2],
    ["pdf", "tablet", 1],
    ["images", "phone", 1],
    ["kindle", "tablet", 1],
  ])("%s shows the pages in a %s frame (%i at a time)", async (kind, device, shown) => {
    await mount({ enabled: { titlePage: true } });
    await click(q(`[data-testid="pbx-kind-${kind}"]`));
    const frame = q('[data-testid="pbx-device"]');
    expect(frame?.dataset.device).toBe(device);
    expect(frame!.querySelectorAll(".pbx-device-page")).toHaveLength(shown);
    if (device === "spread") {
      // The book opens on a right-hand page: nothing on its left.
      expect(frame!.querySelector(".pbx-device-page")!.classList.contains("pbx-device-page--none")).toBe(true);
      await click(frame!.parentElement!.querySelector('[aria-label="Next page"]'));
      expect(q('[data-testid="pbx-device"]')!.querySelectorAll(".pbx-device-page--none")).toHaveLength(0);
    }
  });

  it("matter edited in the dialog changes the pages and is saved once, after the edits pause", async () => {
    const state = await mount({ enabled: { titlePage: true } });
    // The plain PDF: no blank page to even the count out.
    await click(q('[data-testid="pbx-kind-pdf"]'));
    const before = pageCount();
    await click(q('[data-testid="pbx-matter-on-dedication"]'));
    await type(q('[data-testid="pbx-matter-dedicationText"]'), "For M");
    await type(q('[data-testid="pbx-matter-dedicationText"]'), "For Mia.");
    expect(pageCount()).toBe(before + 1);
    await until(() => state.matterWrites.length > 0, "the matter saved");
    await settle();
    expect(state.matterWrites).toHaveLength(1);
    const saved = JSON.parse(state.matterWrites[0]);
    expect(saved.enabled.dedication).toBe(true);
    expect(saved.dedicationText).toBe("For Mia.");
  });

  it("the video's cast of voices: the character speaks in a voice of their own, and the cast is written with the narrator", async () => {
    const state = await mount({ enabled: { titlePage: true } });
    await click(q('[data-testid="pbx-kind-video"]'));
    await until(() => q('[data-testid="pbx-cast"]'), "the cast panel");
    await click(q('[data-testid="pbx-cast-cast"]'));
    await until(() => q('[data-testid="pbx-cast-row"][data-name="Mia"]'), "Mia in the cast");
    const voice = q('[data-testid="pbx-voice-of-Mia"]') as HTMLSelectElement;
    // The narrator keeps the first voice; Mia is given another.
    expect((q('[data-testid="pbx-narrator"]') as HTMLSelectElement).value).toBe("oak");
    expect(voice.value).toBe("ash");
    await until(() => state.castWrites.some((w) => JSON.parse(w).voices?.Mia === "ash"), "the cast saved");
    const last = JSON.parse(state.castWrites.at(-1)!);
    expect(last).toMatchObject({ mode: "cast", narrator: "oak", voices: { Mia: "ash" } });
  });

  it.each([
    [false, "The video is recorded as it plays, so it takes as long to make as it lasts. Keep this window open and visible while it records."],
    [true, "The narration is read and the pages are drawn, then the video is made in the background, usually faster than it plays. The file is small enough to upload."],
  ])("the video's hint says how it is made (encoder %s)", async (encoder, hint) => {
    await mount({}, false, true, encoder);
    await click(q('[data-testid="pbx-kind-video"]'));
    await until(() => q('[data-testid="pbx-video-hint"]')?.textContent === hint, "the hint");
  });

  it.each([
    ["written by the flush that saving by key and closing run", false],
    ["shown and reported when their writes fail", true],
  ])("title pages and the cast of voices still waiting are %s", async (_, failing) => {
    const state = await mount({ enabled: { titlePage: true } }, failing);
    await click(q('[data-testid="pbx-kind-video"]'));
    await until(() => q('[data-testid="pbx-cast"]'), "the cast panel");
    await click(q('[data-testid="pbx-cast-cast"]'));
    await click(q('[data-testid="pbx-matter-on-dedication"]'));
    await type(q('[data-testid="pbx-matter-dedicationText"]'), "For Mia.");
    const failures = await flushPendingSaves();
    if (!failing) {
      expect(failures).toEqual([]);
      expect(JSON.parse(state.matterWrites.at(-1)!).dedicationText).toBe("For Mia.");
      expect(JSON.parse(state.castWrites.at(-1)!).mode).toBe("cast");
      return;
    }
    expect(failures.map((f) => (f as Error).message ?? f)).toEqual(["The disk is full.", "The disk is full."]);
    const titles = useNotices.getState().notices.map((n) => [n.title, n.body]);
    expect(titles).toContainEqual(["Couldn't save the title and back pages", "The disk is full."]);
    expect(titles).toContainEqual(["Couldn't save the cast of voices", "The disk is full."]);
  });

  it("says on the read-aloud kinds that the voices are missing, and offers no export of them", async () => {
    await mount({ enabled: { titlePage: true } }, false, false);
    await until(() => q('[data-testid="pbx-kind-note-ebook"]'), "the note on the read-along ebook");
    const notes = ["kindle", "print", "pdf", "images", "ebook", "video"].map((k) => q(`[data-testid="pbx-kind-note-${k}"]`)?.textContent ?? null);
    const missing = "The reading voices are missing from this installation of Vernaco.";
    expect(notes).toEqual([null, null, null, null, missing, missing]);
    for (const k of ["ebook", "video"]) {
      await click(q(`[data-testid="pbx-kind-${k}"]`));
      expect((q('[data-testid="pbx-export"]') as HTMLButtonElement).disabled).toBe(true);
      expect(q('[data-testid="install-hint"]')?.textContent).toContain("folder “fast” in the “resources” folder beside the Vernaco program");
    }
    expect((q('[data-testid="pbx-preview"]') as HTMLButtonElement).disabled).toBe(true);
    await click(q('[data-testid="pbx-kind-print"]'));
    expect((q('[data-testid="pbx-export"]') as HTMLButtonElement).disabled).toBe(false);
  });
});
