# The cover designer in the real window: an eBook cover designed from the book and
# exported, made the book's cover, a paperback made from it whose page count
# changes, its print PDF (rendered: no guide printed), and both designs found
# again when the book reopens.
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
click_css '[data-testid=cover-make-go]'
wait_js "paperback designer" "document.querySelector('[data-testid=screen-covers]').dataset.kind === 'paperback' && $D.wrap !== null && $D.objects().length >= 2" 600
pages=$(js "$D.doc.pages")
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
check_eq "every font embedded" "" "$(pdffonts "$pdf" | tail -n +3 | awk '$(NF-4) != "yes"')"
[ "$(pdffonts "$pdf" | tail -n +3 | wc -l)" -ge 1 ] || fail "the PDF carries no text face"
# Rendered, the print PDF shows the plain background on the fold lines, the trim line and the barcode box.
no_guides_in "$pdf"
wait_js "paperback saved" "document.querySelector('[data-testid=cover-status]').dataset.state === 'saved'" 300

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
