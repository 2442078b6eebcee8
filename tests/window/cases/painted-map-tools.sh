# The nations and paths tools of the painted map: a nation made, renamed and
# painted over land, a road drawn, all by real clicks, keys and pointer moves;
# Ctrl+S stores them in the map document, undo takes the road away again, and
# the map opened anew shows the nation. A new city map is all plains and places
# city symbols, drawn by the program itself. The painter's hand-lettered faces load.
. "$(dirname "$0")/cases/lore-helpers.inc"

editor_start
folder=$(make_book '{"title": "Nations", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Borders."]}]}]}')
reload_home
open_book "$folder"

open_lore_tab map
new_painted_map
tmap="$LIB/$folder/lore/$id.tmap"
# The painter's hand-lettered faces, served from the table's files, each loaded for its words.
wait_js "the map's faces loaded" '(function () { var fams = {}; document.fonts.forEach(function (f) { if (f.status === "loaded") fams[f.family.replace(/["\x27]/g, "") + " " + f.style] = 1; }); return ["IM Fell English normal", "IM Fell English italic", "IM Fell English SC normal", "Rock Salt normal"].every(function (k) { return fams[k]; }); })()'

js 'document.querySelector("[data-testid=map-stage]").scrollIntoView({block: "center"}), 1' >/dev/null
page_origin
# A real drag between two points of the stage, given as fractions of its size.
stage_drag() { # fx0 fy0 fx1 fy1
  # A click on a tool may have scrolled the stage away.
  js 'document.querySelector("[data-testid=map-stage]").scrollIntoView({block: "center"}), 1' >/dev/null
  set -- $(js "(function () { var r = document.querySelector('[data-testid=map-stage]').getBoundingClientRect(); return [$1, $2, $3, $4].map(function (f, i) { return Math.round(i % 2 ? r.top + r.height * f + $OY : r.left + r.width * f + $OX); }).join(' '); })()" | tr -d '"')
  xdotool mousemove --window "$WID" "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  for s in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --window "$WID" $(( $1 + ($3 - $1) * s / 10 )) $(( $2 + ($4 - $2) * s / 10 ))
    sleep 0.05
  done
  xdotool mouseup 1
}
state_is() { wait_js "map $1" "document.querySelector('[data-testid=painted-map]').getAttribute('data-state') === '$1'" 300; }
stored() { # a python expression over the stored map m and its decoded grids
  python3 -c '
import json, base64, sys
m = json.load(open(sys.argv[1]))
def grid(t):
    b = base64.b64decode(t); out = []
    for i in range(0, len(b), 2): out += [b[i]] * b[i + 1]
    return out
terrain, nations = grid(m["terrain"]), grid(m["nationGrid"])
print(eval(sys.argv[2]))' "$tmap" "$1"
}

# Land first: a broad band of plains.
click_css '[data-testid=map-tool-terrain]'
stage_drag 0.2 0.5 0.8 0.5
state_is pending

# A nation, renamed by typing, painted across the land.
click_css '[data-testid=map-tool-nations]'
click_css '[data-testid=map-nation-add]'
wait_js "the new nation is chosen" 'document.querySelector("[data-testid=map-nation]").value === "1"'
click_css '[data-testid=map-nation-name]'
js '(function () { var i = document.querySelector("[data-testid=map-nation-name]"); i.select(); return 1; })()' >/dev/null
xdotool type --delay 40 'Vel'
wait_js "renamed" 'document.querySelector("[data-testid=map-nation-name]").value === "Vel"'
stage_drag 0.3 0.5 0.5 0.5

# A road across it.
click_css '[data-testid=map-tool-path]'
check_eq "roads by default" '"road"' "$(js 'document.querySelector("[data-testid=map-path-kind]").value')"
stage_drag 0.25 0.45 0.75 0.55

focus_window
xdotool key ctrl+s
state_is saved
check_eq "the nation stored" "[(1, 'Vel')]" "$(stored '[(n["id"], n["name"]) for n in m["nations"]]')"
check_eq "its cells lie on land" "True" "$(stored 'sum(1 for v in nations if v == 1) > 50 and all(terrain[i] for i, v in enumerate(nations) if v == 1)')"
check_eq "the road stored" "road True" "$(stored 'm["paths"][0]["kind"] + " " + str(len(m["paths"]) == 1 and len(m["paths"][0]["points"]) >= 3)')"
check_eq "the road runs left to right in map pixels" "True" "$(stored 'm["paths"][0]["points"][0][0] < 1000 < 2000 < m["paths"][0]["points"][-1][0]')"

# Undo takes the road away; saved again, the nation stays.
# The stage was scrolled to the middle; bring the tools back into sight.
js 'document.querySelector("[data-testid=map-undo]").scrollIntoView({block: "center"}), 1' >/dev/null
click_css '[data-testid=map-undo]'
state_is pending
focus_window
xdotool key ctrl+s
state_is saved
check_eq "no road after undo" "0 1" "$(stored 'str(len(m["paths"])) + " " + str(len(m["nations"]))')"

# Opened again: the nation is there to choose.
click_css '[data-testid=lore-hub-tab][data-id=world]'
click_css '[data-testid=lore-hub-tab][data-id=map]'
click_css "[data-testid=lore-item][data-id=\\\"$id\\\"]"
wait_js "map shown again" 'document.querySelector("[data-testid=painted-map]")'
click_css '[data-testid=map-tool-nations]'
check_contains "the nation offered" "Vel" "$(js 'document.querySelector("[data-testid=map-nation]").textContent')"

# ---- a city map and one of its symbols ----------------------------------------
choose() { # selector value: a choice made in a select, as the page sees it
  js "(function () { var s = document.querySelector('$1'); Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '$2'); s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
}
click_css '[data-testid=lore-new-painted]'
choose '[data-testid=map-size-kind]' city
click_css '[data-testid=map-size-apply]'
wait_js "city map shown" "(function () { var e = document.querySelector('[data-testid=lore-entry]'); return !!e && e.getAttribute('data-id') !== '$id' && !!document.querySelector('[data-testid=painted-map]'); })()"
lore_entry_id
tmap="$LIB/$folder/lore/$id.tmap"
click_css '[data-testid=map-tool-sprite]'
wait_js "city symbols by default on a city map" 'document.querySelector("[data-testid=map-symbol-set]").value === "walled"'
choose '[data-testid=map-city-kind]' castle
js 'document.querySelector("[data-testid=map-stage]").scrollIntoView({block: "center"}), 1' >/dev/null
set -- $(js "(function () { var r = document.querySelector('[data-testid=map-stage]').getBoundingClientRect(); return Math.round(r.left + r.width / 2 + $OX) + ' ' + Math.round(r.top + r.height / 2 + $OY); })()" | tr -d '"')
xdotool mousemove --window "$WID" "$1" "$2"
sleep 0.2
xdotool click 1
state_is pending
check_eq "the symbol is drawn where it was placed" "true" "$(js '(function () { var c = document.querySelector("[data-testid=map-features-layer]"), d = c.getContext("2d").getImageData(c.width / 2 - 24, c.height / 2 - 24, 48, 48).data; for (var i = 3; i < d.length; i += 4) if (d[i] > 0) return true; return false; })()')"
focus_window
xdotool key ctrl+s
state_is saved
check_eq "all plains" "True" "$(stored 'all(c == 1 for c in terrain)')"
check_eq "the castle stored" "city walled castle True" "$(stored '" ".join([m["stamps"][0]["set"], m["stamps"][0]["style"], m["stamps"][0]["kind"], str(len(m["stamps"]) == 1 and 1 <= m["stamps"][0]["n"] <= 7)])')"
[ -s "$LIB/$folder/lore/$id.features.png" ] || fail "no features picture"
