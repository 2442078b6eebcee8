// "Fonts for export" in the settings, against the fake shell: a font whose file the back end
// refuses is not added, the refusal (which names the file) is shown, and the files already
// copied for it are removed again.
import { afterEach, expect, it } from "vitest";
import { act } from "react";
import { createTestRoot } from "./roots";
import { failReply, installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";
import { until } from "./wait";
import { FontsSetting } from "../src/features/settings/FontsSetting";
import { useNotices } from "../src/stores/notices";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  removeFakeShell();
  useNotices.getState().clear();
});

const click = (host: HTMLElement, testId: string) => act(async () => (host.querySelector(`[data-testid=${testId}]`) as HTMLElement).click());

it("shows the back end's refusal of a font file and keeps none of that font's files", async () => {
  const refusal = "\"Harbour-Bold.ttf\" is damaged or cut short, so it can't be used as a font.";
  let chosen = "";
  const shell = installFakeShell((r) => {
    switch (r.cmd) {
      case "read_user_fonts_manifest":
        return jsonReply(null);
      case "plugin:dialog|open":
        return jsonReply(chosen);
      case "import_user_font_file":
        return (r.json as { sourcePath: string }).sourcePath.endsWith("Bold.ttf") ? failReply(refusal) : jsonReply(null);
      default:
        return jsonReply(null);
    }
  });
  const host = document.createElement("div");
  const root = createTestRoot(host);
  await act(async () => root.render(<FontsSetting />));
  await click(host, "font-add");
  const name = host.querySelector("[data-testid=font-name]") as HTMLInputElement;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "Harbour");
    name.dispatchEvent(new Event("input", { bubbles: true }));
  });
  for (const [style, path] of [
    ["normal", "/home/me/Harbour-Regular.ttf"],
    ["bold", "/home/me/Harbour-Bold.ttf"],
  ]) {
    chosen = path;
    await click(host, `font-choose-${style}`);
    await until(() => host.textContent!.includes(path), `${style} chosen`);
  }
  await click(host, "font-add-run");
  const notice = await until(() => useNotices.getState().notices.find((n) => n.title === "Couldn't add the font"), "the refusal shown");
  expect(notice.body).toBe(refusal);
  const imported = shell.received.filter((r) => r.cmd === "import_user_font_file").map((r) => (r.json as { destName: string }).destName);
  expect(imported).toHaveLength(2);
  // The regular file was copied before the bold one was refused: it is removed, and the list never names the font.
  expect(shell.received.filter((r) => r.cmd === "delete_user_font_file").map((r) => (r.json as { name: string }).name)).toEqual([imported[0]]);
  expect(shell.received.some((r) => r.cmd === "write_user_fonts_manifest")).toBe(false);
  root.unmount();
});
