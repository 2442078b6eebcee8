# Keys typed in the very last moment before the close request are saved: the
# window's key events may still be on their way to the page when the request
# arrives, and the close sequence takes them into the text before it saves.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Last Keys", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Begin."]}]}]}')
file=$(scene_file "$folder" sc-1)
reload_home
open_book "$folder"
wait_text "Begin."
wait_editor saved

focus_window
click_block "Begin."
# No wait between the last key and the close request.
xdotool type --delay 1 ' The quick brown fox jumps over the lazy dog at the very end.'
xdotool key alt+F4
wait_start 100; while waiting; do program_runs || break; sleep 0.1; done
program_runs && fail "the program still runs after the close request"
log "ok   [$CASE] program ended after the close request"
curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
SESSION=""
check_contains "every key typed before closing is saved" 'Begin. The quick brown fox jumps over the lazy dog at the very end.' "$(cat "$file")"
