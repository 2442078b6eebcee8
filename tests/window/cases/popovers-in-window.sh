# At the default 800 x 600 window every pop-over, picker, menu and dialog opens
# wholly inside the window: each is opened as the user does (its button, its
# key or a right-click), and every such box shown then is measured.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Pop-over Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-one", "title": "Scene 1", "paras": ["Some words to right-click on, at the end of a line that is long enough to reach the right side of the page."]}]}]}')
check_eq "the window's size" '"800x600"' "$(js '[innerWidth, innerHeight].join("x")')"

# Every shown floating box that leaves the window, one per line ("" when none);
# $BOX is the box that must be shown.
OUT='(function (want) {
  var sel = "[role=dialog], [role=menu], [role=listbox], .ws-popover, .vn-picker, .context-menu";
  var shown = Array.from(document.querySelectorAll(sel)).filter(function (b) { return b.getClientRects().length && getComputedStyle(b).visibility !== "hidden"; });
  if (!shown.some(function (b) { return b.matches(want); })) return "not shown";
  return shown.map(function (b) {
    var r = b.getBoundingClientRect();
    if (r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5) return "";
    return (b.getAttribute("data-testid") || b.className) + " at left " + Math.round(r.left) + ", top " + Math.round(r.top) + ", right " + Math.round(r.right) + ", bottom " + Math.round(r.bottom);
  }).filter(Boolean).join("; ");
})'
BAD=""
measure() { # what box-selector
  wait_js "$1 shown" "$OUT('$2') !== 'not shown'"
  # Placement happens before the first paint; a frame more lets any late layout settle.
  js 'window.__framed = false, requestAnimationFrame(function () { window.__framed = true; }), 1' >/dev/null
  until_js "a frame drawn" 'window.__framed'
  found=$(js "$OUT('$2')" | sed 's/^"//; s/"$//')
  if [ -n "$found" ]; then BAD="$BAD
$1: $found"; else log "ok   [$CASE] $1 inside the window"; fi
}
closed() { # what box-selector
  focus_window
  xdotool key Escape
  until_js "$1 closed" "!document.querySelector('$2')"
}
via_click() { # what trigger-selector box-selector
  click_css "$2"
  measure "$1" "$3"
  closed "$1" "$3"
}
via_keys() { # what keys box-selector
  focus_window
  xdotool key "$2"
  measure "$1" "$3"
  closed "$1" "$3"
}

# ---- home ---------------------------------------------------------------------
reload_home
via_keys "command palette on the home screen" ctrl+k '[data-testid=command-palette]'
via_keys "keyboard shortcuts" question '[data-testid=shortcut-sheet]'
via_click "your writing" '[data-testid=stats-chip]' '[data-testid=your-writing]'

# ---- the workspace ----------------------------------------------------------
open_book "$folder"
wait_editor saved
via_click "word goal" '[data-testid=word-goal]' '[data-testid=word-goal-panel]'
via_click "writing sprint timer" '[data-testid=sprint-button]' '[data-testid=sprint-timer]'
via_click "guide and quick settings" '[data-testid=toolbar-guide]' '[data-testid=toolbar-guide-pop]'
via_click "find and replace" '[data-testid=workspace-find]' '[role=dialog]'
via_keys "command palette in the workspace" ctrl+k '[data-testid=command-palette]'
via_click "version history" '[data-testid=save-state]' '[data-testid=history-panel]'
for tab in insert tools; do
  click_css "[data-testid=toolbar-tab-$tab]"
  until_js "toolbar tab $tab" "document.querySelector('[data-testid=toolbar-tab-$tab]').classList.contains('vn-tab-on')"
  for tool in $(js "Array.from(document.querySelectorAll('[data-testid=tool-symbols], [data-testid=tool-emoji], [data-testid=tool-voice]')).map(function (t) { return t.dataset.testid.slice(5); }).join(' ')" | tr -d '"'); do
    box="[data-testid=picker-$tool]"
    [ "$tool" = voice ] && box='[data-testid=reading-voice]'
    via_click "the $tool picker" "[data-testid=tool-$tool]" "$box"
  done
done
click_block "right side of the page."
via_keys "tool search" ctrl+slash '[data-testid=tool-search]'
# A right-click on the text near its right end, close to the window's right edge.
page_origin
set -- $(js "(function () { var r = document.createRange(), p = document.querySelector('[data-testid=editor] .ProseMirror > p'); r.selectNodeContents(p); var l = r.getClientRects(), s = l[0]; return Math.round(s.right - 6 + $OX) + ' ' + Math.round(s.top + s.height / 2 + $OY); })()" | tr -d '"')
xdotool mousemove --window "$WID" "$1" "$2" click 3
measure "the editor's menu" '[data-testid=editor-context-menu]'
closed "the editor's menu" '[data-testid=editor-context-menu]'
# Words selected with the mouse near the right edge: their bubble offers the
# sound words by section, searched, and the one chosen goes in after them.
xdotool mousemove --window "$WID" "$1" "$2" click --repeat 2 --delay 80 1
wait_js "the bubble over the selected word" 'document.querySelector("[data-testid=selection-bubble]")'
js 'window.__picked = getSelection().toString().trim(), 1' >/dev/null
click_css '[data-testid=bubble-sounds]'
measure "the sound words" '[data-testid=selection-bubble] [role=dialog]'
check_eq "sound words by section" '"Animals Impacts Water Air and fire People Machines"' "$(js 'Array.from(document.querySelectorAll("[data-testid=selection-bubble] .vn-sound-group")).map(function (g) { return g.dataset.section; }).join(" ")')"
check_eq "the search field" '"Search sounds…"' "$(js 'document.querySelector("[data-testid=bubble-sounds-search]").placeholder')"
focus_window
xdotool type --delay 60 boo
wait_js "the search keeps the sounds that match" 'Array.from(document.querySelectorAll("[data-testid=bubble-sound-word]")).map(function (b) { return b.textContent; }).join(" ") === "boom"'
click_css '[data-testid=bubble-sound-word]'
wait_js "the sound put in after the selected word" 'window.__picked && document.querySelector("[data-testid=editor] .ProseMirror > p").textContent.replace(/\s+/g, " ").indexOf(window.__picked + " boom") >= 0 && !document.querySelector("[data-testid=selection-bubble]")'
# The export window last: it is measured where it opens, and the case ends with it.
focus_window
xdotool key ctrl+p
measure "export window" '[data-testid=export-window]'

[ -z "$BAD" ] || fail "boxes that leave the 800 x 600 window:$BAD"
