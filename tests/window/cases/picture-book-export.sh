# The picture-book sample exported through its dialog in the real window: the
# print PDF is the trim plus the bleed (one on the outer side, two on the
# height), and the read-aloud video, narrated by a test voice and made by the
# encoder from frames drawn in the frame worker, is h264 and aac at the planned size.
# CTest timeout: 1500
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

for t in pdfinfo pdfimages ffprobe; do command -v $t >/dev/null 2>&1 || fail "$t is missing: scripts/install-deps.sh installs it"; done
use_test_voice

editor_start
reload_home
folder="Vernaco Picture Book Sample.tamsuproj"
open_picture_book_sample
format=$(python3 -c 'import json,sys; f=json.load(open(sys.argv[1]))["format"]; print(f["widthIn"], f["heightIn"])' "$LIB/$folder/picturebook.json")
set -- $format
w_in=$1 h_in=$2
mkdir -p "$HOME/out"

# export_kind KIND: opens the dialog, chooses KIND and starts the export into ~/out.
export_kind() {
  click_css '[data-testid=pb-export]'
  wait_js "export dialog ready" "$(tid pbx-dialog) && $(tid pbx-dialog).dataset.ready === 'true'" 300
  click_css "[data-testid=pbx-kind-$1]"
  wait_js "$1 chosen" "$(tid "pbx-kind-$1").checked"
}
finish_export() {
  click_css '[data-testid=pbx-export]'
  save_into "$HOME/out" "Export picture book"
  wait_js "export finished" "$(tid pbx-status) && ['done', 'failed'].indexOf($(tid pbx-status).dataset.state) >= 0" 1200
  check_eq "export status" '"done"' "$(js "$(tid pbx-status).dataset.state")"
  frames_in=$(js "$(tid pbx-status).dataset.frames || ''")
  click_css '[data-testid=pbx-close]'
  wait_js "dialog closed" "!$(tid pbx-dialog)"
}

export_kind print
# The title and back pages are edited in the dialog: a dedication typed there is saved once the
# typing pauses, and comes with the book as a page more.
pages_before=$(js "parseInt($(tid pbx-pages).textContent, 10)")
js "(function () { $(tid pbx-matter).open = true; return true; })()" >/dev/null
click_css '[data-testid=pbx-matter-on-dedication]'
wait_js "the dedication field" "$(tid pbx-matter-dedicationText)"
js "(function () { var t = $(tid pbx-matter-dedicationText); Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, 'For Mia, who found the moon.'); t.dispatchEvent(new Event('input', { bubbles: true })); return true; })()" >/dev/null
wait_js "a page more" "parseInt($(tid pbx-pages).textContent, 10) > $pages_before"
matter_saved() { ipc read_book_matter "{\"folderName\": \"$folder\"}" | grep -q 'For Mia, who found the moon'; }
poll 100 matter_saved || fail "the dedication was never saved: $(ipc read_book_matter "{\"folderName\": \"$folder\"}")"
finish_export
pdf=$(ls "$HOME/out"/*"(print).pdf" 2>/dev/null | head -n1)
[ -s "$pdf" ] || fail "no print PDF in ~/out ($(ls "$HOME/out"))"
size=$(pdfinfo "$pdf" | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p')
expect=$(python3 -c "import sys; w,h=float(sys.argv[1]),float(sys.argv[2]); print(round((w+0.125)*72), round((h+0.25)*72))" "$w_in" "$h_in")
got=$(python3 -c "import sys; print(*[round(float(v)) for v in sys.argv[1:]])" $size)
check_eq "print page is the trim plus the bleed" "$expect" "$got"
# One picture per page, a JPEG in RGB at 300 ppi, as the printer gets it (drawn in the frame
# workers, put together in the PDF writer's worker).
pages=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
list=$(pdfimages -list "$pdf" | awk 'NR > 2')
check_eq "pages with a picture" "$pages" "$(printf '%s\n' "$list" | awk '{ print $1 }' | sort -u | wc -l)"
check_eq "the pictures" "$pages image rgb jpeg 300 300" "$(printf '%s\n' "$list" | awk '{ print $3, $6, $9, $13, $14 }' | sort | uniq -c | sed 's/^ *//')"

export_kind video
sel="$(tid pbx-video-height)"
js "(function () { var s = $sel; s.value = '720'; s.dispatchEvent(new Event('change', { bubbles: true })); return true; })()" >/dev/null
wait_js "720p chosen" "$sel.value === '720'"
finish_export
video=$(ls "$HOME/out"/*.mp4 2>/dev/null | head -n1)
[ -s "$video" ] || fail "no video in ~/out ($(ls "$HOME/out"))"
probe=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$video" | tr '\n' ' ')
check_contains "video stream" "h264" "$probe"
check_contains "audio stream" "aac" "$probe"
vh=$(ffprobe -v error -select_streams v:0 -show_entries stream=height -of csv=p=0 "$video")
check_eq "planned height" "720" "$vh"
# The frames were drawn off the interface thread, in the frame worker.
check_eq "frames drawn in" '"worker"' "$frames_in"
[ -z "$(ls "$HOME/out" | grep '\.part$')" ] || fail "a part file was left"
stop_program
