# Non-fiction: two selected paragraphs go into two columns from the Home tab,
# become three, and come back as one column; each step is saved with every word
# of both paragraphs, in their order.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Column Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Layout", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Before the columns.", "Left side words.", "Right side words.", "After the columns."]}]}]}')
file=$(scene_file "$folder" sec-1)
reload_home
open_book "$folder"
wait_text "Right side words."
wait_editor saved

focus_window
click_block_start "Left side words."
xdotool key shift+Down
until_js "two paragraphs selected" "String(document.getSelection()).indexOf('Left side words.') === 0"
xdotool key shift+End
until_js "into the second" "String(document.getSelection()).indexOf('Right side') > 0"
wait_js "two columns offered" '!document.querySelector("[data-testid=tool-twoColumns]").disabled'
click_css "[data-testid=tool-twoColumns]"
wait_saved_change
check_eq "one columns block" 1 "$(count_in "$file" '"type": "columns"')"
check_eq "of two (the usual count)" 0 "$(count_in "$file" '"count": 3')"
for t in "Before the columns." "Left side words." "Right side words." "After the columns."; do
  check_eq "[$t] saved once" 1 "$(count_in "$file" "$t")"
done
check_eq "the columns hold the two paragraphs" 2 \
  "$(js "document.querySelectorAll('[data-testid=editor] .ProseMirror > [data-type=columns] p').length")"

wait_js "three columns offered" '!document.querySelector("[data-testid=tool-threeColumns]").disabled'
click_css "[data-testid=tool-threeColumns]"
wait_saved_change
check_eq "now three" 1 "$(count_in "$file" '"count": 3')"

click_css "[data-testid=tool-oneColumn]"
wait_saved_change
check_eq "no columns left" 0 "$(count_in "$file" '"columns"')"
check_contains "every paragraph back in its order" \
  '"Before the columns.Left side words.Right side words.After the columns."' "$(editor_text)"
