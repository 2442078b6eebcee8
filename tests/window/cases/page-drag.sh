# Non-fiction: a picture made free on the block bar is dragged with the mouse
# onto a later paragraph. On release it is stored there, its left edge moved to
# the right; one undo puts it back where it was.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Dragged Picture", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Things", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Above the picture.", "A first paragraph under it.", "A second paragraph under it.", "Where it lands."]}]}]}')
file=$(scene_file "$folder" sec-1)
reload_home
open_book "$folder"
wait_text "Above the picture."
wait_editor saved

focus_window
click_block "Above the picture."
click_css '[data-testid=toolbar-tab-insert]'
wait_js "picture offered" "!$(tid tool-picture).disabled"
click_css '[data-testid=tool-picture]'
wait_js "picture panel" "$(tid page-panel-picture)"
js '(function () {
  var b = atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
  var bytes = new Uint8Array(b.length); for (var i = 0; i < b.length; i++) bytes[i] = b.charCodeAt(i);
  var dt = new DataTransfer(); dt.items.add(new File([bytes], "dot.png", {type: "image/png"}));
  var input = document.querySelector("[data-testid=page-picture-file]");
  input.files = dt.files; input.dispatchEvent(new Event("change", {bubbles: true})); return 1; })()' >/dev/null
wait_js "the picture on the page" '(function () { var i = document.querySelector("[data-testid=editor] figure.vn-picture img"); return !!i && i.complete; })()'
wait_saved_change

# Select the picture and make it free.
click_css '[data-testid=editor] figure.vn-picture'
wait_js "the picture's bar" "$(tid block-bar) && $(tid block-bar).dataset.block === 'manuscriptImage'"
click_css '[data-testid=block-free]'
wait_js "the picture free on the page" 'document.querySelector("[data-testid=editor] figure.vn-picture[data-free]")'
wait_saved_change
check_eq "the picture stored free" 1 "$(count_in "$file" '"free": true')"

# A real drag: from the picture's middle to the middle of the last paragraph, 80 px to the right.
dy=$(js '(function () {
  var f = document.querySelector("[data-testid=editor] figure.vn-picture").getBoundingClientRect();
  var ps = document.querySelectorAll("[data-testid=editor] .ProseMirror > p"), t = ps[ps.length - 1].getBoundingClientRect();
  return Math.round(t.top + t.height / 2 - (f.top + f.height / 2)); })()')
found=$(wd POST "$S/element" '{"using":"css selector","value":"[data-testid=editor] figure.vn-picture"}')
key=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\1/p')
el=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
[ -n "$el" ] || fail "no picture element: $found"
r=$(wd POST "$S/actions" "{\"actions\":[{\"type\":\"pointer\",\"id\":\"mouse\",\"parameters\":{\"pointerType\":\"mouse\"},\"actions\":[{\"type\":\"pointerMove\",\"origin\":{\"$key\":\"$el\"},\"x\":0,\"y\":0},{\"type\":\"pointerDown\",\"button\":0},{\"type\":\"pointerMove\",\"origin\":\"pointer\",\"x\":40,\"y\":$((dy / 2)),\"duration\":100},{\"type\":\"pointerMove\",\"origin\":\"pointer\",\"x\":40,\"y\":$((dy - dy / 2)),\"duration\":100},{\"type\":\"pointerUp\",\"button\":0}]}]}")
case "$r" in *'"error"'*) fail "drag the picture: $r" ;; esac
wd DELETE "$S/actions" >/dev/null
wait_saved_change
order() { grep -n -e '"type": "manuscriptImage"' -e 'A second paragraph under it.' -e 'Where it lands.' "$file" | sed 's/^[0-9]*:.*"type": "manuscriptImage".*/picture/; s/^[0-9]*:.*A second.*/second/; s/^[0-9]*:.*Where it lands.*/last/' | tr '\n' ' '; }
check_eq "the picture stored before the paragraph it was dropped on" "second picture last " "$(order)"
fx=$(sed -n 's/.*"fx": *\([0-9.]*\).*/\1/p' "$file" | head -n1)
awk -v fx="$fx" 'BEGIN { exit !(fx > 0.05) }' || fail "the picture's left edge was not stored: fx=$fx in $(cat "$file")"

# One undo puts it back.
focus_window
xdotool key ctrl+z
wait_saved_change
check_eq "undo puts the picture back under the first line" "picture second last " "$(order)"
check_contains "every paragraph kept" "Above the picture." "$(cat "$file")"
stop_program
