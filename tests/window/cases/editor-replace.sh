# Find and replace: replace-all rewrites the matching scenes of the whole book
# and the open editor; Undo in its notice puts the three files back, and the
# editor does not save the replaced text over them afterwards. A scene written
# again after a replace-all is left as it is by the undo. A straight
# apostrophe in the query finds a curly one.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Lantern Book", "chapters": [
  {"id": "ch-one", "title": "Chapter 1", "scenes": [
    {"id": "sc-1", "title": "Scene 1", "paras": ["The lantern hung by the door.", "Nothing else here."]},
    {"id": "sc-2", "title": "Scene 2", "paras": ["She lit the lantern again."]}]},
  {"id": "ch-two", "title": "Chapter 2", "scenes": [
    {"id": "sc-3", "title": "Scene 1", "paras": ["A lantern, then darkness."]},
    {"id": "sc-4", "title": "Scene 2", "paras": ["No light in this one, it’s dark."]}]}]}')
reload_home
open_book "$folder"
wait_text "The lantern hung by the door."
wait_editor saved

focus_window
click_block "Nothing else here."
xdotool key ctrl+f
wait_js "find panel open" 'document.querySelector("[data-testid=find-panel]")'
click_field find-query
xdotool type --delay 30 "it's dark"
wait_js "straight apostrophe finds the curly one" 'document.querySelectorAll("[data-testid=find-result]").length === 1 && document.querySelector("[data-testid=find-result]").textContent.indexOf("it’s dark") >= 0'
xdotool key ctrl+a
xdotool type --delay 30 'lantern'
wait_js "three matches listed" 'document.querySelectorAll("[data-testid=find-result]").length === 3'
click_field find-replace-with
xdotool type --delay 30 'lamp'
# The files as they are now (the editor may have written its scene already).
wait_editor saved
for id in sc-1 sc-2 sc-3 sc-4; do scene_body "$folder" "$id" >"$WORK/$id.before"; done
click_css '[data-testid=find-replace-all]'

notice='Array.from(document.querySelectorAll("[data-testid=notice]")).map(function (n) { return n.textContent; }).join(" | ")'
wait_js "replace-all notice" "$notice.indexOf('Replaced') >= 0"
check_contains "notice names count, query and replacement" 'Replaced 3 matches of \"lantern\" with \"lamp\"' "$(js "$notice")"
for row in "sc-1|The lamp hung by the door." "sc-2|She lit the lamp again." "sc-3|A lamp, then darkness."; do
  id=${row%%|*}
  check_contains "$id replaced on disk" "${row#*|}" "$(cat "$(scene_file "$folder" "$id")")"
  check_eq "$id has no match left" 0 "$(grep -i -c 'lantern' "$(scene_file "$folder" "$id")")"
done
check_eq "the scene without a match is untouched" "$(cat "$WORK/sc-4.before")" "$(scene_body "$folder" sc-4)"
wait_text "The lamp hung by the door."

click_xpath '//*[@data-testid="notice"][contains(., "Replaced")]//button[normalize-space(.)="Undo"]'
for id in sc-1 sc-2 sc-3; do
  wait_start 100; while waiting; do
    [ "$(scene_body "$folder" "$id")" = "$(cat "$WORK/$id.before")" ] && break
    sleep 0.1
  done
  check_eq "$id restored by Undo" "$(cat "$WORK/$id.before")" "$(scene_body "$folder" "$id")"
done
wait_text "The lantern hung by the door."

# The editor shows the restored text and, past its save delay, has written
# nothing of the replaced text back.
sleep 2.5
for id in sc-1 sc-2 sc-3 sc-4; do
  check_eq "$id still as before" "$(cat "$WORK/$id.before")" "$(scene_body "$folder" "$id")"
done

# Replace again, then write one of the scenes anew: the undo leaves that one.
click_css '[data-testid=find-replace-all]'
wait_js "second replace-all" "document.querySelectorAll('[data-testid=notice]').length && $notice.indexOf('Replaced') >= 0 && $(ed_expr "edText().indexOf('The lamp hung') >= 0")"
for id in sc-2 sc-3; do
  check_eq "$id replaced again" 0 "$(grep -c 'lantern' "$(scene_file "$folder" "$id")")"
done
focus_window
xdotool key Escape
wait_js "Escape closes the find panel" '!document.querySelector("[data-testid=find-panel]")'
click_block "Nothing else here."
xdotool type --delay 20 ' Changed.'
wait_text "Nothing else here. Changed."
wait_saved_change
click_xpath '(//*[@data-testid="notice"][contains(., "Replaced")]//button[normalize-space(.)="Undo"])[last()]'
wait_js "partial undo reported" "$notice.indexOf('Not all of it was undone') >= 0"
for id in sc-2 sc-3; do
  wait_start 50; while waiting; do
    [ "$(scene_body "$folder" "$id")" = "$(cat "$WORK/$id.before")" ] && break
    sleep 0.1
  done
  check_eq "$id restored by the second undo" "$(cat "$WORK/$id.before")" "$(scene_body "$folder" "$id")"
done
check_contains "the scene written since keeps its new text" 'Nothing else here. Changed.' "$(cat "$(scene_file "$folder" sc-1)")"
check_contains "the scene written since keeps its replacement" 'The lamp hung by the door.' "$(cat "$(scene_file "$folder" sc-1)")"
