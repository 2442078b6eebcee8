# Frames, copy and paste and undo on the freeform canvas, with the real mouse
# and keys: a frame wraps the chosen cards and carries them when dragged;
# undo puts everything back; a copied card pastes as a new one beside it, and
# undo takes the paste away again. The canvas settings: a dragged card shows a
# guide and sits on it when it lines up with another, snaps to the grid when
# snapping is on, and the minimap, background and board theme are stored with
# the canvas and shown again when it is opened anew; the minimap paints its
# marks once, a pan moving only its view outline and the grid, and a drag on
# the minimap pans the canvas.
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
wait_js "copied" "$(notice_seen 'Copied 1 card')"
xdotool key ctrl+v
wait_file "the pasted card stored" 'len(c["cards"]) == 3 and c["cards"][2]["text"] == "Harbour" and c["cards"][2]["x"] == 104 and c["cards"][2]["y"] == 144 and c["cards"][2]["id"] != "k1" and len(c["links"]) == 1'
wait_js "three cards shown" 'document.querySelectorAll(".react-flow__node").length === 3'
xdotool key ctrl+z
wait_file "the paste undone" 'len(c["cards"]) == 2'
wait_js "two cards shown" 'document.querySelectorAll(".react-flow__node").length === 2'
xdotool key ctrl+shift+z
wait_file "the paste redone" 'len(c["cards"]) == 3'

# ---- settings --------------------------------------------------------------------
# Back to the two cards, so the one dragged lines up with the other alone.
xdotool key ctrl+z
wait_file "two cards again" 'len(c["cards"]) == 2'
# A real drag of a card, holding still before the release: X0 Y0 DX DY WHILE (a check while held).
drag_card() {
  set -- $(centre ".react-flow__node[data-id=$1]") "$2" "$3" "$4"
  xdotool mousemove --window "$WID" "$1" "$2" mousedown 1
  for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove --window "$WID" $(($1 + $3 * i / 10)) $(($2 + $4 * i / 10)); sleep 0.05; done
  [ -z "$5" ] || wait_js "while held: $5" "$5"
  xdotool mouseup 1
}
choose() { # selector value
  js "(function () { var s = document.querySelector('$1'); Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '$2'); s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
}
click_css '[data-testid=freeform-settings-button]'
wait_js "the settings' defaults" '(function () { function v(t) { var e = document.querySelector("[data-testid=freeform-setting-" + t + "]"); return e.type === "checkbox" ? e.checked : e.value; } return [v("snap"), v("guides"), v("minimap"), v("background"), v("theme")].join() === "false,true,false,none,theme"; })()'
check_eq "plain: no pattern, no minimap" "0 0" "$(js '[document.querySelectorAll(".react-flow__background").length, document.querySelectorAll(".react-flow__minimap").length].join(" ")' | tr -d '"')"

# Guides (on by default): the second card, dragged up to about the first's top, shows a guide and lands on it.
drag_card k2 50 -38 'document.querySelectorAll("[data-testid=freeform-guide]").length >= 1'
wait_file "the card sits on the guide" '[k for k in c["cards"] if k["id"] == "k2"][0]["y"] == 120'
wait_js "the guide gone after the drop" '!document.querySelector("[data-testid=freeform-guide]")'
# Across, no guide holds it: it moved about as far as dragged (the first pixels only start the drag).
x=$(stored k2 | cut -d' ' -f1)
[ "$x" -gt 350 ] && [ "$x" -le 370 ] || fail "the card moved across to $x, not about 370"

# Snapping: a card dropped anywhere sits on the grid; guides are off meanwhile.
click_css '[data-testid=freeform-setting-snap]'
wait_js "guides off while snapping" 'document.querySelector("[data-testid=freeform-setting-guides]").disabled'
drag_card k2 33 47 ''
wait_file "the card on the grid" '[k for k in c["cards"] if k["id"] == "k2"][0]["y"] != 120 and all(v % 20 == 0 for k in c["cards"] if k["id"] == "k2" for v in (k["x"], k["y"]))'

click_css '[data-testid=freeform-setting-minimap]'
choose '[data-testid=freeform-setting-background]' lines
choose '[data-testid=freeform-setting-theme]' midnight
wait_file "the settings stored with the canvas" 'c.get("settings") == {"snap": True, "guides": True, "minimap": True, "background": "lines", "boardTheme": "midnight"}'
shown='(function () { var f = document.querySelector(".freeform-flow .react-flow"), p = document.querySelector(".react-flow__background path"); return !!document.querySelector(".react-flow__minimap") && !!p && (p.getAttribute("d") || "").length > 100 && getComputedStyle(f).backgroundColor === "rgb(11, 16, 32)"; })()'
wait_js "minimap, grid lines and the midnight board" "$shown"
# The tests' window paints without compositing, and the page is told so: the grid's layer takes the
# hint that makes its pans cheap there (with compositing it would cost a layer of its own).
hint=$(js '(function () { return document.documentElement.dataset.compositing + " " + getComputedStyle(document.querySelector(".freeform-grid-layer")).willChange; })()' | tr -d '"')
check_eq "the page told it paints without compositing, and the grid's hint" "off transform" "$hint"
# Escape closes the settings pop-over.
focus_window
xdotool key Escape
wait_js "the settings closed by Escape" '!document.querySelector("[data-testid=freeform-settings]")'

# Opened anew, the canvas keeps them.
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-outline]'
click_css '[data-testid=outline-freeform-button]'
wait_js "canvas ready again" '(function () { var c = document.querySelector("[data-testid=freeform-canvas]"); return !!c && c.getAttribute("data-state") === "ready"; })()'
wait_js "its settings shown again" "$shown"

# The minimap paints the cards' marks once: a pan of the canvas moves the view's outline and the
# grid's layer, and paints no marks again; a drag on the minimap pans the canvas.
MM='document.querySelector("[data-testid=freeform-minimap] canvas")'
wait_js "the minimap's marks painted" "(function () { var c = $MM; if (!c || !c.dataset.draws) return false; var d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, n = 0; for (var i = 3; i < d.length; i += 4) if (d[i]) n++; return n > 20; })()"
# What a pan changes: [marks painted, the outline's place, the grid layer's place, the canvas's transform].
moved='(function () { return [document.querySelector("[data-testid=freeform-minimap] canvas").dataset.draws, document.querySelector("[data-testid=freeform-minimap-view]").dataset.view, document.querySelector(".freeform-grid-layer").style.transform, document.querySelector(".react-flow__viewport").style.transform].join("|"); })()'
before=$(js "$moved" | tr -d '"')
# An empty spot of the pane: right of the zoom buttons, below the cards, with the pane's foot
# (and the minimap) in sight.
js '(function () { document.querySelector(".freeform-flow").scrollIntoView({block: "end"}); return 1; })()' >/dev/null
spot="var r = document.querySelector('.freeform-flow').getBoundingClientRect(), px = Math.round(r.left + 60), py = Math.round(Math.min(r.bottom, window.innerHeight) - 60);"
wait_js "an empty spot of the pane to drag" "(function () { $spot var e = document.elementFromPoint(px, py); return !!e && e.classList.contains('react-flow__pane'); })()"
set -- $(js "(function(){ $spot return (px+$OX)+' '+(py+$OY);})()" | tr -d '"')
x=$1 y=$2
xdotool mousemove --window "$WID" "$x" "$y" mousedown 1
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove --window "$WID" $((x + i * 7)) $((y - i * 3)); sleep 0.05; done
xdotool mouseup 1
wait_js "the canvas panned" "(function () { return document.querySelector('.react-flow__viewport').style.transform !== '$(echo "$before" | cut -d'|' -f4)'; })()"
after=$(js "$moved" | tr -d '"')
check_eq "no marks painted again for the pan" "$(echo "$before" | cut -d'|' -f1)" "$(echo "$after" | cut -d'|' -f1)"
[ "$(echo "$before" | cut -d'|' -f2)" != "$(echo "$after" | cut -d'|' -f2)" ] || fail "the minimap's outline did not move with the pan"
[ "$(echo "$before" | cut -d'|' -f3)" != "$(echo "$after" | cut -d'|' -f3)" ] || fail "the grid's layer did not move with the pan"
set -- $(js "(function(){var r=document.querySelector('[data-testid=freeform-minimap] canvas').getBoundingClientRect();return Math.round(r.left+r.width/2+$OX)+' '+Math.round(r.top+r.height/2+$OY);})()" | tr -d '"')
x=$1 y=$2
xdotool mousemove --window "$WID" "$x" "$y" mousedown 1
for i in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove --window "$WID" $((x - i * 3)) $((y - i * 2)); sleep 0.05; done
xdotool mouseup 1
wait_js "a drag on the minimap panned the canvas" "(function () { return document.querySelector('.react-flow__viewport').style.transform !== '$(echo "$after" | cut -d'|' -f4)'; })()"

# The minimap's mask on the screen: zoomed in, the view's outline is smaller than the minimap, and
# the minimap's pixels around it are tinted while those inside it show the board (the darkest of
# a few spots on each side, so a card's mark under one spot does not count).
for i in 1 2 3; do click_css '.react-flow__controls-zoomin'; done
box='document.querySelector(".freeform-minimap-box").getBoundingClientRect()'
view='document.querySelector("[data-testid=freeform-minimap-view]")'
# (The view's rectangle in the minimap's pixels: x y width height.)
vr="(($view.dataset.view || '').split(' ').map(Number))"
wait_js "the view's outline inside the minimap" "(function () { var b = $box, r = $vr; return r.length === 4 && r[2] > 0 && r[2] < b.width - 30 && r[3] < b.height - 30; })()"
# Spots in page pixels: inside the view's rectangle, and in the minimap off it.
spots=$(js "(function () { var b = $box, r = $vr, x0 = b.left + r[0], y0 = b.top + r[1], w = r[2], h = r[3], out = [], inn = [];
  [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75], [0.5, 0.5]].forEach(function (f) {
    var x = Math.max(x0, b.left) + (Math.min(x0 + w, b.right) - Math.max(x0, b.left)) * f[0], y = Math.max(y0, b.top) + (Math.min(y0 + h, b.bottom) - Math.max(y0, b.top)) * f[1];
    inn.push(Math.round(x + $OX) + ',' + Math.round(y + $OY)); });
  [[4, 4], [b.width - 5, 4], [4, b.height - 5], [b.width - 5, b.height - 5]].forEach(function (p) {
    var x = b.left + p[0], y = b.top + p[1];
    if (x < x0 - 2 || x > x0 + w + 2 || y < y0 - 2 || y > y0 + h + 2) out.push(Math.round(x + $OX) + ',' + Math.round(y + $OY)); });
  return inn.join(' ') + '|' + out.join(' '); })()" | tr -d '"')
case "$spots" in *'|') fail "no spot of the minimap lies off the view's outline: $spots" ;; esac
shot="$WORK/minimap.png"
import -display "$DISPLAY" -window "$WID" "$shot" 2>/dev/null || fail "no screenshot of the window"
# The darkest of some spots, as the sum of their red, green and blue.
darkest() { # "x,y x,y ..."
  for p in $1; do
    convert "$shot" -crop "1x1+${p%,*}+${p#*,}" +repage -depth 8 txt:- | sed -n 's/.*srgba\{0,1\}(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | awk '{ print $1 + $2 + $3 }'
  done | sort -n | head -n1
}
# On the screen, a row of the pane's empty part crosses grid lines on the midnight board: pixels
# of its ground and lighter ones.
row=$(js "(function () { $spot var y = py - 20; if (document.elementFromPoint(px, y) !== document.elementFromPoint(px + 79, y)) return ''; return Math.round(px + $OX) + ',' + Math.round(y + $OY); })()" | tr -d '"')
[ -n "$row" ] || fail "no empty row of the pane to look at the grid in"
sums=$(convert "$shot" -crop "80x1+${row%,*}+${row#*,}" +repage -depth 8 txt:- | sed -n 's/.*srgba\{0,1\}(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | awk '{ print $1 + $2 + $3 }' | sort -n)
ground=$(echo "$sums" | head -n1)
line=$(echo "$sums" | tail -n1)
log "     [$CASE] a row of the pane: darkest $ground, lightest $line (the ground is 59)"
[ "$ground" -le 75 ] && [ "$line" -gt $((ground + 25)) ] || fail "no grid lines on the screen's pane: its row runs from $ground to $line"
inside=$(darkest "${spots%|*}")
outside=$(darkest "${spots#*|}")
log "     [$CASE] the minimap's darkest spots: inside the outline $inside, around it $outside (sums of red, green and blue)"
[ -n "$inside" ] && [ -n "$outside" ] && [ "$outside" -gt $((inside + 45)) ] || fail "the minimap's mask does not tint the minimap around the view's outline: inside $inside, around $outside"
