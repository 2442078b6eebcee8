# Reviewing in the real window: suggesting is switched on in the changes tab, a
# word typed over becomes a proposed deletion and insertion, "Accept all" keeps
# the new word unmarked; a second replacement is undone with "Reject all". A
# comment is pinned to words, written and resolved (its highlight goes, the
# thread is kept in comments.json). A note pinned with Ctrl+Alt+N is found in
# the notes panel again after a restart.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Review Book", "chapters": [
  {"id": "ch-1", "title": "Chapter 1", "scenes": [
    {"id": "sc-1", "title": "Scene 1", "paras": ["The old dog slept by the fire.", "Nothing else here."]}]}]}')
reload_home
open_book "$folder"
wait_text "The old dog slept by the fire."
wait_editor saved
SCENE=$(scene_file "$folder" sc-1)
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

click_css '[data-testid=toolbar-tab-review]'
click_css '[data-testid=tool-changes]'
wait_js "the changes tab" "$(tid review-changes)"
click_css '[data-testid=review-mode-suggesting]'
wait_js "suggesting mode" "$(tid editor).getAttribute('data-mode') === 'suggesting'"

# The selection's focus as characters from the start of its block.
FOCUS_AT="(function () { var s = document.getSelection(), b = s.focusNode; while (b && b.parentNode && !(b.parentNode.classList && b.parentNode.classList.contains('ProseMirror'))) b = b.parentNode; if (!b) return -1; var r = document.createRange(); r.setStart(b, 0); r.setEnd(s.focusNode, s.focusOffset); return r.toString().length; })()"
# key_to KEY N: presses KEY and waits until the focus is N characters into its block.
key_to() {
  xdotool key "$1"
  until_js "$1 to $2" "$FOCUS_AT === $2"
}

# click_first_line TEXT: a real click at the top left of the block holding TEXT
# (beside the review panel the page is narrow and the block wraps).
click_first_line() {
  xp="//*[@data-testid=\"editor\"]//*[contains(@class,\"ProseMirror\")]/*[contains(., \"$1\")]"
  found=$(wd POST "$S/element" "{\"using\":\"xpath\",\"value\":\"$(json_str "$xp")\"}")
  key=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\1/p')
  el=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
  [ -n "$el" ] || fail "no block [$1]"
  rect=$(wd GET "$S/element/$el/rect")
  x=$(printf '%s' "$rect" | sed -n 's/.*"width":\([0-9.]*\).*/\1/p' | awk '{ printf "%d", -$1 / 2 + 2 }')
  y=$(printf '%s' "$rect" | sed -n 's/.*"height":\([0-9.]*\).*/\1/p' | awk '{ printf "%d", -$1 / 2 + 4 }')
  r=$(wd POST "$S/actions" "{\"actions\":[{\"type\":\"pointer\",\"id\":\"mouse\",\"parameters\":{\"pointerType\":\"mouse\"},\"actions\":[{\"type\":\"pointerMove\",\"origin\":{\"$key\":\"$el\"},\"x\":$x,\"y\":$y},{\"type\":\"pointerDown\",\"button\":0},{\"type\":\"pointerUp\",\"button\":0}]}]}")
  case "$r" in *'"error"'*) fail "click at the start of [$1]: $r" ;; esac
  wd DELETE "$S/actions" >/dev/null
  until_js "caret at the start of [$1]" "$FOCUS_AT === 0"
}

# replace_word SKIP LENGTH NEW: selects LENGTH characters after SKIP ones in the
# first line and types NEW over them.
replace_word() {
  focus_window
  click_first_line "The "
  for i in $(seq 1 "$1"); do key_to Right "$i"; done
  for i in $(seq 1 "$2"); do key_to shift+Right $(( $1 + i )); done
  until_js "word selected" "String(document.getSelection()).length === $2"
  xdotool type --delay 30 "$3"
}

# ---- replace a word, then accept all --------------------------------------------
replace_word 4 3 "young"
wait_js "two suggestions listed" "document.querySelectorAll('[data-testid=review-suggestion]').length === 2"
wait_saved_change
check_contains "the proposed insertion on disk" '"suggestionInsert"' "$(cat "$SCENE")"
check_contains "the proposed deletion on disk" '"suggestionDelete"' "$(cat "$SCENE")"
check_contains "the old word kept while proposed for deletion" '"old"' "$(cat "$SCENE")"
click_css '[data-testid=review-accept-all]'
wait_text "The young dog slept by the fire."
wait_saved_change
check_contains "accepted on disk" '"The young dog slept by the fire."' "$(cat "$SCENE")"
check_eq "no suggestion marks left after accepting" 0 "$(count_in "$SCENE" suggestion)"
wait_js "the list is empty" "$(tid review-no-changes)"

# ---- again, then reject all --------------------------------------------------------
replace_word 4 5 "grey"
wait_js "two suggestions listed again" "document.querySelectorAll('[data-testid=review-suggestion]').length === 2"
wait_saved_change
click_css '[data-testid=review-reject-all]'
wait_text "The young dog slept by the fire."
wait_saved_change
check_contains "rejected on disk" '"The young dog slept by the fire."' "$(cat "$SCENE")"
check_eq "no suggestion marks left after rejecting" 0 "$(count_in "$SCENE" suggestion)"
check_eq "the rejected word is gone" 0 "$(count_in "$SCENE" grey)"

# ---- a comment, written and resolved -------------------------------------------------
click_css '[data-testid=review-mode-editing]'
wait_js "editing mode" "$(tid editor).getAttribute('data-mode') === 'editing'"
focus_window
click_block "The young dog"
xdotool key Left
for _ in 1 2 3 4; do xdotool key shift+Left; done
until_js "fire selected" "String(document.getSelection()) === 'fire'"
click_css '[data-testid=tool-comment]'
wait_js "the new thread" "$(tid comment-new-body)"
click_field comment-new-body
xdotool type --delay 20 "Keep it lit"
click_css '[data-testid=comment-post]'
wait_js "the thread shows its words" "$(tid comment-body) && $(tid comment-body).textContent === 'Keep it lit'"
check_eq "the thread quotes the words" '"“fire”"' "$(js "$(tid comment-quote).textContent")"
# The mark went on with the thread, so it may be saved already.
for _ in $(seq 1 100); do grep -q '"commentId"' "$SCENE" && break; sleep 0.1; done
check_contains "the comment mark on disk" '"commentId"' "$(cat "$SCENE")"
click_css '[data-testid=comment-resolve]'
wait_saved_change
check_eq "resolving takes the highlight away" 0 "$(count_in "$SCENE" commentId)"
COMMENTS="$LIB/$folder/comments.json"
for _ in $(seq 1 50); do grep -q '"resolved": true' "$COMMENTS" 2>/dev/null && break; sleep 0.1; done
check_contains "the thread kept, resolved" '"resolved": true' "$(cat "$COMMENTS")"
check_contains "the thread keeps its words" '"body": "Keep it lit"' "$(cat "$COMMENTS")"

# ---- a note, found again after a restart ---------------------------------------------
click_css '[data-testid=review-close]'
wait_js "the review panel closed" "!$(tid review-panel)"
focus_window
click_block "Nothing else here."
for _ in 1 2 3 4 5; do xdotool key shift+Left; done
until_js "here selected" "String(document.getSelection()) === 'here.'"
xdotool key ctrl+alt+n
wait_js "the notes panel with the note" "$(tid notes-panel) && $(tid note-card)"
click_field note-text
xdotool type --delay 20 "Say more"
click_block "The young dog"
NOTES="$LIB/$folder/book-notes.json"
for _ in $(seq 1 50); do grep -q 'Say more' "$NOTES" 2>/dev/null && break; sleep 0.1; done
check_contains "the note on disk" '"text": "Say more"' "$(cat "$NOTES")"
wait_editor saved

stop_program
start_program
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
open_book "$folder"
wait_text "Nothing else here."
wait_js "the note in the panel after a restart" "$(tid note-card) && $(tid note-text).value === 'Say more' && $(tid note-quote).textContent === '“here.”'"
