# A paragraph copied in one chapter and pasted into another stays where it was
# pasted: it is saved into the other chapter's scene, and the first chapter's
# file keeps its own copy only. Likewise between two scenes of one chapter.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Paste Book", "chapters": [
  {"id": "ch-a", "title": "Chapter 1", "scenes": [
    {"id": "sc-a1", "title": "Scene 1", "paras": ["Alpha opening line.", "The lantern swung in the wind.", "Alpha closing line."]},
    {"id": "sc-a2", "title": "Scene 2", "paras": ["Alpha second scene."]}]},
  {"id": "ch-b", "title": "Chapter 2", "scenes": [
    {"id": "sc-b1", "title": "Scene 1", "paras": ["Beta opening line.", "Beta closing line."]},
    {"id": "sc-b2", "title": "Scene 2", "paras": ["Beta second scene."]}]}]}')
reload_home
open_book "$folder"

open_chapter ch-a
wait_text "Alpha second scene."
wait_editor saved
a1_before=$(scene_body "$folder" sc-a1)
a2_before=$(scene_body "$folder" sc-a2)

# The whole paragraph, with its end: from its start to the next block's start.
focus_window
select_block "The lantern swung"
copy_selection

open_chapter ch-b
wait_text "Beta second scene."
wait_editor saved
focus_window
click_block "Beta opening line."
xdotool key Return
xdotool key ctrl+v
wait_text "The lantern swung in the wind."
# A change of its own after the paste, so a save runs whatever the paste did.
click_block "Beta closing line."
xdotool type --delay 30 ' Done.'
wait_text "Beta closing line. Done."
wait_saved_change

b1=$(scene_file "$folder" sc-b1)
check_eq "pasted paragraph saved in the scene it was pasted into" 1 "$(count_in "$b1" 'The lantern swung in the wind.')"
check_contains "that scene keeps its own text" 'Beta closing line. Done.' "$(cat "$b1")"
check_eq "the next scene of that chapter did not get it" 0 "$(count_in "$(scene_file "$folder" sc-b2)" 'lantern')"
check_eq "the copied scene keeps one copy" 1 "$(count_in "$(scene_file "$folder" sc-a1)" 'lantern')"
check_eq "the copied scene is unchanged" "$a1_before" "$(scene_body "$folder" sc-a1)"
check_eq "its neighbour is unchanged" "$a2_before" "$(scene_body "$folder" sc-a2)"

# Both chapters read back as they now are.
open_chapter ch-a
wait_text "Alpha second scene."
check_eq "first chapter shows its paragraph once" \
  '"Alpha opening line.The lantern swung in the wind.Alpha closing line.Alpha second scene."' "$(editor_text)"
open_chapter ch-b
wait_text "Beta second scene."
check_contains "second chapter shows the pasted paragraph" 'Beta opening line.The lantern swung in the wind.' "$(editor_text)"

# Within one chapter: the first scene's paragraph pasted at the end of the
# second scene goes to the second scene.
wait_editor saved
b1_before=$(count_in "$b1" 'Beta opening line.')
focus_window
select_block "Beta opening line."
copy_selection
click_block "Beta second scene."
xdotool key Return ctrl+v
wait_js "pasted into the second scene" "$(ed_expr "edText().indexOf('Beta second scene.Beta opening line.') >= 0")"
wait_saved_change
check_eq "the second scene has the pasted paragraph" 1 "$(count_in "$(scene_file "$folder" sc-b2)" 'Beta opening line.')"
check_eq "the first scene keeps one copy" "$b1_before" "$(count_in "$b1" 'Beta opening line.')"
