# A new painted map is 384 x 240 cells of sea; painting land and a stroke on the
# marks layer, then Ctrl+S, writes the map and its marks picture, and the map
# reads back with the land. Resized from the editor, the map keeps its land in
# the middle of the larger grid, and its marks picture grows with it. The
# frame section puts a title, a border, a compass and a scale bar on the map,
# stored with it and drawn in the exported picture; the panel's sections fold
# and remember it.
. "$(dirname "$0")/cases/lore-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"
command -v convert >/dev/null 2>&1 || fail "convert is missing: scripts/install-deps.sh installs imagemagick"

editor_start
folder=$(make_book '{"title": "Map Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Land ho."]}]}]}')
reload_home
open_book "$folder"

open_lore_tab map
click_css '[data-testid=lore-new-painted]'
wait_js "size and shape offered" 'document.querySelector("[data-testid=map-size-chooser]")'
check_eq "the default size" '"384 × 240 cells"' "$(js 'document.querySelector("[data-testid=map-size-cells]").textContent')"
click_css '[data-testid=map-size-apply]'
wait_js "map editor shown" 'document.querySelector("[data-testid=painted-map]")'
lore_entry_id
check_eq "grid width" '"384"' "$(js 'document.querySelector("[data-testid=painted-map]").getAttribute("data-gw")')"
check_eq "grid height" '"240"' "$(js 'document.querySelector("[data-testid=painted-map]").getAttribute("data-gh")')"
[ -f "$LIB/$folder/lore/$id.tmap" ] && fail "the map was written before any change"

# A stroke of plains, then one on the marks layer, by real pointer moves.
js 'document.querySelector("[data-testid=map-stage]").scrollIntoView({block: "center"}), 1' >/dev/null
page_origin
stage_xy() { # fx fy: a point of the stage in window coordinates
  js "(function () { var r = document.querySelector('[data-testid=map-stage]').getBoundingClientRect(); return Math.round(r.left + r.width * $1 + $OX) + ' ' + Math.round(r.top + r.height * $2 + $OY); })()" | tr -d '"'
}
drag() { # from-fx from-fy to-fx to-fy
  set -- $(stage_xy "$1" "$2") $(stage_xy "$3" "$4")
  xdotool mousemove --window "$WID" "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  for s in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --window "$WID" $(( $1 + ($3 - $1) * s / 10 )) $(( $2 + ($4 - $2) * s / 10 ))
    sleep 0.05
  done
  xdotool mouseup 1
}
drag 0.3 0.5 0.7 0.5
wait_js "map pending" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "pending"'
click_css '[data-testid=map-tool-pen]'
focus_window
drag 0.3 0.3 0.6 0.35
xdotool key ctrl+s
wait_js "map saved" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "saved"' 300
[ -f "$LIB/$folder/lore/$id.tmap" ] || fail "no map file"
[ -s "$LIB/$folder/lore/$id.marks.png" ] || fail "no marks picture"
check_eq "marks is a PNG" "89504e47" "$(head -c 4 "$LIB/$folder/lore/$id.marks.png" | od -An -tx1 | tr -d ' \n')"
check_contains "marks layer recorded" '"marks":true' "$(cat "$LIB/$folder/lore/$id.tmap")"
land=$(python3 -c '
import json, base64, sys
m = json.load(open(sys.argv[1]))
b = base64.b64decode(m["terrain"])
cells = []
for i in range(0, len(b), 2): cells += [b[i]] * b[i + 1]
print(m["gw"], m["gh"], len(cells), sum(1 for c in cells if c == 1))' "$LIB/$folder/lore/$id.tmap")
set -- $land
check_eq "stored size" "384 240 92160" "$1 $2 $3"
[ "$4" -gt 100 ] || fail "too little land painted: $4 cells"

# Brush speed, reported only: 300 pointer moves of a terrain stroke, each timed
# in the page (the handler paints synchronously).
click_css '[data-testid=map-tool-terrain]'
p95=$(js '(function () {
  var s = document.querySelector("[data-testid=map-stage]"), r = s.getBoundingClientRect(), t = [];
  function ev(type, f) { return new PointerEvent(type, {bubbles: true, pointerId: 9, clientX: r.left + r.width * f, clientY: r.top + r.height * (0.6 + 0.2 * Math.sin(f * 20))}); }
  s.dispatchEvent(ev("pointerdown", 0.1));
  var all = performance.now();
  for (var k = 0; k < 300; k++) { var a = performance.now(); s.dispatchEvent(ev("pointermove", 0.1 + 0.8 * k / 300)); t.push(performance.now() - a); }
  all = performance.now() - all;
  s.dispatchEvent(ev("pointerup", 0.9));
  t.sort(function (x, y) { return x - y; });
  return t[Math.floor(t.length * 0.95)].toFixed(2) + " ms (median " + t[150].toFixed(2) + " ms, mean " + (all / 300).toFixed(2) + " ms)";
})()')
log "painted-map brush p95: $p95"

# Resizing: saved first so the land is known, then Large (512 x 320): the same
# land, moved by half the growth (64 and 40 cells), and a larger marks picture.
xdotool key ctrl+s
wait_js "saved before resizing" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "saved"' 300
land_box() {
  python3 -c '
import json, base64, sys
m = json.load(open(sys.argv[1]))
b = base64.b64decode(m["terrain"])
cells = []
for i in range(0, len(b), 2): cells += [b[i]] * b[i + 1]
land = [i for i, c in enumerate(cells) if c]
xs = [i % m["gw"] for i in land]; ys = [i // m["gw"] for i in land]
print(m["gw"], m["gh"], len(land), min(xs), min(ys))' "$LIB/$folder/lore/$id.tmap"
}
set -- $(land_box)
small_land=$3 small_x=$4 small_y=$5
click_css '[data-testid=map-resize]'
click_css '[data-testid=map-size][data-value=Large]'
check_eq "the new size offered" '"512 × 320 cells"' "$(js 'document.querySelector("[data-testid=map-size-cells]").textContent')"
click_css '[data-testid=map-size-apply]'
wait_js "resized" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-gw") === "512"'
check_eq "resizing is a change" '"pending"' "$(js 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state")')"
focus_window
xdotool key ctrl+s
wait_js "resized map saved" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "saved"' 300
set -- $(land_box)
check_eq "resized grid" "512 320" "$1 $2"
check_eq "the same land" "$small_land" "$3"
check_eq "land moved by half the growth" "$((small_x + 64)) $((small_y + 40))" "$4 $5"
check_eq "marks picture at the new size" "0000100000000a00" "$(dd if="$LIB/$folder/lore/$id.marks.png" bs=1 skip=16 count=8 2>/dev/null | od -An -tx1 | tr -d ' \n')"
# Undo brings the old size back.
click_css '[data-testid=map-undo]'
wait_js "undo restores the size" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-gw") === "384"'

# ---- the frame ------------------------------------------------------------------
# Opaque pixels of the frame layer in a box given as fractions of its size.
frame_ink() { # fx0 fy0 fx1 fy1
  js "(function () { var c = document.querySelector('[data-testid=map-frame-layer]'), x = Math.round(c.width * $1), y = Math.round(c.height * $2);
    var d = c.getContext('2d').getImageData(x, y, Math.round(c.width * $3) - x, Math.round(c.height * $4) - y).data, n = 0;
    for (var i = 3; i < d.length; i += 4) if (d[i] > 200) n++; return n; })()"
}
check_eq "no frame at first" "0" "$(frame_ink 0 0 1 1)"
js 'document.querySelector("[data-testid=map-section-frame]").scrollIntoView({block: "center"}), 1' >/dev/null
wait_js "the frame section, open" 'document.querySelector("[data-testid=map-section-frame]").dataset.open === "true" && document.querySelector("[data-testid=map-section-frame]").dataset.tourId === "pm-section-frame"'
click_css '[data-testid=map-frame-title]'
js '(function () { var i = document.querySelector("[data-testid=map-frame-title]"); i.select(); return 1; })()' >/dev/null
xdotool type --delay 30 'The Reach'
wait_js "titled" 'document.querySelector("[data-testid=map-frame-title]").value === "The Reach"'
for t in show-title border compass scale; do click_css "[data-testid=map-frame-$t]"; done
wait_js "all four ticked" '["show-title", "border", "compass", "scale"].every(function (t) { return document.querySelector("[data-testid=map-frame-" + t + "]").checked; })'
for box in "0 0.45 0.004 0.55 border" "0.4 0.05 0.6 0.15 title" "0.8 0.03 0.97 0.3 compass" "0.03 0.85 0.2 0.97 scale"; do
  set -- $box
  n=$(frame_ink "$1" "$2" "$3" "$4")
  [ "$n" -gt 200 ] || fail "the $5 is not drawn on the map ($n pixels)"
done
check_eq "nothing over the middle of the map" "0" "$(frame_ink 0.3 0.4 0.7 0.6)"
focus_window
xdotool key ctrl+s
wait_js "framed map saved" 'document.querySelector("[data-testid=painted-map]").getAttribute("data-state") === "saved"' 300
check_eq "the frame stored" "The Reach True True True True 320 3000" "$(python3 -c 'import json,sys; f=json.load(open(sys.argv[1]))["frame"]; print(f["title"], f["showTitle"], f["border"], f["compass"], f["scale"], f["compassSize"], f["mapMiles"])' "$LIB/$folder/lore/$id.tmap")"

# Exported, the picture shows the frame: dark ink on the border, the title's light cartouche, the compass and the scale bar.
mkdir -p "$HOME/out"
click_css '[data-testid=map-export]'
save_into "$HOME/out" "Export the map"
wait_start 200; while waiting; do [ -s "$HOME/out/New Map.png" ] && break; sleep 0.1; done
wait_js "exported" "$(notice_seen 'Map exported')"
convert "$HOME/out/New Map.png" -depth 8 rgb:"$WORK/map.rgb" || fail "the exported picture can't be read"
check_eq "the picture's frame, box by box" "3072x1920 border title compass scale plain-middle" "$(python3 - "$WORK/map.rgb" <<'PY'
import sys
w, h = 3072, 1920
d = open(sys.argv[1], "rb").read()
if len(d) != w * h * 3: print("size", len(d) // 3); sys.exit()
def near(p, c, tol=30): return all(abs(p[i] - c[i]) <= tol for i in range(3))
INK, PAPER = (0x2b, 0x21, 0x18), (0xf4, 0xec, 0xd8)
def count(x0, y0, x1, y1, c):
    n = 0
    for y in range(int(y0 * h), int(y1 * h), 2):
        row = y * w * 3
        for x in range(int(x0 * w), int(x1 * w), 2):
            at = row + x * 3
            if near(d[at:at + 3], c): n += 1
    return n
out = ["%dx%d" % (w, h)]
for name, box, c, least in [("border", (0, 0.3, 0.004, 0.7), INK, 200), ("title", (0.4, 0.05, 0.6, 0.15), PAPER, 1000),
                            ("compass", (0.8, 0.03, 0.97, 0.3), INK, 300), ("scale", (0.03, 0.85, 0.2, 0.97), INK, 200)]:
    out.append(name if count(*box, c) >= least else "no-" + name)
mid = count(0.3, 0.4, 0.7, 0.6, INK) + count(0.3, 0.4, 0.7, 0.6, PAPER)
out.append("plain-middle" if mid == 0 else "middle-%d" % mid)
print(" ".join(out))
PY
)"

# The panel's sections fold, and remember it.
click_css '[data-testid=map-section-toggle-layers]'
wait_js "the layers folded" 'document.querySelector("[data-testid=map-section-layers]").dataset.open === "false" && localStorage.getItem("vernaco-map-section:layers") === "0"'
click_css '[data-testid=lore-hub-tab][data-id=world]'
click_css '[data-testid=lore-hub-tab][data-id=map]'
click_css "[data-testid=lore-item][data-id=\\\"$id\\\"]"
wait_js "opened again: layers still folded, the frame drawn" '(function () { var s = document.querySelector("[data-testid=map-section-layers]"); return !!s && s.dataset.open === "false" && document.querySelector("[data-testid=map-frame-show-title]").checked; })()'
click_css '[data-testid=map-section-toggle-layers]'
wait_js "unfolded" 'localStorage.getItem("vernaco-map-section:layers") === "1"'
