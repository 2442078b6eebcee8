// Keys of the Insert tools.
import { Extension } from "@tiptap/core";
import { insertDate } from "../tools";

export const ToolKeys = Extension.create({
  name: "vnToolKeys",
  addKeyboardShortcuts() {
    const mark = (name: string) => () => !!this.editor.schema.marks[name] && this.editor.commands.toggleMark(name);
    return {
      "Alt-Shift-d": () => insertDate(this.editor),
      "Alt-Shift-D": () => insertDate(this.editor),
      "Mod-.": mark("superscript"),
      "Mod-,": mark("subscript"),
      "Mod-Shift-x": mark("strike"),
      "Mod-Shift-X": mark("strike"),
    };
  },
});
