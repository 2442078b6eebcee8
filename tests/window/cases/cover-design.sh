# The cover designer in the real window: an eBook cover designed from the book and
# exported, made the book's cover, a paperback made from it (its spine titled,
# its placeholder blurb in the checklist) whose page count changes, its print
# PDF (rendered: no guide printed), a trim change whose print shows the title,
# the author and the spine text where they stand, and both designs found again
# when the book reopens.
# CTest timeout: 900
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"
. "$(dirname "$0")/cases/cover-helpers.inc"

command -v identify >/dev/null 2>&1 || command -v file >/dev/null 2>&1 || fail "identify or file is needed"
command -v pdfinfo >/dev/null 2>&1 || fail "pdfinfo is missing: scripts/install-deps.sh installs poppler-utils"

editor_start
folder=$(make_book '{"title": "Harbour Lights", "chapters": [
  {"id": "ch-one", "title": "The Harbour", "scenes": [{"id": "sc-1", "title": "Scene 1", "paras": ["The tide came in at dawn and the gulls rose over the grey water of the bay."], "repeat": 120}]}]}')
reload_home
open_book "$folder"

D='window.__vernacoCover'
# answer_save TITLE FOLDER: the save dialog titled TITLE, the proposed name kept behind FOLDER.
answer_save() { save_into "$2" "$1"; }

# ---- the eBook cover from the book's Cover menu
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-ebook]'
wait_js "eBook designer open" "document.querySelector('[data-testid=screen-covers]') && document.querySelector('[data-testid=screen-covers]').dataset.kind === 'ebook' && $D && $D.objects().length === 2" 600
check_eq "title laid out from the book" '"HARBOUR LIGHTS"' "$(js "$D.objects()[0].text")"
check_eq "author placeholder for a book without one" '"Revaro Name"' "$(js "$D.objects()[1].text")"
wait_js "new design saved" "document.querySelector('[data-testid=cover-status]').dataset.state === 'saved'"
[ -s "$LIB/$folder/cover/ebook.tcc" ] || fail "no ebook.tcc in the book's cover folder"

mkdir -p "$HOME/out"
click_css '[data-testid=cover-export]'
answer_save "Export eBook cover" "$HOME/out"
jpg="$HOME/out/Harbour Lights - ebook cover.jpg"
poll 600 test -s "$jpg" || fail "no eBook cover at $jpg ($(ls "$HOME/out"))"
if command -v identify >/dev/null 2>&1; then
  check_eq "eBook size" "JPEG 1600x2560" "$(identify -format '%m %wx%h' "$jpg")"
else
  check_contains "eBook size" "1600x2560" "$(file "$jpg")"
fi

# ---- use as the book's cover
click_css '[data-testid=cover-use]'
poll 600 grep -q '"kind": *"uploaded"' "$LIB/$folder/manifest.json" || fail "the manifest never got the uploaded cover: $(grep -A3 coverImage "$LIB/$folder/manifest.json")"
check_contains "cover picture named" '"path": "cover.jpg"' "$(tr -d '\n' < "$LIB/$folder/manifest.json" | sed 's/  */ /g')"
[ -s "$LIB/$folder/cover.jpg" ] || fail "no cover.jpg in the book"

# ---- a paperback made from the eBook
click_css '[data-testid=cover-make-paperback]'
wait_js "paperback dialog" "document.querySelector('[data-testid=cover-make-dialog]')"
# 200 pages: the half-inch spine, which may carry text.
click_css '[data-testid=cover-make-pages]'
xdotool key --delay 40 ctrl+a
xdotool type --delay 40 "200"
wait_js "200 pages typed" "document.querySelector('[data-testid=cover-make-pages]').value === '200'"
click_css '[data-testid=cover-make-go]'
wait_js "paperback designer" "document.querySelector('[data-testid=screen-covers]').dataset.kind === 'paperback' && $D.wrap !== null && $D.objects().length >= 2" 600
pages=$(js "$D.doc.pages")
check_eq "the spine of 200 cream pages" '"0.500"' "$(js "$D.wrap.spine.toFixed(3)")"
# TEXTS_JS: each text of the design as panel|text|its box in inches (x y w h).
TEXTS_JS="(function () { var g = $D.wrap; return $D.objects().filter(function (o) { return typeof o.text === 'string'; }).map(function (o) {
  var c = o.getCenterPoint().x / 100, b = o.getBoundingRect(), panel = c < g.spineRect.x ? 'back' : c <= g.front.x ? 'spine' : 'front';
  return panel + '|' + o.text + '|' + [b.left, b.top, b.width, b.height].map(function (v) { return (v / 100).toFixed(4); }).join(' '); }).join(';'); })()"
check_contains "the spine carries the title, as a new paperback's does" "spine|Harbour Lights|" "$(js "$TEXTS_JS")"
check_contains "the checklist names the placeholder back-cover text" "Placeholder text “A gripping description o” is still in the design" "$(js "document.querySelector('[data-testid=cover-checks]').textContent")"
before_x=$(js "$D.objects().filter(function (o) { return o.text === 'HARBOUR LIGHTS'; })[0].getCenterPoint().x")
before_spine=$(js "$D.wrap.spine")

# The page count typed by hand: 301 is stored as the even 302.
click_css '[data-testid=cover-pages]'
xdotool key --delay 40 ctrl+a
xdotool type --delay 40 "301"
xdotool key Tab
wait_js "page count applied" "$D.doc.pages === 302"
after_x=$(js "$D.objects().filter(function (o) { return o.text === 'HARBOUR LIGHTS'; })[0].getCenterPoint().x")
after_spine=$(js "$D.wrap.spine")
moved=$(awk -v a="$after_x" -v b="$before_x" -v s="$after_spine" -v t="$before_spine" 'BEGIN { d = (a - b) - (s - t) * 100; if (d < 0) d = -d; print (d < 0.01) ? "yes" : "no: " (a - b) " for " (s - t) * 100 }')
check_eq "front title moved by the spine change (from $pages pages)" "yes" "$moved"
check_eq "cover width for 302 cream pages" '"13.005"' "$(js "$D.wrap.width.toFixed(3)")"

click_css '[data-testid=cover-export]'
if js_true "document.querySelector('[data-testid=cover-problems]')"; then click_css '[data-testid=cover-export-anyway]'; fi
answer_save "Export paperback cover" "$HOME/out"
pdf="$HOME/out/Harbour Lights - cover.pdf"
poll 900 test -s "$pdf" || fail "no paperback PDF at $pdf ($(ls "$HOME/out"))"
check_eq "page is the cover's size in points" "936.36 666" "$(pdfinfo "$pdf" | awk '/^Page size:/ { print $3, $5 }')"
# The trim lies a bleed (9 points) inside the page on every side; the bleed is the page.
check_eq "the cover's trim and bleed boxes" "9.00 9.00 927.36 657.00|0.00 0.00 936.36 666.00" "$(pdfinfo -box "$pdf" | awk '/^TrimBox:/ { t = $2 " " $3 " " $4 " " $5 } /^BleedBox:/ { b = $2 " " $3 " " $4 " " $5 } END { print t "|" b }')"
check_eq "every font embedded" "" "$(pdffonts "$pdf" | tail -n +3 | awk '$(NF-4) != "yes"')"
[ "$(pdffonts "$pdf" | tail -n +3 | wc -l)" -ge 1 ] || fail "the PDF carries no text face"
check_contains "the cover's words searchable in the PDF" "HARBOUR LIGHTS" "$(pdftotext -enc UTF-8 "$pdf" - | tr '\n' ' ')"
# Rendered, the print PDF shows the plain background on the fold lines, the trim line and the barcode box.
no_guides_in "$pdf"
wait_js "paperback saved" "document.querySelector('[data-testid=cover-status]').dataset.state === 'saved'" 300

# ---- a new trim (6 x 9 in to 5 x 8 in): every text stays inside its panel and prints there
js "(function () { var s = document.querySelector('[data-testid=cover-trim]'); Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '5x8'); s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
wait_js "the 5 x 8 in trim applied" "$D.doc.trimId === '5x8' && Math.abs($D.wrap.height - 8.25) < 1e-9"
outside=$(js "(function () { var g = $D.wrap; return $D.objects().filter(function (o) { return typeof o.text === 'string'; }).filter(function (o) {
  var c = o.getCenterPoint().x / 100, b = o.getBoundingRect(), s = c < g.spineRect.x ? g.safe.back : c <= g.front.x ? g.safe.spine : g.safe.front;
  return b.left / 100 < s.x - 0.005 || b.top / 100 < s.y - 0.005 || (b.left + b.width) / 100 > s.x + s.w + 0.005 || (b.top + b.height) / 100 > s.y + s.h + 0.005; }).map(function (o) { return o.text; }).join(', '); })()")
check_eq "no text outside its panel's safe area after the trim change" '""' "$outside"
texts=$(js "$TEXTS_JS" | tr -d '"')
bg=$(js "$D.doc.bg" | tr -d '"#')
mkdir -p "$HOME/out2"
click_css '[data-testid=cover-export]'
if js_true "document.querySelector('[data-testid=cover-problems]')"; then click_css '[data-testid=cover-export-anyway]'; fi
answer_save "Export paperback cover" "$HOME/out2"
pdf2="$HOME/out2/Harbour Lights - cover.pdf"
poll 900 test -s "$pdf2" || fail "no paperback PDF at $pdf2 ($(ls "$HOME/out2"))"
check_eq "the 5 x 8 in cover's size in points" "$(js "Math.round($D.wrap.width * 72) + ' ' + Math.round($D.wrap.height * 72)" | tr -d '"')" "$(pdfinfo "$pdf2" | awk '/^Page size:/ { printf "%d %d", $3 + 0.5, $5 + 0.5 }')"
pdftoppm -r 150 -png -singlefile "$pdf2" "$WORK/retrimmed" || fail "pdftoppm could not render $pdf2"
# The exported pixels where each text stands: its words show against the background.
for want in "front|HARBOUR LIGHTS" "front|Revaro Name" "spine|Harbour Lights"; do
  row=$(printf '%s\n' "$texts" | tr ';' '\n' | grep -F "$want|" | head -n 1)
  [ -n "$row" ] || fail "no text $want after the trim change ($texts)"
  set -- ${row##*|}
  points=$(awk -v x="$1" -v y="$2" -v w="$3" -v h="$4" 'BEGIN { for (i = 0; i <= 40; i++) for (j = 0; j <= 8; j++) printf "%s%.4f %.4f", (i + j ? ";" : ""), x + w * i / 40, y + h * j / 8 }')
  ink=$(off_colour "$WORK/retrimmed.png" 150 "$bg" "$points")
  log "     [$CASE] $want after the trim change: the print differs from the background by up to $ink where it stands"
  [ "$ink" -ge 120 ] || fail "the print PDF shows nothing where $want stands after the trim change (at most $ink from #$bg)"
done

# ---- back to the book, then the design again
click_css '[data-testid=cover-close]'
wait_js "workspace again" "document.querySelector('[data-testid=screen-workspace]')"
[ -s "$LIB/$folder/cover/paperback.tcc" ] || fail "no paperback.tcc"
grep -q '"pages":302' "$LIB/$folder/cover/paperback.tcc" || fail "the stored paperback lost its page count"
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-paperback]'
wait_js "paperback reopened" "document.querySelector('[data-testid=screen-covers]') && document.querySelector('[data-testid=screen-covers]').dataset.kind === 'paperback' && $D && $D.wrap && $D.objects().some(function (o) { return o.text === 'HARBOUR LIGHTS'; })" 600
check_eq "reopened page count" "302" "$(js "$D.doc.pages")"
click_css '[data-testid=cover-close]'
wait_js "workspace again" "document.querySelector('[data-testid=screen-workspace]')"

# ---- the shelf shows the new picture
click_css '[data-testid=go-home]'
wait_js "shelf tile shows the cover picture" "(function () { var i = document.querySelector('[data-testid=book-tile] img'); return !!i && /^data:image\/jpeg/.test(i.getAttribute('src') || ''); })()" 300
stop_program
