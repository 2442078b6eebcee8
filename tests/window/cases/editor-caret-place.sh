# Reopening a book puts the caret back where the author left it in the open
# text, not at the end of the scene.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Caret Book", "chapters": [
  {"id": "ch-one", "title": "Chapter 1", "scenes": [{"id": "sc-a", "title": "Scene 1",
   "paras": ["First paragraph here.", "Second paragraph here.", "Last paragraph here."]}]}]}')
reload_home
open_book "$folder"
wait_text "Last paragraph here."
wait_editor saved
focus_window
click_block_start "Second paragraph"
xdotool type --delay 20 'Mid '
wait_text "Mid Second paragraph"
wait_saved_change

click_css '[data-testid=go-home]'
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
open_book "$folder"
wait_text "Mid Second paragraph"
wait_editor saved
focus_window
until_js "caret in the text on opening" 'document.activeElement && document.activeElement.classList.contains("ProseMirror")'
xdotool type --delay 20 'again '
wait_text "Mid again Second paragraph"
wait_saved_change
check_contains "typed where the caret was left" 'Mid again Second paragraph here.' "$(cat "$(scene_file "$folder" sc-a)")"
