# Two paragraphs typed with real keys and straight quotes: they are saved with
# curly quotes, survive a restart, and the book reopens at the scene written in.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Quotes", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-opening", "title": "Opening", "paras": ["The first scene stays as it was."]},
  {"id": "sc-arrival", "title": "Arrival", "paras": ["Rain on the platform."]}]}]}')
reload_home
open_book "$folder"
wait_text "The first scene stays"

# The second scene, from the tree.
open_scene sc-arrival
wait_text "Rain on the platform."
wait_editor saved
before_opening=$(cat "$(scene_file "$folder" sc-opening)")

focus_window
click_block "Rain on the platform."
xdotool key Return
xdotool type --delay 40 '"Hello," she said. "It'"'"'s late."'
xdotool key Return
xdotool type --delay 40 'He shrugged. "The train was slow." '"'"'(Again.)'"'"' ("Yes")'
wait_text "(“Yes”)"
wait_saved_change

file=$(scene_file "$folder" sc-arrival)
check_contains "first typed paragraph, curly quotes" '“Hello,” she said. “It’s late.”' "$(cat "$file")"
check_contains "second typed paragraph, curly quotes" 'He shrugged. “The train was slow.” ‘(Again.)’ (“Yes”)' "$(cat "$file")"
check_eq "no straight double quote in the text" 0 "$(count_in "$file" '\"')"
check_eq "typed text in one scene file only" "$before_opening" "$(cat "$(scene_file "$folder" sc-opening)")"
check_contains "last edit position on disk" '"sceneId": "sc-arrival"' "$(cat "$LIB/$folder/manifest.json")"

# After a restart the book opens at that scene, with the text.
stop_program
start_session
wait_page
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
wait_js "splash gone" '!document.getElementById("splash")' 300
open_book "$folder"
wait_text "The train was slow."
check_contains "text after restart" '“Hello,” she said. “It’s late.”He shrugged. “The train was slow.” ‘(Again.)’ (“Yes”)' "$(editor_text)"
check_eq "the other scene is not shown" false "$(js "$(ed_expr 'edText().indexOf("The first scene stays") >= 0')")"
wait_editor saved
