import { useOverlays } from "../stores/overlays";
import { ModalOverlay } from "../shared/modal";
import { isBuilt, type FeatureId } from "../shared/features";

// A row or group tagged with a feature is listed only once that feature is built.
type Row = [string, string, FeatureId?];
type Group = [string, Row[], FeatureId?];
const GROUPS: Group[] = [
  ["Anywhere", [["Ctrl + K", "Command palette"], ["?", "This list"], ["F11", "Full screen"], ["Esc", "Close a window or menu"]]],
  ["On a Mac", [["Cmd instead of Ctrl", "Every Ctrl shortcut works with Cmd"]]],
  [
    "Writing",
    [
      ["Ctrl + /", "Find a writing tool by name"],
      ["Delete", "Remove the clicked picture, chart or flowchart"],
      ["Ctrl + F", "Find and replace in the whole book"],
      ["F3 / Shift + F3", "Next and previous match (also Ctrl + G)"],
      ["Ctrl + \\", "Clear formatting"],
      ["Ctrl + + / Ctrl + − / Ctrl + 0", "Zoom the page in, out, back to 100 % (also Ctrl + wheel)"],
      ["Alt + Shift + D", "Today's date"],
      ["Alt + Shift + M", "Dictate into the focused box", "dictation"],
      ["Ctrl + Alt + N", "Pin a note"],
      ["Right-click", "Spelling, thesaurus, sound words and Add note"],
      ["Ctrl + B", "Bold"],
      ["Ctrl + I", "Italic"],
      ["Ctrl + Z", "Undo"],
      ["Ctrl + Y", "Redo"],
      ["Esc", "Leave Focus mode"],
    ],
  ],
  [
    "Non-fiction",
    [
      ["Ctrl + U", "Underline (Ctrl + Shift + X strikes through)"],
      ["Ctrl + . / Ctrl + ,", "Superscript and subscript"],
      ["Ctrl + Shift + J", "Justify"],
      ["Ctrl + Shift + K", "Add or change a link"],
      ["Ctrl + click a link", "Open it"],
      ["Ctrl + Enter", "New page (in a code block: leave the block)"],
      ["---", "On an empty line draws a divider"],
      ["Tab / Shift + Tab", "List levels"],
      ["Alt + Shift + E", "Inline code"],
      ["Ctrl + L / E / R / Shift + J", "Alignment"],
      ["Ctrl + Alt + 1 to 6", "Headings"],
      ["Ctrl + Shift + 7 / 8", "Numbered or bulleted list"],
      ["Ctrl + S", "Save now"],
      ["Ctrl + P", "Open Export"],
      ["Ctrl + Alt + C", "Code block"],
      ["Ctrl + Shift + V", "Paste as plain text"],
      ["Ctrl + Enter (equation editor)", "Insert or save the equation"],
      ["Tab", "In a table the next cell (in the last cell a new row)"],
    ],
  ],
  [
    "Picture books",
    [
      ["Ctrl + B", "Bold the highlighted words or the whole selected text box"],
      ["Ctrl + I", "Italic the same way"],
      ["T", "Add text (click, or drag a box; Esc cancels)"],
      ["Right-click the page", "Add or paste text there"],
      ["Drag onto a page below", "Move the picture or text box to that page (Ctrl: copy)"],
      ["Delete / Backspace", "Remove the selection (with undo)"],
      ["Ctrl + C / X / V", "Copy, cut, paste onto any page"],
      ["Ctrl + D", "Duplicate"],
    ],
    "picture-book",
  ],
  [
    "Outline boards",
    [
      ["Shift + click a card", "Select several, then move or delete them"],
      ["Esc", "Clear the selection"],
      ["Enter", "In a column's quick-add field adds the card and starts the next"],
    ],
    "boards",
  ],
  [
    "Freeform canvas",
    [
      ["Double-click the background", "Add a card there"],
      ["Double-click a card", "Edit its text"],
      ["Drag from a card's edge", "Link it to another card, or onto empty space to make a linked card"],
      ["Click a link", "Change its arrows, label it or delete it"],
      ["Shift + click, or Shift + drag", "Select several or draw a box round them"],
      ["Backspace / Delete", "Remove the selected cards, frames or links"],
      ["Ctrl + A", "Select every card and frame"],
      ["Ctrl + C / X / V", "Copy, cut, paste (links between them come too)"],
      ["Ctrl + D", "Duplicate"],
      ["Ctrl + Z / Ctrl + Y", "Undo, redo"],
    ],
    "freeform",
  ],
  [
    "Map editor",
    [
      ["Scroll", "Zoom"],
      ["Ctrl + Scroll", "Brush size"],
      ["Shift + Scroll", "Size of mountains, trees and stamps"],
      ["[ and ]", "Brush smaller, bigger"],
      ["Space, or right-drag", "Move around"],
      ["Right-click", "Finish a river, road or trail"],
      ["Ctrl + S", "Save now"],
      ["Ctrl + 0", "Fit the map"],
      ["Ctrl + + / Ctrl + −", "Zoom"],
      ["Ctrl + Z / Ctrl + Y", "Undo, redo"],
      ["Delete", "Remove the selected river, road or label"],
    ],
    "maps",
  ],
  [
    "Cover designer",
    [
      ["Ctrl + Z", "Undo"],
      ["Ctrl + Y", "Redo (also Ctrl + Shift + Z)"],
      ["Delete", "Remove the selection"],
      ["Ctrl + A", "Select everything"],
      ["Ctrl + C / X / V", "Copy, cut, paste"],
      ["Ctrl + D", "Duplicate"],
    ],
    "covers",
  ],
];

export function ShortcutSheet() {
  const open = useOverlays((s) => s.shortcuts);
  const set = useOverlays((s) => s.set);
  if (!open) return null;
  return (
    <ModalOverlay top closeOnBackdrop keys="app:shortcut-sheet" onClose={() => set({ shortcuts: false })}>
      <div className="dialog shortcuts" role="dialog" aria-modal="true" aria-label="Keyboard shortcuts" data-testid="shortcut-sheet">
        <div className="dialog-head">
          <h2>Keyboard shortcuts</h2>
          <button type="button" className="btn btn--ghost" onClick={() => set({ shortcuts: false })} aria-label="Close" title="Close">
            ×
          </button>
        </div>
        <div className="shortcut-groups">
          {GROUPS.filter(([, , feature]) => !feature || isBuilt(feature)).map(([name, rows]) => (
            <section key={name}>
              <h3>{name}</h3>
              <dl>
                {rows.filter(([, , feature]) => !feature || isBuilt(feature)).map(([k, what], i) => (
                  <div className="shortcut-row" key={i}>
                    <dt>
                      <kbd>{k}</kbd>
                    </dt>
                    <dd>{what}</dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
      </div>
    </ModalOverlay>
  );
}
