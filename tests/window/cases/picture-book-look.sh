# The picture-book sample as its author sees it in the real window: the header
# counts the words on its pages, a colour field shows its colour on the screen
# (read back from a screenshot), and the export dialog lays its six kinds out as
# choices, each hint under its name, with the read-aloud kinds saying on
# themselves, before any file name is asked, that no reading voice is installed.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
reload_home
folder="Vernaco Picture Book Sample.tamsuproj"
open_picture_book_sample

words=$(python3 - "$LIB/$folder/picturebook.json" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
n = sum(len(b.get("text", "").split()) for p in d["pages"] if not p.get("isMatter") for b in p.get("textBoxes", []))
print(f"{n:,}")
EOF
)
[ "$words" != 0 ] || fail "the sample has no words on its pages"
poll 100 js_true "$(tid workspace-book-words).textContent === '$words words in the book'" ||
  fail "the header says [$(js "$(tid workspace-book-words).textContent")], the pages hold $words words"

# The open page's colour, set through its field, is what the field shows.
sel="$(tid pb-page-colour)"
js "(function () { var c = $sel; Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, '#e23c1e'); c.dispatchEvent(new Event('input', { bubbles: true })); c.blur(); return true; })()" >/dev/null
wait_js "the page took the colour" "$sel.value === '#e23c1e' && window.__vernacoPictureBook.page(Number($(tid pb-editor).dataset.index)).bgColor === '#e23c1e'"
# Two frames drawn after the change, so the screen holds it.
run_js "requestAnimationFrame(function () { requestAnimationFrame(function () { done(1); }); });" >/dev/null
wid=$(window_id)
[ -n "$wid" ] || fail "no visible X window named Vernaco"
shot="$WORK/colour.png"
import -display "$DISPLAY" -window "$wid" "$shot" 2>/dev/null || fail "no screenshot of the window"
set -- $(js "(function () { var r = $sel.getBoundingClientRect(), k = window.devicePixelRatio || 1; return [Math.round((r.left + r.width / 2) * k), Math.round((r.top + r.height / 2) * k)].join(' '); })()" | tr -d '"')
rgb=$(convert "$shot" -crop "1x1+$1+$2" +repage -depth 8 txt:- | sed -n 's/.*srgba\{0,1\}(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p')
log "     [$CASE] the colour field's middle on the screen: $rgb"
echo "$rgb" | awk '{ exit !($1 > 180 && $2 < 110 && $3 < 90) }' || fail "the colour field shows rgb($rgb), not its colour #e23c1e"

click_css '[data-testid=pb-export]'
# The button opens the dialog once the pending save is done: a dialog that never comes says how that save stands.
poll 300 js_true "$(tid pbx-dialog) && $(tid pbx-dialog).dataset.ready === 'true'" ||
  fail "export dialog ready: dialog $(js "$(tid pbx-dialog) ? $(tid pbx-dialog).dataset.ready : 'absent'"), save $(js "$(tid pb-save-state).dataset.state + ' ' + ($(tid pb-save-state).title || '')")"
log "ok   [$CASE] export dialog ready"
# Six boxes that do not overlap, each with its hint on a line of its own under its name.
layout=$(js "(function () {
  var kinds = Array.from(document.querySelectorAll('.pbx-kind')), out = [];
  var boxes = kinds.map(function (k) { return k.getBoundingClientRect(); });
  kinds.forEach(function (k, i) {
    var name = k.querySelector('strong').getBoundingClientRect(), hint = k.querySelector('.muted').getBoundingClientRect();
    if (hint.top < name.bottom - 1) out.push(i + ': hint beside its name');
    boxes.forEach(function (b, j) {
      if (j > i && b.left < boxes[i].right - 1 && boxes[i].left < b.right - 1 && b.top < boxes[i].bottom - 1 && boxes[i].top < b.bottom - 1) out.push(i + ' overlaps ' + j);
    });
  });
  return kinds.length + (out.length ? ' ' + out.join(', ') : ' ok');
})()")
check_eq "the kinds as choices" '"6 ok"' "$layout"
missing='The reading voices are missing from this installation of Vernaco.'
for k in ebook video; do
  check_eq "$k says the voices are missing" "\"$missing\"" "$(js "$(tid pbx-kind-note-$k) && $(tid pbx-kind-note-$k).textContent")"
done
check_eq "a kind without narration says nothing of voices" "true" "$(js "!$(tid pbx-kind-note-print)")"
click_css '[data-testid=pbx-kind-ebook]'
wait_js "ebook chosen" "$(tid pbx-kind-ebook).checked"
check_eq "nothing to export without a voice" "true" "$(js "$(tid pbx-export).disabled")"
click_css '[data-testid=pbx-kind-print]'
wait_js "print can be exported" "!$(tid pbx-export).disabled"
stop_program
