# The beat board with a real mouse: a card dragged into another column makes
# exactly one reorder call and keeps its place after a restart; deleting a
# column with cards moves them to Unassigned and "Undo" puts column and cards
# back; a template adds its columns without touching the cards on the board.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Board Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["It begins."]}]}]}')
BEATS="$LIB/$folder/beats"

# Two columns and four cards, made through the bridge.
r=$(value_of "$(run_js "$ED_JS
var f = '$folder';
function card(id, col, order) {
  return {schemaVersion: 1, id: id, title: 'Card ' + id, summary: '', goal: '', conflict: '', outcome: '',
    charactersInvolved: '', loreInvolved: '', chapters: '', tags: [], columnId: col, boardOrder: order,
    timelineOrder: order, createdAt: '2026-01-01T00:00:00Z', updatedAt: ''};
}
edIpc('read_manifest', {folderName: f}).then(function (m) {
  m.boardColumns = [{id: 'col-a', title: 'Act I'}, {id: 'col-b', title: 'Act II'}];
  return edIpc('write_manifest', {folderName: f, manifest: m});
}).then(function () {
  return Promise.all([card('a1', 'col-a', 0), card('a2', 'col-a', 1), card('a3', 'col-a', 2), card('b1', 'col-b', 0)]
    .map(function (c) { return edIpc('write_beat', {folderName: f, beat: c}); }));
}).then(function () { done('ok'); }, function (e) { done('error ' + e); });")")
check_eq "board made" '"ok"' "$r"

open_board() {
  reload_home
  open_book "$folder"
  click_css '[data-testid=tree-page-outline]'
  wait_js "board ready" '(function () { var p = document.querySelector("[data-testid=board-page]"); return !!p && p.getAttribute("data-state") === "ready" && p.getAttribute("data-count") === "4"; })()'
}
column_cards() { # column id
  js "Array.from(document.querySelectorAll('[data-testid=board-column][data-column=\"$1\"] [data-testid=board-card]')).map(function (e) { return e.dataset.id; }).join(' ')" | tr -d '"'
}
open_board
check_eq "Act I as made" "a1 a2 a3" "$(column_cards col-a)"

# Every reorder call the page makes is counted.
js '(function () { window.__reorders = []; var f = window.fetch; window.fetch = function (u, o) { if (String(u).indexOf("reorder_beats") >= 0) window.__reorders.push(o && o.body); return f.apply(this, arguments); }; return 1; })()' >/dev/null

# Where the page's (0, 0) is inside the X window.
page_origin


drag '[data-testid=board-card][data-id=a1]' '[data-testid=board-card][data-id=b1]' 12
wait_js "the card moved to Act II" "document.querySelector('[data-testid=board-column][data-column=col-b] [data-testid=board-card][data-id=a1]')"
wait_js "the reorder call was made" "window.__reorders.length >= 1"
# Give a stray second call the time it would need to show.
js 'new Promise(function (r) { setTimeout(r, 500); }).then(function () { return 1; })' >/dev/null
check_eq "exactly one reorder call" "1" "$(js 'window.__reorders.length')"
check_eq "Act I renumbered" "a2 a3" "$(column_cards col-a)"
wait_start 50; while waiting; do grep -q '"columnId": "col-b"' "$BEATS/a1.json" && break; sleep 0.1; done
check_contains "moved card on disk" '"columnId": "col-b"' "$(cat "$BEATS/a1.json")"
check_contains "next card renumbered on disk" '"boardOrder": 0' "$(cat "$BEATS/a2.json")"
after=$(column_cards col-b)

# The order survives a restart.
stop_program
start_program
open_board
check_eq "Act II after a restart" "$after" "$(column_cards col-b)"
check_eq "Act I after a restart" "a2 a3" "$(column_cards col-a)"

# Deleting Act I (two cards) moves them to Unassigned; Undo puts all back.
click_css '[data-testid=board-column][data-column=col-a] [data-testid=board-column-delete]'
wait_js "column gone" "!document.querySelector('[data-testid=board-column][data-column=col-a]')"
check_eq "its cards in Unassigned" "a2 a3" "$(column_cards __unassigned)"
wait_js "notice" "$(notice_seen '2 cards moved to Unassigned')"
wait_start 50; while waiting; do grep -q 'col-a' "$LIB/$folder/manifest.json" || break; sleep 0.1; done
check_eq "column gone from the manifest" "" "$(grep -o 'col-a' "$LIB/$folder/manifest.json" | head -n1)"
check_contains "card unassigned on disk" '"columnId": null' "$(cat "$BEATS/a3.json")"
click_xpath '//*[@data-testid="notice"][contains(., "Column deleted")]//button[contains(., "Undo")]'
wait_js "column back" "document.querySelector('[data-testid=board-column][data-column=col-a]')"
wait_js "cards back" "(function () { return Array.from(document.querySelectorAll('[data-testid=board-column][data-column=col-a] [data-testid=board-card]')).map(function (e) { return e.dataset.id; }).join(' ') === 'a2 a3'; })()"
check_eq "column back first" "col-a col-b" "$(js "Array.from(document.querySelectorAll('[data-testid=board-column]')).map(function (e) { return e.dataset.column; }).filter(function (c) { return c !== '__unassigned'; }).join(' ')" | tr -d '"')"
wait_start 50; while waiting; do grep -q '"columnId": "col-a"' "$BEATS/a3.json" && break; sleep 0.1; done
check_contains "card back on disk" '"columnId": "col-a"' "$(cat "$BEATS/a3.json")"
check_contains "column back in the manifest" 'col-a' "$(cat "$LIB/$folder/manifest.json")"

# A template adds columns and cards; the cards already there stay as they are.
sums=$(md5sum "$BEATS"/a1.json "$BEATS"/a2.json "$BEATS"/a3.json "$BEATS"/b1.json)
click_css '[data-testid=outline-templates-button]'
click_css '[data-testid=board-template][data-template=three-act]'
wait_js "template columns" "document.querySelectorAll('[data-testid=board-column]').length === 6"
wait_js "template cards" "document.querySelector('[data-testid=board-page]').getAttribute('data-count') === '12'"
wait_start 50; while waiting; do [ "$(ls "$BEATS" | wc -l)" = 12 ] && break; sleep 0.1; done
check_eq "card files" "12" "$(ls "$BEATS" | wc -l | tr -d ' ')"
check_eq "cards already there untouched" "$sums" "$(md5sum "$BEATS"/a1.json "$BEATS"/a2.json "$BEATS"/a3.json "$BEATS"/b1.json)"
check_contains "template columns in the manifest" '"title": "Act III"' "$(cat "$LIB/$folder/manifest.json")"
