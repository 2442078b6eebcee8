# Non-fiction: a picture and a table put in from the Insert tab. The picture is
# stored in the book's manuscript folder and shown on the page; the table has a
# header row, and its style chosen on the block bar is saved.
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
check_contains "every paragraph kept" "Before the picture." "$(cat "$file")"
check_contains "every paragraph kept" "The end." "$(cat "$file")"
stop_program
