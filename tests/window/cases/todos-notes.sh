# The library's to-dos and notes through the screens: a board with three
# to-dos is deleted (they lose their board) and "Undo" puts board and to-dos
# back; the home reminder shows only once a source is chosen; a note made and
# typed into is there after a restart.
. "$(dirname "$0")/cases/editor-helpers.inc"

TODOS="$LIB/todos"
editor_start
reload_home
check_eq "no reminder without a source" "false" "$(js '!!document.querySelector("[data-testid=home-todo-card]")')"

click_css '[data-testid=home-todos]'
wait_js "to-do screen" '(function () { var s = document.querySelector("[data-testid=screen-todos]"); return !!s && s.getAttribute("data-state") === "ready"; })()'
click_css '[data-testid=todo-view-boards]'
focus_window
click_field todo-new-board-name
xdotool type --delay 20 'Launch'
click_css '[data-testid=todo-new-board-add]'
wait_js "board shown" 'document.querySelector("[data-testid=todo-board-section]")'
board=$(js 'document.querySelector("[data-testid=todo-board-section]").dataset.id' | tr -d '"')
wait_start 50; while waiting; do [ -f "$LIB/todo_boards/$board.json" ] && break; sleep 0.1; done
check_contains "board on disk with its order" '"order": 0' "$(cat "$LIB/todo_boards/$board.json")"

js "(function () { var s = document.querySelector('[data-testid=todo-new-board]'); var set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set; set.call(s, '$board'); s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
wait_js "board chosen for new to-dos" "document.querySelector('[data-testid=todo-new-board]').value === '$board'"
for t in 'Proofs' 'Blurb' 'Cover art'; do
  click_field todo-new-title
  xdotool type --delay 20 "$t"
  xdotool key Return
  wait_js "added $t" "Array.from(document.querySelectorAll('[data-testid=todo-board-section] [data-testid=todo-title]')).some(function (e) { return e.textContent === '$t'; })"
done
wait_start 50; while waiting; do [ "$(grep -l "\"boardId\": \"$board\"" "$TODOS"/*.json 2>/dev/null | wc -l)" = 3 ] && break; sleep 0.1; done
check_eq "three to-dos on the board on disk" "3" "$(grep -l "\"boardId\": \"$board\"" "$TODOS"/*.json | wc -l | tr -d ' ')"

click_css '[data-testid=todo-board-delete]'
wait_js "board gone" '!document.querySelector("[data-testid=todo-board-section]")'
wait_js "notice" "$(notice_seen 'its 3 to-dos now have no board')"
wait_start 50; while waiting; do [ "$(grep -l '"boardId": null' "$TODOS"/*.json | wc -l)" = 3 ] && [ ! -f "$LIB/todo_boards/$board.json" ] && break; sleep 0.1; done
check_eq "to-dos without a board on disk" "3" "$(grep -l '"boardId": null' "$TODOS"/*.json | wc -l | tr -d ' ')"
check_eq "board file gone" "no" "$([ -f "$LIB/todo_boards/$board.json" ] && echo yes || echo no)"
click_xpath '//*[@data-testid="notice"][contains(., "Board deleted")]//button[contains(., "Undo")]'
wait_js "board back" "document.querySelector('[data-testid=todo-board-section][data-id=\"$board\"]')"
wait_js "to-dos back on it" "document.querySelectorAll('[data-testid=todo-board-section] [data-testid=todo-row]').length === 3"
wait_start 50; while waiting; do [ "$(grep -l "\"boardId\": \"$board\"" "$TODOS"/*.json | wc -l)" = 3 ] && break; sleep 0.1; done
check_eq "to-dos back on the board on disk" "3" "$(grep -l "\"boardId\": \"$board\"" "$TODOS"/*.json | wc -l | tr -d ' ')"
check_eq "board file back" "yes" "$([ -f "$LIB/todo_boards/$board.json" ] && echo yes || echo no)"

# The home reminder: the board as its one source.
click_css '[data-testid=todo-card-button]'
wait_js "chooser" 'document.querySelector("[data-testid=todo-card-chooser]")'
click_xpath "//*[@data-testid=\"todo-card-chooser\"]//label[contains(., \"Launch\")]/input"
wait_js "one source" "document.querySelector('[data-testid=todo-card-button]').textContent === 'Home reminder: 1 source'"
click_css '[data-testid=go-home]'
wait_js "reminder on the home screen" "(function () { var c = document.querySelector('[data-testid=home-todo-card]'); return !!c && c.getAttribute('data-count') === '3'; })()"

# A note made, typed into and found again after a restart.
click_css '[data-testid=home-notes]'
wait_js "notes screen" '(function () { var s = document.querySelector("[data-testid=screen-notes]"); return !!s && s.getAttribute("data-state") === "ready"; })()'
click_css '[data-testid=notes-new-general]'
wait_js "note open" 'document.querySelector("[data-testid=note-editor]")'
note=$(js 'document.querySelector("[data-testid=note-editor]").dataset.id' | tr -d '"')
click_field note-text
xdotool type --delay 20 'Ask the printer about matte paper.'
wait_js "note saved" '(function () { var e = document.querySelector("[data-testid=note-editor]"); return e.getAttribute("data-state") === "saved" && document.querySelector("[data-testid=note-text]").value.indexOf("matte paper.") >= 0; })()'
wait_start 50; while waiting; do grep -q 'matte paper' "$LIB/notes/$note.json" 2>/dev/null && break; sleep 0.1; done
check_contains "note on disk" 'Ask the printer about matte paper.' "$(cat "$LIB/notes/$note.json")"
stop_program
start_program
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
wait_js "splash gone" '!document.getElementById("splash")' 300
click_css '[data-testid=home-notes]'
wait_js "note listed after a restart" "document.querySelector('[data-testid=note-item][data-id=\"$note\"]')"
click_css "[data-testid=note-item]"
wait_js "its text" "document.querySelector('[data-testid=note-text]').value === 'Ask the printer about matte paper.'"
