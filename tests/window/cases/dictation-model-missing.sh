# Dictation with no recogniser installed: the manuscript's Dictate tool and field dictation
# (Alt + Shift + M in the find box) both say the model is missing, never reach the
# microphone, and Dismiss clears the message.
. "$(dirname "$0")/cases/editor-helpers.inc"
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

editor_start
folder=$(make_book '{"title": "Quiet", "chapters": [{"id": "ch-1", "title": "One", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Nothing was said."]}]}]}')
reload_home
open_book "$folder"
wait_text "Nothing was said."
wait_editor saved

# Dictate is pinned to the toolbar from the guide's tick boxes.
click_css '[data-testid=toolbar-guide]'
click_css '.vn-guide-pin input[data-tool=dictate]'
click_css '[data-testid=toolbar-guide]'
wait_js "the guide closed" '!document.querySelector("[data-testid=toolbar-guide-pop]")'
click_css '[data-testid=toolbar-pin-dictate]'
wait_js "manuscript says the model is missing" "$(tid dictation-error) && $(tid dictation-error).textContent === 'The speech model is missing from this installation of Vernaco.'"
check_eq "not dictating" '"idle"' "$(js "$(tid dictation-bar).dataset.phase")"
click_css '[data-testid=dictation-dismiss]'
wait_js "dismissed" "!$(tid dictation-bar)"
check_eq "the text is untouched" '"Nothing was said."' "$(editor_text)"

# Field dictation in the find box.
click_css '[data-testid=workspace-find]'
wait_js "find box" "document.querySelector('[data-testid=find-query]')"
click_css '[data-testid=find-query]'
wait_js "mic button by the field" "$(tid field-dictate)"
focus_window
xdotool key alt+shift+m
wait_js "field says the model is missing" "$(tid field-dictation-error) && $(tid field-dictation-error).textContent === 'The speech model is missing from this installation of Vernaco.'"
check_eq "field not dictating" '"idle"' "$(js "$(tid field-dictation).dataset.phase")"
stop_program
