# The user's own board templates: a board saved as a template is kept in the
# library's template file, is offered again after a restart beside the
# built-in templates, adds its columns (empty ones too) and cards when used,
# and deleting it can be undone. A canvas kept as a template likewise: after
# the restart a new canvas starts from it with its cards, link and settings.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Template Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["It begins."]}]}]}')
BEATS="$LIB/$folder/beats"
TEMPLATES="$LIB/custom_templates.json"
r=$(value_of "$(run_js "$ED_JS
var f = '$folder';
function card(id, col, order, summary) {
  return {schemaVersion: 1, id: id, title: 'Card ' + id, summary: summary, goal: '', conflict: '', outcome: '',
    charactersInvolved: '', loreInvolved: '', chapters: '', tags: [], columnId: col, boardOrder: order,
    timelineOrder: order, createdAt: '2026-01-01T00:00:00Z', updatedAt: ''};
}
edIpc('read_manifest', {folderName: f}).then(function (m) {
  m.boardColumns = [{id: 'col-a', title: 'Act I'}, {id: 'col-e', title: 'Empty'}];
  return edIpc('write_manifest', {folderName: f, manifest: m});
}).then(function () {
  return Promise.all([card('a1', 'col-a', 0, 'The start'), card('a2', 'col-a', 1, ''), card('u1', null, 0, 'Loose')]
    .map(function (c) { return edIpc('write_beat', {folderName: f, beat: c}); }));
}).then(function () {
  return edIpc('write_freeform', {folderName: f, document: {schemaVersion: 1, tags: [], canvases: [{id: 'cv', name: 'Plot', colour: '#a78bfa',
    viewport: {x: 0, y: 0, zoom: 1}, settings: {minimap: true, background: 'cross'}, links: [{id: 'l1', from: 'k1', to: 'k2', direction: 'both'}],
    cards: [{id: 'k1', text: 'Harbour', x: 80, y: 120, tagIds: [], color: null, kind: 'place'},
            {id: 'k2', text: 'Storm', x: 320, y: 160, tagIds: [], color: null, kind: 'event'}]}]}});
}).then(function () { done('ok'); }, function (e) { done('error ' + e); });")")
check_eq "board made" '"ok"' "$r"
open_canvas() {
  click_css '[data-testid=outline-freeform-button]'
  wait_js "canvas ready" '(function () { var c = document.querySelector("[data-testid=freeform-canvas]"); return !!c && c.getAttribute("data-state") === "ready"; })()'
}

open_board() {
  reload_home
  open_book "$folder"
  click_css '[data-testid=tree-page-outline]'
  wait_js "board ready" "(function () { var p = document.querySelector('[data-testid=board-page]'); return !!p && p.getAttribute('data-state') === 'ready' && p.getAttribute('data-count') === '$1'; })()"
}
open_board 3
click_css '[data-testid=outline-templates-button]'
wait_js "the built-in templates" 'document.querySelectorAll("[data-testid=board-template]").length === 12'
wait_js "none of the user's yet" '!document.querySelector("[data-testid=board-custom-template]") && document.querySelector("[data-testid=board-templates]").textContent.indexOf("None yet.") >= 0'
click_css '[data-testid=board-template-name]'
focus_window
xdotool type --delay 20 'My Plan'
click_css '[data-testid=board-save-template]'
wait_js "saved notice" "$(notice_seen 'Template saved')"
wait_start 50; while waiting; do grep -q 'My Plan' "$TEMPLATES" 2>/dev/null && break; sleep 0.1; done
check_eq "kept in the library's file" "board My Plan ['Act I', 'Empty'] 3" "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); t=d["board"][0]; print("board", t["name"], t["columns"], len(t["cards"]))' "$TEMPLATES")"

# The canvas kept as a template.
open_canvas
click_css '[data-testid=freeform-templates-button]'
wait_js "no canvas templates yet" 'document.querySelector("[data-testid=freeform-templates]").textContent.indexOf("None yet.") >= 0'
click_css '[data-testid=freeform-template-name]'
focus_window
xdotool type --delay 20 'My Canvas'
click_css '[data-testid=freeform-save-template]'
wait_start 50; while waiting; do grep -q 'My Canvas' "$TEMPLATES" 2>/dev/null && break; sleep 0.1; done
check_eq "the canvas kept beside the board" "1 My Canvas 2 1 True cross" "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); t=d["freeform"][0]; print(len(d["board"]), t["name"], len(t["cards"]), len(t["links"]), t["settings"]["minimap"], t["settings"]["background"])' "$TEMPLATES")"

# After a restart it is offered again, and using it adds its columns and cards.
stop_program
start_program
open_board 3
click_css '[data-testid=outline-templates-button]'
wait_js "offered again" "(function () { var t = document.querySelector('[data-testid=board-custom-template]'); return !!t && t.textContent.indexOf('My Plan') >= 0 && t.textContent.indexOf('2 columns, 3 cards') >= 0; })()"
click_css '[data-testid=board-custom-template]'
wait_js "its cards added" "document.querySelector('[data-testid=board-page]').getAttribute('data-count') === '6'"
check_eq "its columns after the board's" "Unassigned|Act I|Empty|Act I|Empty" "$(js "Array.from(document.querySelectorAll('[data-testid=board-column]')).map(function (c) { var i = c.querySelector('[data-testid=board-column-title]'); return i ? i.value : c.querySelector('strong').textContent; }).join('|')" | tr -d '"')"
wait_js "the unassigned card after the board's own" "(function () { var l = Array.from(document.querySelectorAll('[data-testid=board-column][data-column=__unassigned] [data-testid=board-card]')); return l.length === 2 && l[0].dataset.id === 'u1' && l[1].textContent.indexOf('Loose') >= 0; })()"
wait_start 50; while waiting; do [ "$(ls "$BEATS" | wc -l)" = 6 ] && break; sleep 0.1; done
check_eq "card files" "6" "$(ls "$BEATS" | wc -l | tr -d ' ')"

# A new canvas from the canvas template: its cards, link and settings, with ids of their own.
open_canvas
click_css '[data-testid=freeform-templates-button]'
wait_js "the canvas template offered again" "(function () { var t = document.querySelector('[data-testid=freeform-custom-template]'); return !!t && t.textContent.indexOf('My Canvas') >= 0 && t.textContent.indexOf('2 cards, 1 link') >= 0; })()"
click_css '[data-testid=freeform-custom-template]'
wait_js "the new canvas shown" "(function () { var b = document.querySelector('[data-testid=freeform-tab].btn--primary'); return !!b && b.textContent === 'My Canvas' && document.querySelectorAll('.react-flow__node').length === 2 && !!document.querySelector('.react-flow__minimap') && !document.querySelector('.react-flow__node[data-id=k1]'); })()"
FREEFORM="$LIB/$folder/freeform.json"
wait_start 50; while waiting; do grep -q 'My Canvas' "$FREEFORM" 2>/dev/null && break; sleep 0.1; done
check_eq "stored as a second canvas" "Plot|My Canvas|Harbour,Storm|True|both|True" "$(python3 -c '
import json, sys
d = json.load(open(sys.argv[1])); a, b = d["canvases"]
ids = {k["id"] for k in b["cards"]}
print("|".join([a["name"], b["name"], ",".join(k["text"] for k in b["cards"]), str(not ids & {"k1", "k2"}), b["links"][0]["direction"], str({b["links"][0]["from"], b["links"][0]["to"]} == ids and b["settings"]["minimap"])]))' "$FREEFORM")"
click_css '[data-testid=outline-view-board]'

# Deleting it, then Undo.
click_css '[data-testid=outline-templates-button]'
wait_js "listed" 'document.querySelector("[data-testid=board-custom-template-delete]")'
page_origin
set -- $(centre '[data-testid=board-custom-template-delete]')
xdotool mousemove --window "$WID" "$1" "$2" click 1
wait_js "gone from the menu" '!document.querySelector("[data-testid=board-custom-template]")'
wait_start 50; while waiting; do grep -q 'My Plan' "$TEMPLATES" || break; sleep 0.1; done
check_eq "gone from the file" "0" "$(grep -c 'My Plan' "$TEMPLATES")"
click_xpath '//*[@data-testid="notice"][contains(., "Template deleted")]//button[contains(., "Undo")]'
wait_start 50; while waiting; do grep -q 'My Plan' "$TEMPLATES" && break; sleep 0.1; done
check_contains "back in the file" '"name": "My Plan"' "$(cat "$TEMPLATES")"
wait_js "back in the menu" 'document.querySelector("[data-testid=board-custom-template]")'
