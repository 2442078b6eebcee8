# A painted map whose raster picture cannot be written: the save says so, the
# map document is still written, and the next save writes the picture again
# without any new change to it. The failure is the file system's own: a folder
# stands where the picture goes, and no file can be renamed over a folder (not
# even by root, which these cases run as).
. "$(dirname "$0")/cases/lore-helpers.inc"

editor_start
folder=$(make_book '{"title": "Map Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Rivers."]}]}]}')
reload_home
open_book "$folder"

open_lore_tab map
new_painted_map
marks="$LIB/$folder/lore/$id.marks.png"
mkdir "$marks"

state() { js 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state")'; }

# A stroke on the marks layer by real pointer moves.
js 'document.querySelector("[data-testid=map-stage]").scrollIntoView({block: "center"}), 1' >/dev/null
click_css '[data-testid=map-tool-pen]'
page_origin
set -- $(js "(function () { var r = document.querySelector('[data-testid=map-stage]').getBoundingClientRect(); return [0.3, 0.4, 0.7, 0.5].map(function (f, i) { return Math.round(i % 2 ? r.top + r.height * f + $OY : r.left + r.width * f + $OX); }).join(' '); })()" | tr -d '"')
xdotool mousemove --window "$WID" "$1" "$2"
sleep 0.2
xdotool mousedown 1
for s in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --window "$WID" $(( $1 + ($3 - $1) * s / 8 )) $(( $2 + ($4 - $2) * s / 8 ))
  sleep 0.05
done
xdotool mouseup 1
wait_js "map pending" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "pending"'

focus_window
xdotool key ctrl+s
wait_js "the save reports the failure" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "error"' 300
wait_js "an error notice" "$(notice_seen 'save the map')"
[ -f "$LIB/$folder/lore/$id.tmap" ] || fail "the map document was not written beside the failed picture"
check_contains "the document records the marks layer" '"marks":true' "$(cat "$LIB/$folder/lore/$id.tmap")"
[ -d "$marks" ] || fail "the folder in the picture's place is gone"

# The way is clear again: the next save writes the picture, with no new stroke.
rmdir "$marks"
focus_window
xdotool key ctrl+s
wait_js "the next save succeeds" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "saved"' 300
[ -f "$marks" ] || fail "the picture was not written again"
check_eq "the picture is a PNG" "89504e47" "$(head -c 4 "$marks" | od -An -tx1 | tr -d ' \n')"
check_eq "state after the retry" '"saved"' "$(state)"
