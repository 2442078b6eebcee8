# Non-fiction: "Adjust picture" on a picture in the text turns it a quarter
# and stores the result as a new picture with its record; the book reopened
# still holds it, and "Reset" then points the picture back at its own file
# with no record left.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Picture Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Harbour", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Above the picture."]}]}]}')
file=$(scene_file "$folder" sec-1)

# A 60 × 20 picture in the book, after the paragraph.
store_picture_after_paragraph "$folder" 60 20 '#c1121f'
src=$(printf '%s' "$src" | sed 's/^"//; s/"$//')

reload_home
open_book "$folder"
wait_text "Above the picture."
wait_editor saved

pick_picture() {
  focus_window
  click_css '[data-testid=editor] [data-type=manuscriptImage]'
  click_css '[data-testid=toolbar-tab-insert]'
  wait_js "adjust offered" "!document.querySelector('[data-testid=tool-adjustPicture]').disabled"
  click_css '[data-testid=tool-adjustPicture]'
  wait_js "adjust dialog open" "document.querySelector('[data-testid=adjust-dialog] [data-testid=adjust-crop]')" 300
}

pick_picture
click_css '[data-testid=adjust-right]'
until_js "preview turned" "(function () { var c = document.querySelector('[data-testid=adjust-preview-canvas]'); return !!c && c.height > c.width; })()"
js "$(ed_expr 'edWatch()') && (window.__edMark = window.__edStates.length), 1" >/dev/null
click_css '[data-testid=adjust-save]'
until_js "dialog closed" "!document.querySelector('[data-testid=adjust-dialog]')"
wait_saved_change
body=$(cat "$file")
check_contains "the record names the source" "\"source\": \"$src\"" "$body"
check_contains "turned a quarter" '"turn": 90' "$body"
check_contains "its width" '"width": 20' "$body"
check_contains "the share follows the new width" '"share": 0.1667' "$body"
newpath=$(sed -n 's/.*"path": "\(manuscript\/[^"]*\)".*/\1/p' "$file" | head -1)
[ -n "$newpath" ] && [ "$newpath" != "$src" ] || fail "no new picture (path $newpath)"
[ -s "$LIB/$folder/$newpath" ] || fail "the new picture is not in the book"

# Reopened, the book keeps it; Reset takes every adjustment away.
reload_home
open_book "$folder"
wait_text "Above the picture."
wait_editor saved
check_contains "still adjusted" "\"path\": \"$newpath\"" "$(cat "$file")"
pick_picture
click_css '[data-testid=adjust-reset]'
js "$(ed_expr 'edWatch()') && (window.__edMark = window.__edStates.length), 1" >/dev/null
click_css '[data-testid=adjust-save]'
until_js "dialog closed again" "!document.querySelector('[data-testid=adjust-dialog]')"
wait_saved_change
body=$(cat "$file")
check_contains "back at its own file" "\"path\": \"$src\"" "$body"
check_eq "no record left" 0 "$(count_in "$file" '"edit"')"
stop_program
