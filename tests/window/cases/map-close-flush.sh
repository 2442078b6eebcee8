# Closing the window stores the open map first: a world map edited in the
# generator's frame since its last save, and (after a restart) a painted map
# changed seconds before, long before its automatic save would come.
. "$(dirname "$0")/cases/lore-helpers.inc"

editor_start
folder=$(make_book '{"title": "Closing Maps", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Coasts."]}]}]}')
reload_home
open_book "$folder"

open_maps() { open_lore_tab map; }

# Closes the window as the user does and waits for the program to end.
close_window() {
  focus_window
  xdotool key alt+F4
  wait_start 100; while waiting; do program_runs || break; sleep 0.1; done
  program_runs && fail "the program still runs after the close request"
  log "ok   [$CASE] program ended after the close request"
  curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
  SESSION=""
}


# ---- a world map ------------------------------------------------------------
open_maps
click_css '[data-testid=lore-new-world]'
wait_js "world map frame shown" 'document.querySelector("[data-testid=world-map-frame]")'
lore_entry_id
map="$LIB/$folder/lore/$id.fmgmap"
FRAME='document.querySelector("[data-testid=world-map-frame]")'
wait_js "world made" "$FRAME.contentWindow.__world" 600
wait_js "world stored" '(function () { var s = document.querySelector("[data-testid=world-map-status]"); return !!s && s.textContent === "Saved"; })()' 300
before=$(md5sum < "$map")

# Raise the land along a real drag over the generator's map.
js "($FRAME.scrollIntoView({block: 'center'}), $FRAME.contentDocument.getElementById('tool').value = 'raise', 1)" >/dev/null
page_origin
set -- $(js "(function () { var f = $FRAME, fr = f.getBoundingClientRect(), c = f.contentDocument.getElementById('map').getBoundingClientRect(); var h = Math.min(c.height, f.clientHeight - c.top); var x0 = fr.left + f.clientLeft + c.left, y0 = fr.top + f.clientTop + c.top; return [x0 + c.width * 0.3, y0 + h * 0.5, x0 + c.width * 0.7, y0 + h * 0.6].map(function (v, i) { return Math.round(v + (i % 2 ? $OY : $OX)); }).join(' '); })()" | tr -d '"')
drag_xy "$@"
wait_js "the world was edited" "$FRAME.contentWindow.__world.edits > 0"
check_eq "not yet saved by itself" "$before" "$(md5sum < "$map")"
close_window
after=$(md5sum < "$map")
[ "$after" != "$before" ] || fail "closing the window did not store the edited world"
log "ok   [$CASE] the edited world was stored on closing"

# ---- a painted map, after a restart -------------------------------------------
start_program
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
wait_js "splash gone" '!document.getElementById("splash")' 300
open_book "$folder"
open_maps
click_css '[data-testid=lore-new-painted]'
click_css '[data-testid=map-size][data-value=Small]'
click_css '[data-testid=map-shape][data-value=Square]'
check_eq "small square" '"256 × 256 cells"' "$(js 'document.querySelector("[data-testid=map-size-cells]").textContent')"
click_css '[data-testid=map-size-apply]'
wait_js "map editor shown" 'document.querySelector("[data-testid=painted-map]")'
lore_entry_id
check_eq "chosen grid" '"256 256"' "$(js '(function () { var m = document.querySelector("[data-testid=painted-map]"); return m.getAttribute("data-gw") + " " + m.getAttribute("data-gh"); })()')"
js 'document.querySelector("[data-testid=map-stage]").scrollIntoView({block: "center"}), 1' >/dev/null
page_origin
set -- $(js "(function () { var r = document.querySelector('[data-testid=map-stage]').getBoundingClientRect(); return [0.2, 0.5, 0.8, 0.5].map(function (f, i) { return Math.round(i % 2 ? r.top + r.height * f + $OY : r.left + r.width * f + $OX); }).join(' '); })()" | tr -d '"')
drag_xy "$@"
wait_js "map pending" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "pending"'
[ -e "$LIB/$folder/lore/$id.tmap" ] && fail "the painted map was written before closing"
close_window
[ -f "$LIB/$folder/lore/$id.tmap" ] || fail "closing the window did not store the painted map"
set -- $(python3 -c '
import json, base64, sys
m = json.load(open(sys.argv[1]))
b = base64.b64decode(m["terrain"])
cells = []
for i in range(0, len(b), 2): cells += [b[i]] * b[i + 1]
print(m["gw"], m["gh"], sum(1 for c in cells if c == 1))' "$LIB/$folder/lore/$id.tmap")
check_eq "stored size" "256 256" "$1 $2"
[ "$3" -gt 100 ] || fail "too little land stored: $3 cells"
