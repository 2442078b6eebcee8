import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { createTestRoot } from "./roots";
import { afterEach, describe, expect, it } from "vitest";
import { ExportWindow } from "../src/features/export/ExportWindow";
import { bytesArgumentText, writeExportFile } from "../src/bridge/exportFiles";
import { writeArgumentBytes } from "../src/bridge/writeArgument";
import { useNotices } from "../src/stores/notices";
import { bytesReply, failReply, installFakeShell, jsonReply, removeFakeShell, type Received } from "./fakeShell";
import { HOSTILE, PNG_BYTES, novel } from "./exportFixtures";
import { settle, until } from "./wait";

(globalThis as unknown as { IS_REACT_ACT_ENVIRONMENT: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const MiB = 1024 * 1024;

afterEach(() => {
  removeFakeShell();
  useNotices.getState().clear();
  document.body.innerHTML = "";
});

describe("writing an export", () => {
  it("sends 20 MiB as pieces of 8, 8 and 4 MiB, first and last marked", async () => {
    const { received } = installFakeShell(() => jsonReply(null));
    const bytes = new Uint8Array(20 * MiB);
    bytes[20 * MiB - 1] = 7;
    await writeExportFile("/tmp/out/Book.pdf", bytes);
    expect(received.map((r) => [r.cmd, r.body.byteLength, r.headers["x-first"], r.headers["x-last"], r.headers["x-path"]])).toEqual([
      ["write_export_chunk", 8 * MiB, "1", "0", "%2Ftmp%2Fout%2FBook.pdf"],
      ["write_export_chunk", 8 * MiB, "0", "0", "%2Ftmp%2Fout%2FBook.pdf"],
      ["write_export_chunk", 4 * MiB, "0", "1", "%2Ftmp%2Fout%2FBook.pdf"],
    ]);
    expect(received[2].body[4 * MiB - 1]).toBe(7);
  });

  it("sends exactly 8 MiB in one call and stops at a failing piece", async () => {
    const one = installFakeShell(() => jsonReply(null));
    await writeExportFile("/tmp/a.epub", new Uint8Array(8 * MiB));
    expect(one.received.map((r) => r.cmd)).toEqual(["write_export_file"]);
    expect((one.received[0].json as { bytes: number[] }).bytes).toHaveLength(8 * MiB);
    removeFakeShell();
    let n = 0;
    const failing = installFakeShell(() => (++n === 2 ? failReply("No space left on device (os error 28)") : jsonReply(null)));
    await expect(writeExportFile("/tmp/b.pdf", new Uint8Array(17 * MiB))).rejects.toBe("No space left on device (os error 28)");
    expect(failing.received).toHaveLength(2);
  }, 60_000);
});

describe("the whole-file write argument built as bytes", () => {
  it.each([
    ["every byte value", "/tmp/out/All.pdf", Uint8Array.from({ length: 512 }, (_, i) => i % 256)],
    ["no bytes", "/tmp/empty.md", new Uint8Array(0)],
    ["a path with quotes, a backslash and letters beyond ASCII", '/home/me/"Noël" \\ 🌊.epub', Uint8Array.of(0, 9, 10, 99, 100, 255)],
  ])("is the same JSON as the text form: %s", async (_name, path, bytes) => {
    const out = new TextDecoder().decode(writeArgumentBytes(path, bytes));
    expect(out).toBe(await bytesArgumentText(path, bytes));
    expect(JSON.parse(out)).toEqual({ path, bytes: [...bytes] });
  });
});

async function openWindow(purpose: "publish" | "print" | "submission", handler: (r: Received) => Response | undefined = () => undefined, words = 3000, extra: Record<string, unknown> = {}) {
  const made = novel(words, "A/B: C?");
  const manifest = { ...made.manifest, ...extra };
  const scenes = made.scenes;
  const shell = installFakeShell((r) => {
    const own = handler(r);
    if (own) return own;
    switch (r.cmd) {
      case "read_manifest":
        return jsonReply(manifest);
      case "read_all_scenes":
        return jsonReply([...scenes].map(([sceneId, doc]) => ({ sceneId, scene: { schemaVersion: 1, id: sceneId, wordCount: 0, updatedAt: "", doc } })));
      case "read_book_matter":
        return jsonReply(null);
      case "plugin:dialog|save":
        return jsonReply("/tmp/out/chosen.epub");
      default:
        return jsonReply(null);
    }
  });
  const host = document.createElement("div");
  document.body.appendChild(host);
  let root!: Root;
  await act(async () => {
    root = createTestRoot(host);
    root.render(createElement(ExportWindow, { folderName: "book", manifest, purpose, onClose: () => undefined }));
  });
  await until(() => host.querySelector("[data-ready=true]") || host.querySelector("[data-testid=export-error]"), "the export window ready");
  return { host, root, shell };
}

const formats = (host: HTMLElement) => Array.from(host.querySelectorAll("[data-testid^=export-format-]")).map((b) => b.getAttribute("data-testid")!.replace("export-format-", ""));

describe("the export window", () => {
  it("never offers EPUB for a submission", async () => {
    const { host, root } = await openWindow("publish");
    expect(formats(host)).toEqual(["docx", "pdf", "epub"]);
    await act(async () => (host.querySelector("[data-testid=export-purpose-submission]") as HTMLElement).click());
    expect(formats(host)).toEqual(["docx", "pdf"]);
    root.unmount();
  });

  it("saves the matter, asks for the path with a clean name, writes the file and offers the folder", async () => {
    const { host, root, shell } = await openWindow("publish");
    // The writing page reads its page again when told the matter was saved.
    const told: unknown[] = [];
    const hear = (e: Event) => told.push([(e as CustomEvent).detail, shell.received.filter((r) => r.cmd === "write_book_matter").length]);
    window.addEventListener("vernaco:matter-saved", hear);
    await act(async () => (host.querySelector("[data-testid=export-format-epub]") as HTMLElement).click());
    await act(async () => (host.querySelector("[data-testid=export-run]") as HTMLElement).click());
    await until(() => host.querySelector("[data-testid=export-status]")!.getAttribute("data-state") === "done", "the export done");
    expect(host.querySelector("[data-testid=export-status]")!.textContent).toBe("Exported ✓");
    const cmds = shell.received.map((r) => r.cmd);
    expect(cmds.slice(cmds.indexOf("write_book_matter"))).toEqual(["write_book_matter", "plugin:dialog|save", "write_export_file"]);
    window.removeEventListener("vernaco:matter-saved", hear);
    expect(told).toEqual([["book", 1]]);
    const dialog = shell.received.find((r) => r.cmd === "plugin:dialog|save")!.json as { options: { defaultPath: string; filters: unknown[] } };
    expect(dialog.options.defaultPath).toBe("AB C.epub");
    expect(dialog.options.filters).toEqual([{ name: "EPUB e-book", extensions: ["epub"] }]);
    const written = shell.received.find((r) => r.cmd === "write_export_file")!.json as { path: string; bytes: number[] };
    expect(written.path).toBe("/tmp/out/chosen.epub");
    expect(written.bytes.slice(0, 2)).toEqual([0x50, 0x4b]);
    const notice = useNotices.getState().notices.find((n) => n.title === "Book has been exported")!;
    expect(notice.body).toBe("Your file is saved and ready to use.");
    notice.action!.run();
    await until(() => shell.received.at(-1)?.cmd === "plugin:opener|reveal_item_in_dir", "the folder shown");
    expect(shell.received.at(-1)).toMatchObject({ cmd: "plugin:opener|reveal_item_in_dir", json: { paths: ["/tmp/out/chosen.epub"] } });
    root.unmount();
  });

  it("does nothing when the dialog is cancelled and shows a failed write", async () => {
    let cancel = true;
    const { host, root, shell } = await openWindow("submission", (r) => (r.cmd === "plugin:dialog|save" && cancel ? jsonReply(null) : r.cmd === "write_export_file" ? failReply("Permission denied (os error 13)") : undefined));
    await act(async () => (host.querySelector("[data-testid=export-run]") as HTMLElement).click());
    // Once the dialog has answered and the window is idle again, nothing was written.
    await until(() => shell.received.some((r) => r.cmd === "plugin:dialog|save") && host.querySelector("[data-testid=export-status]")!.getAttribute("data-state") === "idle", "the cancelled dialog");
    await settle();
    expect(shell.received.some((r) => r.cmd.startsWith("write_export"))).toBe(false);
    expect(host.querySelector("[data-testid=export-status]")!.getAttribute("data-state")).toBe("idle");
    const dialog = shell.received.find((r) => r.cmd === "plugin:dialog|save")!.json as { options: { defaultPath: string } };
    expect(dialog.options.defaultPath).toBe("AB C - manuscript.docx");
    cancel = false;
    await act(async () => (host.querySelector("[data-testid=export-run]") as HTMLElement).click());
    await until(() => host.querySelector("[data-testid=export-status]")!.getAttribute("data-state") === "failed", "the export failed");
    expect(host.querySelector("[data-testid=export-status]")!.textContent).toBe("Export failed: Permission denied (os error 13)");
    root.unmount();
  });

  it("designs the chapters: a theme, the book's tweaks, its own scene break, a chapter's theme and a kept theme", async () => {
    const { host, root, shell } = await openWindow("print", undefined, 9000);
    const q = <T extends Element>(id: string) => host.querySelector(`[data-testid=${id}]`) as unknown as T;
    const setValue = async (el: HTMLInputElement | HTMLSelectElement, value: string, event: "input" | "change") => {
      await act(async () => {
        Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!.call(el, value);
        el.dispatchEvent(new Event(event, { bubbles: true }));
      });
    };
    await setValue(q<HTMLSelectElement>("export-theme"), "romance", "change");
    expect(q<HTMLSelectElement>("export-heading-style").value).toBe("elegant");
    expect(q<HTMLSelectElement>("export-scene-break").value).toBe("wave");
    await setValue(q<HTMLSelectElement>("export-heading-style"), "modern", "change");
    await setValue(q<HTMLInputElement>("export-own-break"), "<b>~</b>", "input");
    await act(async () => q<HTMLElement>("export-add-break").click());
    const chapterTwo = host.querySelectorAll("[data-testid=export-chapter-theme]")[1] as HTMLSelectElement;
    await setValue(chapterTwo, "adventure", "change");
    await setValue(q<HTMLInputElement>("export-theme-name"), "Rose", "input");
    await act(async () => q<HTMLElement>("export-theme-keep").click());
    expect(q<HTMLSelectElement>("export-theme").selectedOptions[0].textContent).toBe("Rose");
    await act(async () => q<HTMLElement>("export-format-epub").click());
    await act(async () => q<HTMLElement>("export-run").click());
    await until(() => q<HTMLElement>("export-status").getAttribute("data-state") === "done", "the export done");
    const saved = JSON.parse((shell.received.find((r) => r.cmd === "write_book_matter")!.json as { json: string }).json);
    const own = saved.advanced.customThemes[0];
    expect(saved.advanced.themeId).toBe(own.id);
    expect(own).toMatchObject({ label: "Rose", headingStyle: "modern", dropCap: true, accent: "#9b2d4f", sceneBreakId: saved.advanced.customSceneBreaks[0].id });
    expect(saved.advanced.customSceneBreaks[0].text).toBe("<b>~</b>");
    expect(Object.values(saved.advanced.chapterThemes)).toEqual(["adventure"]);
    // The kept theme is in the theme library for other books.
    expect(JSON.parse(localStorage.getItem("tamsu.themeLibrary.v1")!)[0]).toMatchObject({ id: own.id, label: "Rose" });
    const written = shell.received.find((r) => r.cmd === "write_export_file")!.json as { bytes: number[] };
    const zip = await (await import("jszip")).default.loadAsync(Uint8Array.from(written.bytes));
    const [one, two] = await Promise.all(["OEBPS/chapter-001.xhtml", "OEBPS/chapter-002.xhtml"].map((f) => zip.file(f)!.async("string")));
    expect(one).toContain("heading-modern");
    expect(one).toContain("&lt;b&gt;~&lt;/b&gt;");
    expect(two).toContain("heading-classic");
    root.unmount();
    localStorage.clear();
  });

  it("offers the user's own fonts as typefaces and embeds the chosen one in the e-book", async () => {
    const manifest = { version: 1, fonts: [{ id: "user-77aa88bb", label: "Harbour Sans", version: 1, files: { normal: "user-77aa88bb-normal.woff2", bold: "user-77aa88bb-bold.ttf" } }] };
    const { host, root, shell } = await openWindow("print", (r) =>
      r.cmd === "read_user_fonts_manifest" ? jsonReply(JSON.stringify(manifest)) : r.cmd === "read_user_font_file" ? bytesReply(new TextEncoder().encode(`font ${(r.json as { name: string }).name}`)) : undefined,
    );
    const select = host.querySelector("[data-testid=export-font]") as HTMLSelectElement;
    await until(() => select.querySelector('optgroup[label="My fonts"]'), "the user's fonts listed");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(select, "user-77aa88bb");
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await act(async () => (host.querySelector("[data-testid=export-format-epub]") as HTMLElement).click());
    await act(async () => (host.querySelector("[data-testid=export-run]") as HTMLElement).click());
    await until(() => host.querySelector("[data-testid=export-status]")!.getAttribute("data-state") === "done", "the export done");
    expect(shell.received.filter((r) => r.cmd === "read_user_font_file").map((r) => (r.json as { name: string }).name).sort()).toEqual(["user-77aa88bb-bold.ttf", "user-77aa88bb-normal.woff2"]);
    const written = shell.received.find((r) => r.cmd === "write_export_file")!.json as { bytes: number[] };
    const zip = await (await import("jszip")).default.loadAsync(Uint8Array.from(written.bytes));
    expect(await zip.file("OEBPS/fonts/user-77aa88bb-regular.woff2")!.async("string")).toBe("font user-77aa88bb-normal.woff2");
    expect(await zip.file("OEBPS/styles.css")!.async("string")).toContain("font-family: 'Harbour Sans'");
    root.unmount();
  });

  it("leaves out a chosen font of the user's own that the back end won't hand over, and says so", async () => {
    const manifest = { version: 1, fonts: [{ id: "user-99cc00dd", label: "Broken Serif", version: 1, files: { normal: "user-99cc00dd-normal.ttf" } }] };
    const refusal = "\"user-99cc00dd-normal.ttf\" is empty, so it can't be used as a font.";
    const { host, root, shell } = await openWindow("print", (r) =>
      r.cmd === "read_user_fonts_manifest" ? jsonReply(JSON.stringify(manifest)) : r.cmd === "read_user_font_file" ? failReply(refusal) : undefined,
    );
    const select = host.querySelector("[data-testid=export-font]") as HTMLSelectElement;
    await until(() => select.querySelector('optgroup[label="My fonts"]'), "the user's fonts listed");
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(select, "user-99cc00dd");
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await act(async () => (host.querySelector("[data-testid=export-format-epub]") as HTMLElement).click());
    await act(async () => (host.querySelector("[data-testid=export-run]") as HTMLElement).click());
    await until(() => host.querySelector("[data-testid=export-status]")!.getAttribute("data-state") === "done", "the export done");
    const written = shell.received.find((r) => r.cmd === "write_export_file")!.json as { bytes: number[] };
    const zip = await (await import("jszip")).default.loadAsync(Uint8Array.from(written.bytes));
    expect(Object.keys(zip.files).filter((f) => f.startsWith("OEBPS/fonts/user-"))).toEqual([]);
    expect(await zip.file("OEBPS/styles.css")!.async("string")).not.toContain("Broken Serif");
    const notice = useNotices.getState().notices.find((n) => n.title === "Your own font was left out")!;
    expect(notice.body).toBe(`“Broken Serif” can't be used, so the book is in the standard serif. ${refusal}`);
    root.unmount();
  });

  it("offers the delivered faces by category and carries the chosen one, fetched on choosing, into the e-book", async () => {
    const { readDataFile } = await import("../scripts/data-files.mjs");
    const { host, root, shell } = await openWindow("print", (r) => (r.url.startsWith("/assets/fonts/faces/") ? bytesReply(readDataFile(r.url)) : undefined));
    const select = host.querySelector("[data-testid=export-font]") as HTMLSelectElement;
    const groups = [...select.querySelectorAll("optgroup[data-category]")].map((g) => [g.getAttribute("data-category"), g.getAttribute("label"), g.querySelectorAll("option").length > 10]);
    expect(groups).toEqual([["serif", "Serif", true], ["sans", "Sans serif", true], ["display", "Display", true], ["script", "Script", true]]);
    expect(select.querySelector('optgroup[data-category="serif"] option[value="playfair-display"]')?.textContent).toBe("Playfair Display");
    // Nothing is fetched until a face is chosen.
    expect(shell.received.filter((r) => r.url.startsWith("/assets/fonts/faces/"))).toEqual([]);
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(select, "playfair-display");
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    // Each of its four styles in every script subset the face has.
    const files = 4 * (await import("../src/data/typefaces")).typefaceOf("playfair-display")!.subsets.length;
    await until(() => shell.received.filter((r) => r.url.startsWith("/assets/fonts/faces/playfair-display-")).length === files, "the face's files fetched");
    // The Kindle and phone previews draw the chosen face from its own files, carried in the frame.
    for (const device of ["kindle", "phone"]) {
      await act(async () => (host.querySelector(`[data-testid=export-preview-${device}]`) as HTMLElement).click());
      const frame = () => host.querySelector("[data-testid=export-preview] iframe")?.getAttribute("srcdoc") ?? "";
      await until(() => frame().includes("@font-face { font-family: 'Playfair Display'"), `the ${device} preview's faces`);
      expect(frame()).toMatch(/@font-face \{ font-family: 'Playfair Display'; font-weight: normal; font-style: normal; src: url\("data:font\/woff;base64,d09GR[^"]+"\); unicode-range: U\+0000-00FF/);
    }
    await act(async () => (host.querySelector("[data-testid=export-format-epub]") as HTMLElement).click());
    await act(async () => (host.querySelector("[data-testid=export-run]") as HTMLElement).click());
    await until(() => host.querySelector("[data-testid=export-status]")!.getAttribute("data-state") === "done", "the export done");
    const written = shell.received.find((r) => r.cmd === "write_export_file")!.json as { bytes: number[] };
    const zip = await (await import("jszip")).default.loadAsync(Uint8Array.from(written.bytes));
    const regular = await zip.file("OEBPS/fonts/playfair-display-latin-regular.woff")!.async("uint8array");
    expect(regular).toEqual(readDataFile("/assets/fonts/faces/playfair-display-latin-regular.woff"));
    // The book sets words in italic but none in bold: the bold styles stay behind.
    expect(Object.keys(zip.files).filter((n) => n.startsWith("OEBPS/fonts/playfair-display-")).sort()).toEqual(["OEBPS/fonts/playfair-display-latin-italic.woff", "OEBPS/fonts/playfair-display-latin-regular.woff"]);
    expect(await zip.file("OEBPS/styles.css")!.async("string")).toContain("body { font-family: 'Playfair Display', serif;");
    root.unmount();
  });

  it("adds an illustration page from a picture file, lays it out and puts it in the book", async () => {
    const pngUrl = "data:image/png;base64," + btoa(String.fromCharCode(...PNG_BYTES));
    const { host, root, shell } = await openWindow("print", (r) =>
      r.cmd === "import_manuscript_image_bytes" ? jsonReply("manuscript/images/pic-1.png") : r.cmd === "read_project_image" ? jsonReply(pngUrl) : undefined,
      9000,
      // The chapter in view in the workspace gets the new page.
      { lastEditPosition: { chapterId: "ch-2", sceneId: "sc-4" } },
    );
    const input = host.querySelector("[data-testid=export-add-illustration]") as HTMLInputElement;
    // What the page reads of a chosen file (the test window's File has no arrayBuffer).
    const chosen = { name: "Harbour at dusk.PNG", type: "image/png", arrayBuffer: async () => PNG_BYTES.slice().buffer };
    Object.defineProperty(input, "files", { value: [chosen] });
    await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
    await until(() => host.querySelector("[data-testid=export-insert]"), "the picture page");
    const stored = shell.received.find((r) => r.cmd === "import_manuscript_image_bytes")!.json as { extension: string; bytes: number[] };
    expect(stored.extension).toBe("png");
    expect(stored.bytes).toEqual([...PNG_BYTES]);
    const caption = host.querySelector("[data-testid=export-insert-caption]") as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(caption, HOSTILE);
      caption.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => (host.querySelector("[data-testid=export-format-epub]") as HTMLElement).click());
    await act(async () => (host.querySelector("[data-testid=export-run]") as HTMLElement).click());
    await until(() => host.querySelector("[data-testid=export-status]")!.getAttribute("data-state") === "done", "the export done");
    const saved = JSON.parse((shell.received.find((r) => r.cmd === "write_book_matter")!.json as { json: string }).json);
    expect(saved.inserts).toEqual([expect.objectContaining({ kind: "illustration", path: "manuscript/images/pic-1.png", beforeChapterId: "ch-2", left: false, fit: "fit", caption: HOSTILE })]);
    const written = shell.received.find((r) => r.cmd === "write_export_file")!.json as { bytes: number[] };
    const zip = await (await import("jszip")).default.loadAsync(Uint8Array.from(written.bytes));
    const page = await zip.file("OEBPS/lead-002-1.xhtml")!.async("string");
    expect(page).toContain('<img src="images/image-1.png"');
    expect(page).not.toContain("<script");
    // Removing it offers undo.
    await act(async () => (host.querySelector("[data-testid=export-insert-remove]") as HTMLElement).click());
    expect(host.querySelector("[data-testid=export-insert]")).toBeNull();
    const notice = useNotices.getState().notices.find((n) => n.title === "Removed the picture page")!;
    await act(async () => notice.action!.run());
    expect(host.querySelector("[data-testid=export-insert]")).not.toBeNull();
    root.unmount();
  });

  it("shows a book that cannot be read", async () => {
    const { host, root } = await openWindow("publish", (r) => (r.cmd === "read_manifest" ? failReply("No such file or directory (os error 2)") : undefined));
    expect(host.querySelector("[data-testid=export-error]")!.textContent).toBe("Couldn't prepare the export: No such file or directory (os error 2)");
    root.unmount();
  });
});
