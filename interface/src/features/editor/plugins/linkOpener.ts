// A click on a link opens it with the desktop's handler (web, mail and phone addresses only).
import { Extension } from "@tiptap/core";
import { Plugin } from "@tiptap/pm/state";
import { openUrl } from "../../../bridge/opener";
import { notify } from "../../../stores/notices";

export const LinkOpener = Extension.create({
  name: "vnLinkOpener",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        props: {
          handleClick(_view, _pos, event) {
            const a = event.target instanceof Element ? event.target.closest("a[href]") : null;
            const href = a?.getAttribute("href") ?? "";
            if (!a || !/^(https?:|mailto:|tel:)/i.test(href)) return false;
            event.preventDefault();
            openUrl(href).catch(() => notify.error("Couldn't open that link"));
            return true;
          },
        },
      }),
    ];
  },
});
