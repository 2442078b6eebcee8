# Frames, copy and paste and undo on the freeform canvas, with the real mouse
# and keys: a frame wraps the chosen cards and carries them when dragged;
# undo puts everything back; a copied card pastes as a new one beside it, and
# undo takes the paste away again.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Frame Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["It begins."]}]}]}')
FILE="$LIB/$folder/freeform.json"
r=$(value_of "$(run_js "$ED_JS
edIpc('write_freeform', {folderName: '$folder', document: {schemaVersion: 1, tags: [], canvases: [{id: 'cv', name: 'Plot', colour: '#a78bfa',
  viewport: {x: 0, y: 0, zoom: 1}, links: [{id: 'l1', from: 'k1', to: 'k2', direction: 'forward'}],
  cards: [{id: 'k1', text: 'Harbour', x: 80, y: 120, tagIds: [], color: null, kind: 'place'},
          {id: 'k2', text: 'Storm', x: 320, y: 160, tagIds: [], color: null, kind: 'event'}]}]}})
.then(function () { done('ok'); }, function (e) { done('error ' + e); });")")
check_eq "canvas made" '"ok"' "$r"
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-outline]'
click_css '[data-testid=outline-freeform-button]'
wait_js "canvas ready" '(function () { var c = document.querySelector("[data-testid=freeform-canvas]"); return !!c && c.getAttribute("data-state") === "ready" && document.querySelectorAll(".react-flow__node").length === 2; })()'

# The stored place of a card or frame, from the file.
stored() { # id
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); c=d["canvases"][0]; x=[i for i in c["cards"]+c.get("frames",[]) if i["id"]==sys.argv[2]]; print("%d %d" % (x[0]["x"], x[0]["y"]) if x else "none")' "$FILE" "$1"
}
wait_file() { # what python-condition
  wait_start 100; while waiting; do
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); c=d["canvases"][0]; sys.exit(0 if eval(sys.argv[2]) else 1)' "$FILE" "$2" 2>/dev/null && { log "ok   [$CASE] $1"; return 0; }
    sleep 0.1
  done
  fail "$1: never in $(cat "$FILE")"
}

page_origin
# Both cards chosen with the mouse: a click, then a shift-click.
wait_clickable '.react-flow__node[data-id=k1]'
set -- $(centre '.react-flow__node[data-id=k1]')
xdotool mousemove --window "$WID" "$1" "$2" click 1
wait_js "the first chosen" 'document.querySelector(".react-flow__node[data-id=k1].selected") && document.querySelectorAll(".react-flow__node.selected").length === 1'
wait_clickable '.react-flow__node[data-id=k2]'
set -- $(centre '.react-flow__node[data-id=k2]')
# The canvas learns of Shift from its key event, not from the click: the click waits until
# the page has seen the key held (on a busy machine the window may not have the keys yet).
js '(function(){window.__shiftSeen=false;addEventListener("keydown",function(e){if(e.key==="Shift")window.__shiftSeen=true;},true);return 1;})()' >/dev/null
focus_window
xdotool keydown shift
wait_js "the page sees Shift held" 'window.__shiftSeen === true'
xdotool mousemove --window "$WID" "$1" "$2" click 1
xdotool keyup shift
wait_js "both chosen" 'document.querySelectorAll(".react-flow__node.selected").length === 2'
click_css '[data-testid=freeform-add-frame]'
wait_file "the frame stored around the cards" 'len(c.get("frames", [])) == 1 and c["frames"][0]["title"] == "Group" and c["frames"][0]["x"] == 40 and c["frames"][0]["y"] == 56 and c["frames"][0]["width"] == 480 and c["frames"][0]["height"] == 204'
wait_js "the frame on the canvas" 'document.querySelector("[data-testid=freeform-frame]")'
FRAME=$(js 'document.querySelector("[data-testid=freeform-frame]").dataset.id' | tr -d '"')

# Dragging the frame by its title carries both cards.
set -- $(js "(function(){var r=document.querySelector('.freeform-flow').getBoundingClientRect();return Math.round(r.left+300+$OX)+' '+Math.round(r.top+20+$OY);})()" | tr -d '"')
xdotool mousemove --window "$WID" "$1" "$2" click 1
wait_js "nothing chosen" 'document.querySelectorAll(".react-flow__node.selected").length === 0'
set -- $(js "(function(){var r=document.querySelector('[data-testid=freeform-frame] .freeform-frame-title').getBoundingClientRect();return Math.round(r.left+20+$OX)+' '+Math.round(r.top+r.height/2+$OY);})()" | tr -d '"')
x=$1 y=$2
xdotool mousemove --window "$WID" "$x" "$y" mousedown 1
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove --window "$WID" $((x + i * 10)) $((y + i * 4)); sleep 0.05; done
xdotool mouseup 1
wait_file "the frame moved" "c['frames'][0]['x'] != 40"
set -- $(stored "$FRAME")
dx=$(($1 - 40)) dy=$(($2 - 56))
[ "$dx" -gt 50 ] || fail "the frame moved only $dx"
check_eq "the first card came along" "$((80 + dx)) $((120 + dy))" "$(stored k1)"
check_eq "the second card came along" "$((320 + dx)) $((160 + dy))" "$(stored k2)"

# Undo: the drag, then the frame.
click_css '[data-testid=freeform-undo]'
wait_file "the drag undone" "c['cards'][0]['x'] == 80 and c['frames'][0]['x'] == 40"
check_eq "the second card back" "320 160" "$(stored k2)"
click_css '[data-testid=freeform-undo]'
wait_file "the frame undone" 'not c.get("frames")'
wait_js "no frame on the canvas" '!document.querySelector("[data-testid=freeform-frame]")'

# Copy and paste with the keys: a new card 24 right and down of the first.
set -- $(centre '.react-flow__node[data-id=k1]')
xdotool mousemove --window "$WID" "$1" "$2" click 1
wait_js "one chosen" 'document.querySelectorAll(".react-flow__node.selected").length === 1'
focus_window
xdotool key ctrl+c
wait_js "copied" "Array.from(document.querySelectorAll('[data-testid=notice]')).some(function (n) { return n.textContent.indexOf('Copied 1 card') >= 0; })"
xdotool key ctrl+v
wait_file "the pasted card stored" 'len(c["cards"]) == 3 and c["cards"][2]["text"] == "Harbour" and c["cards"][2]["x"] == 104 and c["cards"][2]["y"] == 144 and c["cards"][2]["id"] != "k1" and len(c["links"]) == 1'
wait_js "three cards shown" 'document.querySelectorAll(".react-flow__node").length === 3'
xdotool key ctrl+z
wait_file "the paste undone" 'len(c["cards"]) == 2'
wait_js "two cards shown" 'document.querySelectorAll(".react-flow__node").length === 2'
xdotool key ctrl+shift+z
wait_file "the paste redone" 'len(c["cards"]) == 3'
