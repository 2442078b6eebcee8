# A chapter of three scenes opened as one document: text typed into each
# scene's block lands in that scene's own file, and nowhere else; a scene
# whose text is all deleted there is kept as one empty paragraph.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Three Scenes", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-first", "title": "Scene 1", "paras": ["First scene opens here."]},
  {"id": "sc-second", "title": "Scene 2", "paras": ["Second scene opens here.", "Second scene goes on."]},
  {"id": "sc-third", "title": "Scene 3", "paras": ["Third scene opens here."]}]}]}')
reload_home
open_book "$folder"
open_chapter ch-one
wait_text "Third scene opens here."
wait_editor saved
check_contains "the chapter joins its scenes in order" \
  'First scene opens here.Second scene opens here.Second scene goes on.Third scene opens here.' "$(editor_text)"

focus_window
for row in "First scene opens here.|Added to one." \
           "Second scene goes on.|Added to two." \
           "Third scene opens here.|Added to three."; do
  click_block "${row%%|*}"
  xdotool type --delay 30 " ${row#*|}"
done
wait_text "Added to three."
wait_saved_change

# Each scene file: its own text with its addition, and no other scene's words.
for row in "sc-first|First scene opens here. Added to one." \
           "sc-second|Second scene goes on. Added to two." \
           "sc-third|Third scene opens here. Added to three."; do
  id=${row%%|*}
  file=$(scene_file "$folder" "$id")
  check_contains "$id holds its typed text" "${row#*|}" "$(cat "$file")"
  check_eq "$id holds one addition" 1 "$(count_in "$file" 'Added to')"
  check_eq "$id holds no scene break" 0 "$(count_in "$file" 'sceneBreak')"
done
check_contains "sc-second keeps both paragraphs" 'Second scene opens here.' "$(cat "$(scene_file "$folder" sc-second)")"
check_contains "chapter's word counts" '"wordCount": 11' "$(cat "$(scene_file "$folder" sc-second)")"

# Opened again as single scenes, each shows only its own text.
open_scene sc-third
wait_text "Added to three."
check_eq "scene three alone" '"Third scene opens here. Added to three."' "$(editor_text)"

# The middle scene's text deleted in the chapter view: that scene is saved as
# one empty paragraph, its neighbours keep theirs.
open_chapter ch-one
wait_text "Added to three."
wait_editor saved
focus_window
click_block "Second scene opens here."
xdotool key Home shift+Down shift+End Delete
wait_js "second scene's text gone" "$(ed_expr "edText().indexOf('Second scene') < 0")"
wait_saved_change
second=$(scene_file "$folder" sc-second)
check_eq "emptied scene holds one paragraph" 1 "$(count_in "$second" '"type": "paragraph"')"
check_eq "emptied scene holds no text" 0 "$(count_in "$second" '"text"')"
check_contains "emptied scene counts no words" '"wordCount": 0' "$(cat "$second")"
check_contains "first scene kept" 'First scene opens here. Added to one.' "$(cat "$(scene_file "$folder" sc-first)")"
check_contains "third scene kept" 'Third scene opens here. Added to three.' "$(cat "$(scene_file "$folder" sc-third)")"
