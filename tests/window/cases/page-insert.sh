# Non-fiction: a picture and a table put in from the Insert tab. The picture is
# stored in the book's manuscript folder and shown on the page; the table has a
# header row, and its style chosen on the block bar is saved. A column's edge
# under the pointer shows its handle in the cell.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Picture Book Two", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Things", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Before the picture.", "Before the table.", "The end."]}]}]}')
file=$(scene_file "$folder" sec-1)
reload_home
open_book "$folder"
wait_text "Before the picture."
wait_editor saved

focus_window
click_block "Before the picture."
click_css '[data-testid=toolbar-tab-insert]'
wait_js "picture offered" "!$(tid tool-picture).disabled"
click_css '[data-testid=tool-picture]'
wait_js "picture panel" "$(tid page-panel-picture)"
# A real PNG of one pixel, handed to the panel's file field as the user's choice.
js '(function () {
  var b = atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
  var bytes = new Uint8Array(b.length); for (var i = 0; i < b.length; i++) bytes[i] = b.charCodeAt(i);
  var dt = new DataTransfer(); dt.items.add(new File([bytes], "lamp.png", {type: "image/png"}));
  var input = document.querySelector("[data-testid=page-picture-file]");
  input.files = dt.files; input.dispatchEvent(new Event("change", {bubbles: true})); return 1; })()' >/dev/null
wait_js "the picture on the page" '(function () { var i = document.querySelector("[data-testid=editor] figure.vn-picture img"); return !!i && i.src.indexOf("data:image/png;base64,") === 0; })()'
wait_saved_change
check_eq "one picture saved" 1 "$(count_in "$file" '"type": "manuscriptImage"')"
path=$(sed -n 's/.*"path": *"\(manuscript\/[^"]*\.png\)".*/\1/p' "$file" | head -n1)
[ -n "$path" ] || fail "the picture has no path: $(cat "$file")"
[ -s "$LIB/$folder/$path" ] || fail "no picture file at $path"

click_block "Before the table."
wait_js "table offered" "!$(tid tool-table).disabled"
click_css '[data-testid=tool-table]'
wait_js "the table on the page" 'document.querySelectorAll("[data-testid=editor] table th").length === 3'
wait_saved_change
check_eq "a header row of three" 3 "$(count_in "$file" '"type": "tableHeader"')"
check_eq "two body rows of three" 6 "$(count_in "$file" '"type": "tableCell"')"
wait_js "the table's bar" "$(tid block-bar) && $(tid block-bar).dataset.block === 'table'"
js "(function(){var el=$(tid table-style);Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype,'value').set.call(el,'grid');el.dispatchEvent(new Event('change',{bubbles:true}));return el.value;})()" >/dev/null
wait_saved_change
check_eq "the grid style saved" 1 "$(count_in "$file" '"tableStyle": "grid"')"
# A column's edge under the pointer shows its handle along that edge of the cell; away from it
# no cell is a positioned box.
point_at_cell() { # x offset from the first body cell's centre
  found=$(wd POST "$S/element" '{"using":"css selector","value":"[data-testid=editor] table td"}')
  key=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\1/p')
  el=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
  [ -n "$el" ] || fail "no table cell: $found"
  r=$(wd POST "$S/actions" "{\"actions\":[{\"type\":\"pointer\",\"id\":\"mouse\",\"parameters\":{\"pointerType\":\"mouse\"},\"actions\":[{\"type\":\"pointerMove\",\"origin\":{\"$key\":\"$el\"},\"x\":$1,\"y\":0}]}]}")
  case "$r" in *'"error"'*) fail "move the pointer: $r" ;; esac
}
check_eq "cells in normal flow" '"static"' "$(js 'getComputedStyle(document.querySelector("[data-testid=editor] table td")).position')"
js 'document.querySelector("[data-testid=editor] table td").scrollIntoView({block: "center"})' >/dev/null
half=$(js 'Math.floor(document.querySelector("[data-testid=editor] table td").getBoundingClientRect().width / 2)')
point_at_cell $((half - 2))
wait_js "the column's handle" 'document.querySelector("[data-testid=editor] .column-resize-handle")'
check_eq "the handle along the cell's right edge, its full height" "true" "$(js '(function () {
  var h = document.querySelector("[data-testid=editor] .column-resize-handle"), c = h.closest("td, th");
  var a = h.getBoundingClientRect(), b = c.getBoundingClientRect();
  return Math.abs(a.right - 2 - b.right) <= 1 && Math.abs(a.top - b.top) <= 1 && Math.abs(a.height - b.height) <= 1; })()')"
point_at_cell 0
wait_js "the handle gone" '!document.querySelector("[data-testid=editor] .column-resize-handle")'
check_eq "cells in normal flow again" '"static"' "$(js 'getComputedStyle(document.querySelector("[data-testid=editor] table td")).position')"
wd DELETE "$S/actions" >/dev/null
check_contains "every paragraph kept" "Before the picture." "$(cat "$file")"
check_contains "every paragraph kept" "The end." "$(cat "$file")"
stop_program
