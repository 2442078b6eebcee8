# Editing an eBook cover in the real window with the real mouse and keys: copy,
# paste (each paste 20 units further), undo and redo, select all, delete,
# duplicate and the arrow nudges; the right-click menu's entries with their keys;
# the four smart backgrounds and "Shuffle"; looks on a text; all of it stored
# and found again when the design reopens.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Night Garden", "chapters": [
  {"id": "ch-one", "title": "Moths", "scenes": [{"id": "sc-1", "title": "Scene 1", "paras": ["The moths came to the lamp at dusk."]}]}]}')
reload_home
open_book "$folder"

D='window.__vernacoCover'
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-ebook]'
wait_js "eBook designer open" "document.querySelector('[data-testid=screen-covers]') && $D && $D.objects().length === 2" 600
wait_js "new design saved" "document.querySelector('[data-testid=cover-status]').dataset.state === 'saved'"

page_origin
# at INDEX: where the designer's object INDEX lies in the window.
at() {
  js "(function () { var d = $D, o = d.objects()[$1], p = o.getCenterPoint(), r = d.canvas.upperCanvasEl.getBoundingClientRect(), z = d.canvas.getZoom();
    return Math.round(r.left + p.x * z + $OX) + ' ' + Math.round(r.top + p.y * z + $OY); })()" | tr -d '"'
}
# press BUTTON INDEX: a real click with BUTTON (1 left, 3 right) on object INDEX.
press() {
  set -- "$1" $(at "$2")
  xdotool mousemove --window "$WID" "$2" "$3"
  xdotool click "$1"
}
count() { js "$D.objects().length"; }
active_is() { wait_js "$1" "$D.canvas.getActiveObject() === $D.objects()[$2]"; }

# ---- keys
press 1 0
active_is "the title selected by a click" 0
xdotool key ctrl+c ctrl+v
wait_js "one copy pasted" "$D.objects().length === 3"
xdotool key ctrl+v
wait_js "a second copy pasted" "$D.objects().length === 4"
check_eq "each paste 20 units further (x, y)" '"20 20 40 40"' "$(js "(function () { var o = $D.objects(); return [o[2].left - o[0].left, o[2].top - o[0].top, o[3].left - o[0].left, o[3].top - o[0].top].map(Math.round).join(' '); })()")"
xdotool key ctrl+z
wait_js "Ctrl+Z takes the last paste back" "$D.objects().length === 3"
xdotool key ctrl+z
wait_js "and the first" "$D.objects().length === 2"
xdotool key ctrl+y
wait_js "Ctrl+Y brings it again" "$D.objects().length === 3"
xdotool key ctrl+shift+z
wait_js "so does Ctrl+Shift+Z" "$D.objects().length === 4"
xdotool key ctrl+a
wait_js "Ctrl+A selects all four" "$D.canvas.getActiveObjects().length === 4"
xdotool key Delete
wait_js "Delete removes them" "$D.objects().length === 0"
xdotool key ctrl+z
wait_js "undone" "$D.objects().length === 4"
press 1 1
active_is "the author selected" 1
xdotool key ctrl+d
wait_js "Ctrl+D duplicates" "$D.objects().length === 5"
before=$(js "(function () { var o = $D.canvas.getActiveObject(); return Math.round(o.left) + ' ' + Math.round(o.top); })()" | tr -d '"')
xdotool key Right shift+Right Up shift+Down shift+Down
set -- $before
wait_js "arrows nudge by 1, Shift+arrows by 10" "(function () { var o = $D.canvas.getActiveObject(); return Math.round(o.left) === $1 + 11 && Math.round(o.top) === $2 + 19; })()"

# ---- the right-click menu
xdotool key ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z ctrl+z
wait_js "back to four objects" "$D.objects().length === 4"
js "$D.canvas.discardActiveObject(), $D.canvas.requestRenderAll(), 1" >/dev/null
# The topmost object each time: the copies lie over the title.
press 3 3
wait_js "the menu opens" "document.querySelector('[data-testid=context-menu]')"
active_is "a right-click selects what is under the pointer" 3
entries=$(js "Array.from(document.querySelectorAll('[data-testid=context-menu] button')).map(function (b) { return b.textContent; }).join('|')" | tr -d '"')
for want in "UndoCtrl + Z" "RedoCtrl + Y" "CutCtrl + X" "CopyCtrl + C" "DuplicateCtrl + D" "DeleteDelete" "Nudge left←" "Nudge down↓" "Select allCtrl + A"; do
  check_contains "menu entry $want" "|$want|" "|$entries|"
done
xdotool key Escape
wait_js "Escape closes the menu" "!document.querySelector('[data-testid=context-menu]')"
# menu_run LABEL COUNT: the entry LABEL chosen on the topmost object leaves COUNT objects.
menu_run() {
  press 3 $(($(count) - 1))
  wait_js "the menu for $1" "document.querySelector('[data-testid=context-menu]')"
  click_xpath "//*[@data-testid='context-menu']//button[span='$1']"
  wait_js "$1 from the menu leaves $2 objects" "$D.objects().length === $2 && !document.querySelector('[data-testid=context-menu]')"
}
menu_run Duplicate 5
menu_run Delete 4
menu_run Undo 5
menu_run Redo 4
menu_run Cut 3
menu_run Paste 4
menu_run "Select all" 4
wait_js "all selected from the menu" "$D.canvas.getActiveObjects().length === 4"
xdotool key Delete
wait_js "cleared" "$D.objects().length === 0"
xdotool key ctrl+z
wait_js "and back" "$D.objects().length === 4"
before=$(js "Math.round($D.objects()[3].left)")
menu_run "Nudge right" 4
check_eq "nudged right from the menu" "$((before + 1))" "$(js "Math.round($D.objects()[3].left)")"

# ---- smart backgrounds from a picture
js '(function () {
  var c = document.createElement("canvas"); c.width = 400; c.height = 640;
  var x = c.getContext("2d"), g = x.createLinearGradient(0, 0, 400, 640);
  g.addColorStop(0, "#1d4ed8"); g.addColorStop(1, "#f97316"); x.fillStyle = g; x.fillRect(0, 0, 400, 640);
  var b = atob(c.toDataURL("image/png").split(",")[1]), bytes = new Uint8Array(b.length);
  for (var i = 0; i < b.length; i++) bytes[i] = b.charCodeAt(i);
  var dt = new DataTransfer(); dt.items.add(new File([bytes], "garden.png", {type: "image/png"}));
  var input = document.querySelector("[data-testid=cover-add-picture]");
  input.files = dt.files; input.dispatchEvent(new Event("change", {bubbles: true})); return 1; })()' >/dev/null
wait_js "the picture placed at the back" "$D.objects().length === 5 && $D.objects()[0].type.toLowerCase() === 'image'"
smart() { js "(function () { var s = $D.objects().filter(function (o) { return o.smartBg; }); return s.length + ' ' + (s[0] ? s[0].smartBg + ' ' + ($D.objects()[0] === s[0]) + ' ' + s[0].selectable : ''); })()" | tr -d '"'; }
pick_smart() {
  js "(function () { var s = document.querySelector('[data-testid=cover-smart]'); Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '$1'); s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
}
for style in blur mesh aurora bokeh; do
  pick_smart "$style"
  wait_js "the $style background drawn" "$D.objects().some(function (o) { return o.smartBg === '$style'; })"
  check_eq "one locked $style background at the back" "1 $style true false" "$(smart)"
  check_eq "the background colour follows it" "true" "$(js "/^#[0-9a-f]{6}\$/i.test($D.doc.bg) && $D.doc.bg !== '#000000'")"
done
src=$(js "$D.objects()[0].getSrc().length + ':' + $D.objects()[0].getSrc().slice(-40)")
click_css '[data-testid=cover-shuffle]'
wait_js "Shuffle takes the next seed" "$D.doc.smart.seed === 2 && $D.objects()[0].smartBg === 'bokeh'"
[ "$(js "$D.objects()[0].getSrc().length + ':' + $D.objects()[0].getSrc().slice(-40)")" != "$src" ] || fail "Shuffle drew the same background"
pick_smart off
wait_js "Off removes it" "!$D.objects().some(function (o) { return o.smartBg; })"
pick_smart aurora
wait_js "aurora again" "$D.objects()[0].smartBg === 'aurora'"

# ---- looks on the title's topmost copy
title=$(js "$D.objects().map(function (o) { return o.text; }).lastIndexOf('NIGHT GARDEN')")
press 1 "$title"
active_is "the title selected" "$title"
wait_js "the text panel" "document.querySelector('[data-testid=cover-fx]')"
for row in "Neon sign|Pacifico|fx.neon.on" "Gold gradient|Cinzel|fx.fillMode === 'gradient'" "Retro 3D|Bebas Neue|fx.extrude.on && o.fx.extrude.depth === 12"; do
  look=${row%%|*}; rest=${row#*|}; font=${rest%%|*}; has=${rest#*|}
  click_css "[data-testid=cover-look][data-look='$look']"
  wait_js "the look $look" "(function () { var o = $D.canvas.getActiveObject(); return o.fontFamily === '$font' && !!(o.$has); })()"
done
wait_js "the design saved" "document.querySelector('[data-testid=cover-status]').dataset.state === 'saved' && document.querySelector('[data-testid=cover-status]').textContent === 'All changes saved'" 300
tcc="$LIB/$folder/cover/ebook.tcc"
grep -q '"smartBg":"aurora"' "$tcc" || fail "the stored design has no aurora background"
grep -q '"fontFamily":"Bebas Neue"' "$tcc" || fail "the stored design lost the look's face"

# ---- found again
click_css '[data-testid=cover-close]'
wait_js "workspace again" "document.querySelector('[data-testid=screen-workspace]')"
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-ebook]'
wait_js "the design reopened" "document.querySelector('[data-testid=screen-covers]') && $D && $D.objects().length === 6" 600
check_eq "the look kept" "true" "$(js "$D.objects().some(function (o) { return o.text === 'NIGHT GARDEN' && o.fontFamily === 'Bebas Neue' && o.fx.extrude.on; })")"
check_eq "the smart background kept, locked" "1 aurora true false" "$(smart)"
check_eq "nothing left to undo after opening" "true" "$(js "document.querySelector('[data-testid=cover-undo]').disabled")"

# ---- a real drag: its frames, drawn from layers around the moving text, match a full drawing
author=$(js "$D.objects().map(function (o) { return o.text; }).lastIndexOf('Revaro Name')")
from=$(js "Math.round($D.objects()[$author].left)")
final=$(js "$D.objects()[$author].left + 60 / $D.canvas.getZoom()")
set -- $(at "$author")
xdotool mousemove --window "$WID" "$1" "$2"
xdotool mousedown 1
i=1
while [ "$i" -le 12 ]; do
  xdotool mousemove --window "$WID" $(($1 + 5 * i)) "$2"
  i=$((i + 1))
done
# Compared only once no move is pending: the text stands where the last move put it
# (60 pixels on screen from where it was), so no later move redraws the frame meanwhile.
wait_js "the text follows the mouse to its last move" "$D.canvas.getActiveObject() === $D.objects()[$author] && $D.objects()[$author].isMoving && Math.abs($D.objects()[$author].left - $final) < 1"
# Pixels per 10,000 of the frame on screen that differ from the same scene drawn whole
# on a canvas of its own, once a frame came after the last move.
DIFF_JS="var d = $D; requestAnimationFrame(function () { requestAnimationFrame(function () {
  var a = d.canvas.lowerCanvasEl, b = d.canvas.toCanvasElement(1), w = a.width, h = a.height;
  var pa = a.getContext('2d').getImageData(0, 0, w, h).data, c = document.createElement('canvas'); c.width = w; c.height = h;
  c.getContext('2d').drawImage(b, 0, 0); var pb = c.getContext('2d').getImageData(0, 0, w, h).data, n = 0;
  for (var i = 0; i < pa.length; i += 4) if (Math.abs(pa[i] - pb[i]) > 8 || Math.abs(pa[i + 1] - pb[i + 1]) > 8 || Math.abs(pa[i + 2] - pb[i + 2]) > 8) n++;
  done(w === b.width && h === b.height ? Math.round(n * 10000 / (w * h)) : 'size ' + w + 'x' + h + ' against ' + b.width + 'x' + b.height); }); });"
during=$(value_of "$(run_js "$DIFF_JS")")
xdotool mouseup 1
wait_js "the drag kept" "!$D.objects()[$author].isMoving && Math.round($D.objects()[$author].left) > $from"
after=$(value_of "$(run_js "$DIFF_JS")")
case "$during$after" in *[!0-9]*) fail "pixels compared: during the drag $during, after it $after" ;; esac
# Drawing on a canvas of its own differs a little anyway (text edges); the layers add nothing to it.
[ "$during" -le $((after + 5)) ] || fail "a drag frame differs from the whole drawing in $during pixels per 10,000 (a still frame in $after)"
log "drag frame against the whole drawing: $during per 10,000 (a still frame: $after)"
stop_program
