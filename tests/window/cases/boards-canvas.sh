# The freeform canvas: a book without canvases opens on "Canvas 1"; a card
# typed there is stored, and sent to the board it becomes an unassigned beat
# card while it stays on the canvas.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Canvas Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["It begins."]}]}]}')
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-outline]'
click_css '[data-testid=outline-freeform-button]'
wait_js "canvas ready" '(function () { var c = document.querySelector("[data-testid=freeform-canvas]"); return !!c && c.getAttribute("data-state") === "ready"; })()'
check_eq "the first canvas" '"Canvas 1"' "$(js 'document.querySelector("[data-testid=freeform-tab]").textContent')"

click_css '[data-testid=freeform-add-card]'
wait_js "card editor" 'document.activeElement && document.activeElement.getAttribute("data-testid") === "freeform-card-text"'
focus_window
xdotool type --delay 20 'Storm at the harbour'
FILE="$LIB/$folder/freeform.json"
wait_start 80; while waiting; do grep -q 'Storm at the harbour' "$FILE" 2>/dev/null && break; sleep 0.1; done
check_contains "card stored" '"text": "Storm at the harbour"' "$(cat "$FILE")"
check_contains "canvas named" '"name": "Canvas 1"' "$(cat "$FILE")"

click_css '.react-flow__node'
wait_js "card chosen" '!document.querySelector("[data-testid=freeform-send]").disabled'
click_css '[data-testid=freeform-send]'
wait_js "sent notice" "$(notice_seen 'Sent 1 card to the Board')"
wait_start 50; while waiting; do [ "$(ls "$LIB/$folder/beats" 2>/dev/null | wc -l)" = 1 ] && break; sleep 0.1; done
beat=$(cat "$LIB/$folder/beats"/*.json)
check_contains "beat card made" '"title": "Storm at the harbour"' "$beat"
check_contains "in Unassigned" '"columnId": null' "$beat"
check_contains "still on the canvas" '"text": "Storm at the harbour"' "$(cat "$FILE")"

click_css '[data-testid=outline-view-board]'
wait_js "on the board, unassigned" "(function () { var c = document.querySelector('[data-testid=board-column][data-column=__unassigned] [data-testid=board-card]'); return !!c && c.textContent.indexOf('Storm at the harbour') >= 0; })()"
