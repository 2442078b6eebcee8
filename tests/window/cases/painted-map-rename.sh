# Renaming a painted map while its strokes wait for their save keeps them: the
# editor stays on the painting (no reload of the stored map), and leaving for
# another page stores the land painted before the rename.
. "$(dirname "$0")/cases/lore-helpers.inc"

editor_start
folder=$(make_book '{"title": "Renamed Map", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Islands."]}]}]}')
reload_home
open_book "$folder"
open_lore_tab map
new_painted_map

js 'document.querySelector("[data-testid=map-stage]").scrollIntoView({block: "center"}), 1' >/dev/null
page_origin
set -- $(js "(function () { var r = document.querySelector('[data-testid=map-stage]').getBoundingClientRect(); return [0.2, 0.5, 0.8, 0.5].map(function (f, i) { return Math.round(i % 2 ? r.top + r.height * f + $OY : r.left + r.width * f + $OX); }).join(' '); })()" | tr -d '"')
drag_xy "$@"
wait_js "map pending" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "pending"'

# The rename, typed as the user does; the painting must still be the one on screen.
click_field lore-title
xdotool key ctrl+a
xdotool type --delay 30 'Coast of Isles'
wait_js "title typed" 'document.querySelector("[data-testid=lore-title]").value === "Coast of Isles"'
wait_start 100; while waiting; do grep -q 'Coast of Isles' "$LIB/$folder/lore/$id.json" 2>/dev/null && break; sleep 0.1; done
grep -q 'Coast of Isles' "$LIB/$folder/lore/$id.json" || fail "the new title was not stored"
check_eq "the strokes still wait for their save" '"pending"' "$(js 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state")')"

# Another page: the editor closes and stores what is painted.
click_css '[data-testid=tree-page-outline]'
wait_js "outline shown" '!document.querySelector("[data-testid=painted-map]")'
wait_start 200; while waiting; do [ -f "$LIB/$folder/lore/$id.tmap" ] && break; sleep 0.1; done
[ -f "$LIB/$folder/lore/$id.tmap" ] || fail "leaving the page did not store the painted map"
land=$(python3 -c '
import json, base64, sys
m = json.load(open(sys.argv[1]))
b = base64.b64decode(m["terrain"])
cells = []
for i in range(0, len(b), 2): cells += [b[i]] * b[i + 1]
print(sum(1 for c in cells if c == 1))' "$LIB/$folder/lore/$id.tmap")
[ "$land" -gt 100 ] || fail "the land painted before the rename was lost: $land cells stored"
log "ok   [$CASE] $land land cells stored after the rename"
