# Text typed just before leaving is not lost: going back to the library right
# after typing, and closing the window right after typing (the close sequence
# flushes the pending save before the program ends), both leave it on disk.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Quick Exit", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Start of the scene."]}]}]}')
file=$(scene_file "$folder" sc-1)
reload_home
open_book "$folder"
wait_text "Start of the scene."
wait_editor saved
# However slow the machine, the typed words wait for the leaving, not for the save pause.
wait_js "test hooks present" "window.__vernacoTest && typeof window.__vernacoTest.saveDelay === 'function'"
js 'window.__vernacoTest.saveDelay(600000)' >/dev/null

# Back to the library within the save delay.
focus_window
click_block "Start of the scene."
xdotool type --delay 20 ' Then home.'
wait_text "Start of the scene. Then home."
check_eq "not saved yet" '"unsaved"' "$(js "$(ed_expr 'edState()')")"
click_css '[data-testid=go-home]'
wait_js "library shown" 'document.querySelector("[data-testid=screen-home]")'
wait_start 50; while waiting; do grep -q 'Then home.' "$file" && break; sleep 0.1; done
check_contains "text typed before going home is saved" 'Start of the scene. Then home.' "$(cat "$file")"

# Closing the window within the save delay.
open_book "$folder"
wait_text "Then home."
wait_editor saved
focus_window
click_block "Then home."
xdotool type --delay 20 ' Then closed.'
wait_text "Then home. Then closed."
check_eq "not saved yet" '"unsaved"' "$(js "$(ed_expr 'edState()')")"
xdotool key alt+F4
wait_start 100; while waiting; do program_runs || break; sleep 0.1; done
program_runs && fail "the program still runs after the close request"
log "ok   [$CASE] program ended after the close request"
curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
SESSION=""
check_contains "text typed before closing is saved" 'Start of the scene. Then home. Then closed.' "$(cat "$file")"

# And the book shows it after a new start.
start_program
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
wait_js "splash gone" '!document.getElementById("splash")' 300
open_book "$folder"
wait_text "Then home. Then closed."
