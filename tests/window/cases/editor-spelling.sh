# A misspelt word is underlined where the author can see it: the underline is
# read back from a screenshot of the real window (a style the web view drops
# would leave the mark in the page but nothing on the screen), and the word's
# menu offers the obvious correction.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Slips", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Then teh cat sat down."]}]}]}')
reload_home
open_book "$folder"
wait_text "Then teh cat sat down."
wait_editor saved
wait_js "the slip is marked" 'document.querySelector(".vn-misspelt[data-word=teh]")' 300
check_eq "only the slip is marked" '["teh"]' \
  "$(js 'Array.from(document.querySelectorAll(".vn-misspelt")).map(function (e) { return e.getAttribute("data-word"); })')"

# The rectangle from the middle of a word to a few pixels below it, in the
# screenshot's pixels.
word_box() { # css-selector-of-a-text-run word
  js "(function () { var w = document.createTreeWalker(document.querySelector('$1'), NodeFilter.SHOW_TEXT), t;
    while ((t = w.nextNode()) && t.textContent.indexOf('$2') < 0) {}
    var r = document.createRange(); var i = t.textContent.indexOf('$2'); r.setStart(t, i); r.setEnd(t, i + '$2'.length);
    var b = r.getBoundingClientRect(), k = window.devicePixelRatio || 1;
    return [Math.round(b.left * k), Math.round((b.top + b.height / 2) * k), Math.round(b.width * k), Math.round((b.height / 2 + 4) * k)].join(' '); })()" |
    tr -d '"'
}
# Pixels in the box whose red clearly outweighs green and blue (the underline's colour).
red_pixels() { # png "x y w h"
  set -- "$1" $2
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -depth 8 txt:- |
    sed -n 's/.*srgba\{0,1\}(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
    awk '$1 > 150 && $1 > $2 + 60 && $1 > $3 + 60 { n++ } END { print n + 0 }'
}

# Nothing is selected or focused, so only the page's own drawing is in the picture.
js 'document.activeElement && document.activeElement.blur(), window.getSelection().removeAllRanges(), 1' >/dev/null
sleep 0.3
shot="$WORK/spelling.png"
# The X window's own pixels (the web view fills it, so page and picture share their origin).
wid=$(window_id)
[ -n "$wid" ] || fail "no visible X window named Vernaco"
import -display "$DISPLAY" -window "$wid" "$shot" 2>/dev/null || fail "no screenshot of the window"
check_eq "the picture is the page's size" "$(js '[window.innerWidth, window.innerHeight].join("x")' | tr -d '"')" \
  "$(identify -format '%wx%h' "$shot")"
slip=$(word_box '.vn-misspelt[data-word=teh]' teh)
fine=$(word_box '[data-testid=editor-page]' cat)
log "     [$CASE] slip box $slip, fine box $fine"
n_slip=$(red_pixels "$shot" "$slip")
n_fine=$(red_pixels "$shot" "$fine")
log "     [$CASE] red pixels under the slip: $n_slip, under a right word: $n_fine"
[ "$n_slip" -ge 6 ] || fail "the misspelt word shows no underline on the screen ($n_slip red pixels)"
check_eq "a right word has no underline" 0 "$n_fine"

# The word's menu offers "the".
js "(function () { var el = document.querySelector('.vn-misspelt[data-word=teh]'), b = el.getBoundingClientRect();
  el.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: b.left + 3, clientY: b.top + b.height / 2}));
  return 1; })()" >/dev/null
wait_js "spelling suggestions shown" 'document.querySelector("[data-testid=spell-suggestion]")' 300
check_contains "the obvious word is offered first" '"the"' \
  "$(js 'Array.from(document.querySelectorAll("[data-testid=spell-suggestion]")).slice(0, 1).map(function (e) { return e.textContent; })')"
