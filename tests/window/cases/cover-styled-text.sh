# Styled text in a non-fiction manuscript: the tool's dialog, a look chosen,
# saved as a picture in the book with its record on the picture's node, then
# chosen again and re-edited in place from its record.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Handbook", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Basics", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Words before the picture."]}]}]}')
file=$(scene_file "$folder" sec-1)
reload_home
open_book "$folder"
wait_text "Words before the picture."
wait_editor saved

focus_window
click_block "Words before the picture."
xdotool key End
click_css "[data-testid=toolbar-tab-insert]"
wait_js "styled text offered" 'document.querySelector("[data-testid=tool-styledText]") && !document.querySelector("[data-testid=tool-styledText]").disabled'
click_css "[data-testid=tool-styledText]"
wait_js "dialog open" 'document.querySelector("[data-testid=styled-text-dialog]")'
click_css "[data-testid=styled-text]"
xdotool type --delay 30 "Bright Ideas"
until_js "text typed" 'document.querySelector("[data-testid=styled-text]").value === "Bright Ideas"'
click_css "[data-testid=styled-look][data-look=Sunset]"
wait_js "preview drawn" 'document.querySelector("[data-testid=styled-preview-canvas]")'
click_css "[data-testid=styled-save]"
wait_js "dialog closed" '!document.querySelector("[data-testid=styled-text-dialog]")' 600
wait_saved_change
check_eq "one picture node" 1 "$(count_in "$file" '"type": "manuscriptImage"')"
check_eq "its record kept" 1 "$(count_in "$file" '"text": "Bright Ideas"')"
check_eq "with the look's gradient" 1 "$(count_in "$file" '"fillMode": "gradient"')"
path=$(grep -o '"path": "manuscript/[^"]*\.png"' "$file" | head -n1 | sed 's/.*"\(manuscript\/[^"]*\)"/\1/')
[ -n "$path" ] || fail "no picture path in the scene: $(grep -A3 manuscriptImage "$file")"
[ -s "$LIB/$folder/$path" ] || fail "no picture at $path"
check_contains "a PNG picture" "PNG image data" "$(file "$LIB/$folder/$path")"

# ---- the picture chosen again opens the dialog on its record
click_css "[data-testid=editor] figure.vn-picture img"
wait_js "the picture selected" 'document.querySelector("[data-testid=editor] .ProseMirror-selectednode")'
click_css "[data-testid=toolbar-tab-insert]"
click_css "[data-testid=tool-styledText]"
wait_js "dialog open on the record" 'document.querySelector("[data-testid=styled-text-dialog]") && document.querySelector("[data-testid=styled-text]").value === "Bright Ideas"'
click_css "[data-testid=styled-text]"
xdotool key ctrl+a
xdotool type --delay 30 "Brighter Days"
until_js "text retyped" 'document.querySelector("[data-testid=styled-text]").value === "Brighter Days"'
click_css "[data-testid=styled-look][data-look='Retro 3D']"
click_css "[data-testid=styled-save]"
wait_js "dialog closed" '!document.querySelector("[data-testid=styled-text-dialog]")' 600
wait_saved_change
check_eq "still one picture node" 1 "$(count_in "$file" '"type": "manuscriptImage"')"
check_eq "its record re-edited" 1 "$(count_in "$file" '"text": "Brighter Days"')"
check_eq "the old words gone" 0 "$(count_in "$file" '"text": "Bright Ideas"')"
check_eq "the new look kept" 1 "$(count_in "$file" '"fontFamily": "Bebas Neue"')"
repath=$(grep -o '"path": "manuscript/[^"]*\.png"' "$file" | head -n1 | sed 's/.*"\(manuscript\/[^"]*\)"/\1/')
[ -s "$LIB/$folder/$repath" ] || fail "no picture at $repath"
stop_program
