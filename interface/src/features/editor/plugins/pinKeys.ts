// Ctrl+Alt+M / Ctrl+Alt+N: a comment thread or a note pinned to the selected words.
import { Extension } from "@tiptap/core";

export const PinKeys = Extension.create<{ pin: (what: "comment" | "note") => boolean }>({
  name: "vnPinKeys",
  addOptions: () => ({ pin: () => false }),
  addKeyboardShortcuts() {
    const pin = this.options.pin;
    return {
      "Mod-Alt-m": () => pin("comment"),
      "Mod-Alt-n": () => pin("note"),
    };
  },
});
