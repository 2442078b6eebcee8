# Non-fiction: a picture made free on the block bar is dragged with the mouse
# onto a later paragraph. On release it is stored there, its left edge moved to
# the right; one undo puts it back where it was. Then a box at 40 % set free
# and a table at half the width stand on the page as the PDF sets them (their
# widths, the box at the left with the next paragraph beside it), and the free
# box is dragged by its handle, its new place stored.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Dragged Picture", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Things", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Above the picture.", "A first paragraph under it.", "A second paragraph under it.", "Where it lands."]}]}]}')
file=$(scene_file "$folder" sec-1)
reload_home
open_book "$folder"
wait_text "Above the picture."
wait_editor saved

focus_window
click_block "Above the picture."
click_css '[data-testid=toolbar-tab-insert]'
wait_js "picture offered" "!$(tid tool-picture).disabled"
click_css '[data-testid=tool-picture]'
wait_js "picture panel" "$(tid page-panel-picture)"
js '(function () {
  var b = atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
  var bytes = new Uint8Array(b.length); for (var i = 0; i < b.length; i++) bytes[i] = b.charCodeAt(i);
  var dt = new DataTransfer(); dt.items.add(new File([bytes], "dot.png", {type: "image/png"}));
  var input = document.querySelector("[data-testid=page-picture-file]");
  input.files = dt.files; input.dispatchEvent(new Event("change", {bubbles: true})); return 1; })()' >/dev/null
wait_js "the picture on the page" '(function () { var i = document.querySelector("[data-testid=editor] figure.vn-picture img"); return !!i && i.complete; })()'
wait_saved_change

# Select the picture and make it free.
click_css '[data-testid=editor] figure.vn-picture'
wait_js "the picture's bar" "$(tid block-bar) && $(tid block-bar).dataset.block === 'manuscriptImage'"
click_css '[data-testid=block-free]'
wait_js "the picture free on the page" 'document.querySelector("[data-testid=editor] figure.vn-picture[data-free]")'
wait_saved_change
check_eq "the picture stored free" 1 "$(count_in "$file" '"free": true')"

# A real drag: from the picture's middle to the middle of the last paragraph, 80 px to the right.
dy=$(js '(function () {
  var f = document.querySelector("[data-testid=editor] figure.vn-picture").getBoundingClientRect();
  var ps = document.querySelectorAll("[data-testid=editor] .ProseMirror > p"), t = ps[ps.length - 1].getBoundingClientRect();
  return Math.round(t.top + t.height / 2 - (f.top + f.height / 2)); })()')
found=$(wd POST "$S/element" '{"using":"css selector","value":"[data-testid=editor] figure.vn-picture"}')
key=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\1/p')
el=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
[ -n "$el" ] || fail "no picture element: $found"
r=$(wd POST "$S/actions" "{\"actions\":[{\"type\":\"pointer\",\"id\":\"mouse\",\"parameters\":{\"pointerType\":\"mouse\"},\"actions\":[{\"type\":\"pointerMove\",\"origin\":{\"$key\":\"$el\"},\"x\":0,\"y\":0},{\"type\":\"pointerDown\",\"button\":0},{\"type\":\"pointerMove\",\"origin\":\"pointer\",\"x\":40,\"y\":$((dy / 2)),\"duration\":100},{\"type\":\"pointerMove\",\"origin\":\"pointer\",\"x\":40,\"y\":$((dy - dy / 2)),\"duration\":100},{\"type\":\"pointerUp\",\"button\":0}]}]}")
case "$r" in *'"error"'*) fail "drag the picture: $r" ;; esac
wd DELETE "$S/actions" >/dev/null
wait_saved_change
order() { grep -n -e '"type": "manuscriptImage"' -e 'A second paragraph under it.' -e 'Where it lands.' "$file" | sed 's/^[0-9]*:.*"type": "manuscriptImage".*/picture/; s/^[0-9]*:.*A second.*/second/; s/^[0-9]*:.*Where it lands.*/last/' | tr '\n' ' '; }
check_eq "the picture stored before the paragraph it was dropped on" "second picture last " "$(order)"
fx=$(sed -n 's/.*"fx": *\([0-9.]*\).*/\1/p' "$file" | head -n1)
awk -v fx="$fx" 'BEGIN { exit !(fx > 0.05) }' || fail "the picture's left edge was not stored: fx=$fx in $(cat "$file")"

# One undo puts it back.
focus_window
xdotool key ctrl+z
wait_saved_change
check_eq "undo puts the picture back under the first line" "picture second last " "$(order)"
check_contains "every paragraph kept" "Above the picture." "$(cat "$file")"

# A box at 40 % set free at 0.1 and a table at half the width, with text after each.
long="Words that flow beside the box and go on long enough to pass its foot"
long="$long $long $long $long $long $long"
folder2=$(make_book '{"title": "Placed Blocks", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Blocks", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Placeholder."]}]}]}')
file2=$(scene_file "$folder2" sec-1)
book_js=$(sed "s/FOLDER/$folder2/g; s/LONG/$long/g" <<'EOF2' | tr '\n' ' '
var cell = function (t, head) { return {type: head ? 'tableHeader' : 'tableCell', content: [{type: 'paragraph', content: [{type: 'text', text: t}]}]}; };
edIpc('write_scene', {folderName: 'FOLDER', scene: {schemaVersion: 1, id: 'sec-1', wordCount: 80, updatedAt: new Date().toISOString(),
  doc: {type: 'doc', content: [
    {type: 'paragraph', content: [{type: 'text', text: 'Above the box.'}]},
    {type: 'callout', attrs: {type: 'note', share: 0.4, free: true, fx: 0.1, fy: 0}, content: [{type: 'paragraph', content: [{type: 'text', text: 'Boxed words in a note.'}]}]},
    {type: 'paragraph', content: [{type: 'text', text: 'LONG'}]},
    {type: 'table', attrs: {tableStyle: 'shaded', share: 0.5}, content: [{type: 'tableRow', content: [cell('Port', true), cell('Tons', true)]}, {type: 'tableRow', content: [cell('Brest'), cell('10')]}]},
    {type: 'paragraph', content: [{type: 'text', text: 'Under the table.'}]}]}}})
.then(function () { return 'ok'; }).then(done, function (e) { done('error ' + e); });
EOF2
)
check_eq "the second book written" '"ok"' "$(value_of "$(run_js "$ED_JS $book_js")")"
# The shelf then holds only the second book.
check_eq "the first book put away" '"ok"' "$(value_of "$(run_js "$ED_JS edIpc('delete_project', {folderName: '$folder'}).then(function () { return 'ok'; }).then(done, function (e) { done('error ' + e); });")")"
reload_home
open_book "$folder2"
wait_text "Under the table."
wait_editor saved
# The page: shares of the text width, the box's left edge, and the text beside the box.
page_geometry='(function () {
  var pm = document.querySelector("[data-testid=editor] .ProseMirror"), r = pm.getBoundingClientRect(), cs = getComputedStyle(pm);
  var left = r.left + parseFloat(cs.paddingLeft), w = r.width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  var box = pm.querySelector(".vn-callout").getBoundingClientRect(), table = pm.querySelector(".tableWrapper").getBoundingClientRect();
  var p = pm.querySelector(".vn-callout").nextElementSibling, range = document.createRange();
  range.setStart(p.firstChild, 0); range.setEnd(p.firstChild, 5);
  var word = range.getBoundingClientRect();
  return [(box.width / w).toFixed(2), ((box.left - left) / w).toFixed(2), (table.width / w).toFixed(2), word.left >= box.right && word.top < box.bottom ? "beside" : "below"].join(" "); })()'
wait_js "the box and the table placed on the page" "$page_geometry.split(' ')[0] === '0.40'"
check_eq "the page: box 0.4 wide at 0.1 with the text beside it, table half wide" '"0.40 0.10 0.50 beside"' "$(js "$page_geometry")"

# The PDF of the same book: the box's bar and ground, and the table's shaded header, by their pixels.
mkdir -p "$HOME/out"
export_as pdf PDF
save_into "$HOME/out"
wait_js "export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
check_eq "status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
click_css '[data-testid=export-close]'
until_js "export window closed" "!$(tid export-window)"
pdf="$HOME/out/Placed Blocks.pdf"
# pdf_geometry PDF: the box's width and left edge and the table's width, as shares of the text
# width, and the box's foot, from the pixels of the PDF's first page.
pdf_geometry() {
pdftoppm -r 72 -f 1 -l 1 -singlefile "$1" "$1.page"
python3 - "$1.page.ppm" <<'EOF2'
import sys
data = open(sys.argv[1], "rb").read()
fields, at = [], 0
while len(fields) < 4:
    end = at
    while data[end] not in b" \n": end += 1
    if end > at: fields.append(data[at:end])
    at = end + 1
w, h = int(fields[1]), int(fields[2])
px = data[at:]
def extent(colours):
    xs, ys = [], []
    for y in range(h):
        for x in range(w):
            c = px[(y * w + x) * 3:(y * w + x) * 3 + 3]
            if any(all(abs(c[i] - k[i]) <= 4 for i in range(3)) for k in colours):
                xs.append(x); ys.append(y)
    return (min(xs), max(xs) + 1, min(ys), max(ys) + 1) if xs else (0, 0, 0, 0)
# The text is 468 points wide from 72 on a US Letter page (one pixel a point).
box = extent([(0x5b, 0x8d, 0xef), (0xee, 0xf3, 0xfd)])
table = extent([(0xdb, 0xe5, 0xf1)])
print("%.2f %.2f %.2f" % ((box[1] - box[0]) / 468, (box[0] - 72) / 468, (table[1] - table[0]) / 468), box[3])
EOF2
}
read -r pdf_box pdf_left pdf_table box_foot <<EOF2
$(pdf_geometry "$pdf")
EOF2
check_eq "the PDF: box 0.4 wide at 0.1 as on the page, table half wide" "0.40 0.10 0.50" "$pdf_box $pdf_left $pdf_table"
# The paragraph after the box starts beside it, right of the box (which ends at 0.5), above its foot.
beside=$(pdftotext -bbox -f 1 -l 1 "$pdf" - | sed -n 's/.*xMin="\([0-9.]*\)" yMin="\([0-9.]*\)".*>Words<.*/\1 \2/p' | head -n1)
awk -v b="$beside" -v foot="$box_foot" 'BEGIN { split(b, a, " "); exit !(a[1] > 72 + 0.5 * 468 && a[2] < foot) }' || fail "the paragraph after the box is not beside it in the PDF: $beside (box foot $box_foot)"

# The free box moves by its handle: 60 px to the right, its new left edge stored.
focus_window
# In view first: a toolbar of more rows leaves the box under it.
js 'document.querySelector("[data-testid=editor] .vn-callout").scrollIntoView({block: "center"}), 1' >/dev/null
wait_js "the box's handle in view" '(function () { var h = document.querySelector("[data-testid=editor] .vn-callout [data-testid=box-move]"), r = h.getBoundingClientRect(); return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === h; })()'
found=$(wd POST "$S/element" '{"using":"css selector","value":"[data-testid=editor] .vn-callout [data-testid=box-move]"}')
key=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\1/p')
el=$(printf '%s' "$found" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
[ -n "$el" ] || fail "no handle on the free box: $found"
r=$(wd POST "$S/actions" "{\"actions\":[{\"type\":\"pointer\",\"id\":\"mouse\",\"parameters\":{\"pointerType\":\"mouse\"},\"actions\":[{\"type\":\"pointerMove\",\"origin\":{\"$key\":\"$el\"},\"x\":0,\"y\":0},{\"type\":\"pointerDown\",\"button\":0},{\"type\":\"pointerMove\",\"origin\":\"pointer\",\"x\":30,\"y\":0,\"duration\":100},{\"type\":\"pointerMove\",\"origin\":\"pointer\",\"x\":30,\"y\":0,\"duration\":100},{\"type\":\"pointerUp\",\"button\":0}]}]}")
case "$r" in *'"error"'*) fail "drag the box: $r" ;; esac
wd DELETE "$S/actions" >/dev/null
wait_saved_change
fx=$(python3 -c 'import json, sys; print([b for b in json.load(open(sys.argv[1]))["doc"]["content"] if b["type"] == "callout"][0]["attrs"].get("fx", 0))' "$file2")
awk -v fx="$fx" 'BEGIN { exit !(fx > 0.15) }' || fail "the box's new left edge was not stored: fx=$fx in $(cat "$file2")"
check_contains "the box's words kept" "Boxed words in a note." "$(cat "$file2")"

# Where it was dragged to on the page, the PDF sets it: the same left edge by its pixels.
read -r page_box page_left _ <<EOF2
$(js "$page_geometry" | tr -d '"')
EOF2
mkdir -p "$HOME/out2"
export_as pdf PDF
save_into "$HOME/out2"
wait_js "second export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
check_eq "second status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
read -r pdf_box pdf_left _ _ <<EOF2
$(pdf_geometry "$HOME/out2/Placed Blocks.pdf")
EOF2
log "dragged box: page $page_box wide at $page_left, PDF $pdf_box wide at $pdf_left (fx $fx)"
awk -v a="$page_left" -v b="$pdf_left" -v w="$pdf_box" 'BEGIN { d = a - b; exit !(d <= 0.02 && d >= -0.02 && a > 0.15 && w == 0.40) }' ||
  fail "the dragged box is not where the page shows it in the PDF: page $page_box at $page_left, PDF $pdf_box at $pdf_left"
stop_program
