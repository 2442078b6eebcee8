# CTest timeout: 900
# A picture book's covers in the real window, judged from the exported files:
# a new eBook cover of an 8 x 10 in book holds its title and its author inside
# the picture; the paperback takes the page count the print export makes; a
# stored design whose picture no longer loads keeps it through a save; the
# print PDF, rendered, shows none of the designer's guides nor the mark of the
# missing picture; and the mark, chosen, says the picture is missing and is
# replaced by a new picture where it stood.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"
. "$(dirname "$0")/cases/cover-helpers.inc"

editor_start
check_contains "a picture book" "200 " "$(ipc create_project '{"title":"Moth and Lamp","subtitle":"","revaro":"Ada Quill","synopsis":"","bookType":"children"}')"
reload_home
click_css '[data-testid=book-tile] button'
wait_js "the picture book is open" 'document.querySelector("[data-testid=pb-editor][data-state=ready]")' 600
folder=$(js 'document.querySelector("[data-testid=screen-workspace]").getAttribute("data-folder")' | tr -d '"')
# 25 story pages of 8 x 10 in in one section.
pages=$(python3 -c 'import json; print(json.dumps([{"id": "p%d" % i, "layout": "text", "bgColor": "#ffffff", "image": None, "textBoxes": [], "beat": "", "brief": "", "sceneId": "s1"} for i in range(25)]))')
check_contains "its 25 pages stored" "200 " "$(ipc write_picture_book "{\"folderName\": \"$folder\", \"document\": {\"schemaVersion\": 1, \"format\": {\"presetId\": \"8x10\", \"widthIn\": 8, \"heightIn\": 10}, \"pages\": $pages, \"sections\": [{\"id\": \"sec\", \"title\": \"Section 1\", \"scenes\": [{\"id\": \"s1\", \"title\": \"Scene 1\"}]}]}}")"
reload_home
click_css '[data-testid=book-tile] button'
wait_js "the picture book again, 25 pages" 'document.querySelector("[data-testid=pb-editor][data-state=ready]")' 600

D='window.__vernacoCover'
mkdir -p "$HOME/out"
# ---- the eBook cover: the book's shape, title and author inside it
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-ebook]'
wait_js "eBook designer open" "document.querySelector('[data-testid=screen-covers][data-kind=ebook]') && $D && $D.objects().length === 2" 600
check_eq "the book's shape" '"1600 2000"' "$(js "$D.size.w + ' ' + $D.size.h")"
check_eq "the author laid out" '"Ada Quill"' "$(js "$D.objects()[1].text")"
outside=$(js "$D.objects().filter(function (o) { var b = o.getBoundingRect(); return b.left < 0 || b.top < 0 || b.left + b.width > 1600 || b.top + b.height > 2000; }).map(function (o) { return o.text; }).join(', ')")
check_eq "no default object outside the canvas" '""' "$outside"
author_points=$(js "(function () { var b = $D.objects()[1].getBoundingRect(), p = []; for (var i = 0; i <= 40; i++) for (var j = 0; j <= 6; j++) p.push((b.left + b.width * i / 40).toFixed(1) + ' ' + (b.top + b.height * j / 6).toFixed(1)); return p.join(';'); })()" | tr -d '"')
bg=$(js "$D.doc.bg" | tr -d '"#')
click_css '[data-testid=cover-export]'
answer_ebook="Export eBook cover"
save_into "$HOME/out" "$answer_ebook"
jpg="$HOME/out/Moth and Lamp - ebook cover.jpg"
poll 600 test -s "$jpg" || fail "no eBook cover at $jpg ($(ls "$HOME/out"))"
check_eq "eBook picture in the book's shape" "1600x2000" "$(identify -format '%wx%h' "$jpg")"
# The exported picture, read where the author stands: their name shows against the background.
ink=$(off_colour "$jpg" 1 "$bg" "$author_points")
log "     [$CASE] the author's words differ from the background by up to $ink"
[ "$ink" -ge 120 ] || fail "the exported eBook cover shows no author where the design places them (at most $ink from #$bg)"

# ---- the paperback: the print export's page count, matter included
click_css '[data-testid=cover-make-paperback]'
wait_js "paperback dialog" "document.querySelector('[data-testid=cover-make-dialog]')"
click_css '[data-testid=cover-make-go]'
wait_js "paperback designer" "document.querySelector('[data-testid=screen-covers]').dataset.kind === 'paperback' && $D.wrap !== null && $D.objects().length >= 2" 600
# 25 story pages, the title page and the copyright page: 27, made even.
check_eq "the print export's page count" "28" "$(js "$D.doc.pages")"
check_eq "the spine of 28 cream pages" '"0.070"' "$(js "$D.wrap.spine.toFixed(3)")"
check_contains "the disabled count says why" "follows the picture book" "$(js "(document.querySelector('[data-testid=cover-pages]').disabled ? 'disabled: ' : 'enabled: ') + (document.querySelector('[data-testid=cover-pages-why]') || {textContent: ''}).textContent")"
wait_js "paperback saved" "document.querySelector('[data-testid=cover-status]').dataset.state === 'saved'" 300
click_css '[data-testid=cover-close]'
wait_js "back in the book" "document.querySelector('[data-testid=screen-workspace]')"

# ---- a stored design with an older count and a picture that no longer loads,
# placed over the barcode box
tcc="$LIB/$folder/cover/paperback.tcc"
[ -s "$tcc" ] || fail "no paperback.tcc"
python3 - "$tcc" <<'PY' || fail "could not change the stored design"
import json, sys
p = sys.argv[1]
d = json.load(open(p))
d["pages"] = 30
d["canvas"]["objects"].append({"type": "Image", "src": "/assets/no-such-picture.png", "left": 560, "top": 840, "width": 250, "height": 180,
                               "scaleX": 1, "scaleY": 1, "originX": "left", "originY": "top", "angle": 0, "opacity": 1})
json.dump(d, open(p, "w"))
PY
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-paperback]'
wait_js "paperback reopened" "document.querySelector('[data-testid=screen-covers][data-kind=paperback]') && $D && $D.wrap && $D.objects().length >= 3" 600
check_eq "the count follows the book" "28" "$(js "$D.doc.pages")"
click_css '[data-testid=cover-export]'
if js_true "document.querySelector('[data-testid=cover-problems]')"; then click_css '[data-testid=cover-export-anyway]'; fi
save_into "$HOME/out" "Export paperback cover"
pdf="$HOME/out/Moth and Lamp - cover.pdf"
poll 900 test -s "$pdf" || fail "no paperback PDF at $pdf ($(ls "$HOME/out"))"
check_eq "the PDF is the cover's size in points" "$(js "Math.round($D.wrap.width * 72) + ' ' + Math.round($D.wrap.height * 72)" | tr -d '"')" "$(pdfinfo "$pdf" | awk '/^Page size:/ { printf "%d %d", $3 + 0.5, $5 + 0.5 }')"
no_guides_in "$pdf"
click_css '[data-testid=cover-close]'
wait_js "back in the book again" "document.querySelector('[data-testid=screen-workspace]')"
grep -q 'no-such-picture.png' "$tcc" || fail "the picture that did not load was dropped from the saved design"
grep -q '"pages":28' "$tcc" || fail "the saved design did not take the book's count: $(grep -o '"pages":[0-9]*' "$tcc")"

# ---- the missing picture says so when chosen, and is replaced where it stood
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-paperback]'
wait_js "paperback with the missing picture" "document.querySelector('[data-testid=screen-covers][data-kind=paperback]') && $D && $D.objects().some(function (o) { return !!o.stored; })" 600
page_origin
set -- $(js "(function () { var d = $D, o = d.objects().filter(function (o) { return !!o.stored; })[0], p = o.getCenterPoint(), r = d.canvas.upperCanvasEl.getBoundingClientRect(), z = d.canvas.getZoom();
  return Math.round(r.left + p.x * z + $OX) + ' ' + Math.round(r.top + p.y * z + $OY); })()" | tr -d '"')
xdotool mousemove --window "$WID" "$1" "$2"
xdotool click 1
wait_js "the panel says the picture is missing" "document.querySelector('[data-testid=cover-missing]')"
check_contains "what the panel says" "Picture missing: its file could not be loaded." "$(js "document.querySelector('[data-testid=cover-missing]').textContent")"
box=$(js "(function () { var o = $D.objects().filter(function (o) { return !!o.stored; })[0], c = o.getCenterPoint(); return [c.x, c.y, o.getScaledWidth(), o.getScaledHeight()].join(' '); })()" | tr -d '"')
js '(function () {
  var c = document.createElement("canvas"); c.width = 100; c.height = 72; var x = c.getContext("2d"); x.fillStyle = "#2e8b57"; x.fillRect(0, 0, 100, 72);
  var b = atob(c.toDataURL("image/png").split(",")[1]), bytes = new Uint8Array(b.length);
  for (var i = 0; i < b.length; i++) bytes[i] = b.charCodeAt(i);
  var dt = new DataTransfer(); dt.items.add(new File([bytes], "moth.png", {type: "image/png"}));
  var input = document.querySelector("[data-testid=cover-replace-picture]");
  input.files = dt.files; input.dispatchEvent(new Event("change", {bubbles: true})); return 1; })()' >/dev/null
wait_js "the picture replaced" "!$D.objects().some(function (o) { return !!o.stored; }) && !document.querySelector('[data-testid=cover-missing]')"
set -- $box
check_eq "the new picture covers the missing one's box, centred where it stood" '"image"' "$(js "(function () { var o = $D.canvas.getActiveObject(), c = o.getCenterPoint(), w = o.getScaledWidth(), h = o.getScaledHeight();
  return Math.abs(c.x - $1) < 1 && Math.abs(c.y - $2) < 1 && w >= $3 - 1 && h >= $4 - 1 && w <= $3 * 1.02 + 1 && h <= $4 * 1.02 + 1 ? o.type.toLowerCase() : [o.type, c.x, c.y, w, h].join(' '); })()")"
wait_js "the replacement saved" "document.querySelector('[data-testid=cover-status]').dataset.state === 'saved'" 300
click_css '[data-testid=cover-close]'
wait_js "back in the book once more" "document.querySelector('[data-testid=screen-workspace]')"
grep -q 'no-such-picture.png' "$tcc" && fail "the replaced picture is still in the saved design"
stop_program
