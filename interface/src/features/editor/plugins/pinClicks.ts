// A click on words under a comment or a note opens it.
import { Extension } from "@tiptap/core";
import { Plugin } from "@tiptap/pm/state";
import { pinAt } from "../../../document/reviewMarks";

export const PinClicks = Extension.create<{ open: (kind: "comment" | "note", id: string) => void }>({
  name: "vnPinClicks",
  addOptions: () => ({ open: () => undefined }),
  addProseMirrorPlugins() {
    const open = this.options.open;
    return [
      new Plugin({
        props: {
          handleClick(view, pos) {
            const comment = pinAt(view.state.doc, pos, "comment");
            if (comment) open("comment", comment);
            else {
              const note = pinAt(view.state.doc, pos, "note");
              if (note) open("note", note);
            }
            return false;
          },
        },
      }),
    ];
  },
});
