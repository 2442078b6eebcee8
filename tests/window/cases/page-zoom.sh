# The editor's page zoom ("tamsu:page-zoom"): a stored value outside 50..200
# or not a whole number reads as 100; Ctrl + + / Ctrl + − / Ctrl + 0 store
# it in steps of 5 within 50..200; the page is drawn at that zoom, also after
# a restart.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Zoom Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-one", "title": "Scene 1", "paras": ["Zoom check.", "A second line of text to look at."]}]}]}')

stored() { js 'localStorage.getItem("tamsu:page-zoom")'; }
# The zoom the control shows: its value (a field or a list), else its text.
zoom_shown() {
  js '(function () { var e = document.querySelector("[data-testid=editor-zoom]"); if (!e) return ""; var f = ("value" in e) ? e : e.querySelector("input, select"); return String(f && f.value ? f.value : (e.getAttribute("data-value") || e.textContent)); })()' |
    grep -o '[0-9][0-9]*' | head -n1
}
# The drawn width of the words "Zoom check.", in CSS pixels of the window:
# it follows the zoom however the page applies it.
text_width() {
  js '(function () { var p = document.querySelector("[data-testid=editor] .ProseMirror > *"); var r = document.createRange(); r.selectNodeContents(p); return r.getBoundingClientRect().width; })()'
}
# check_drawn_at ZOOM: the words are drawn ZOOM/100 times as wide as at 100 (within 3 %).
check_drawn_at() {
  w=$(text_width)
  ok=$(awk -v w="$w" -v b="$BASE" -v z="$1" 'BEGIN { r = w / b / (z / 100); print (r > 0.97 && r < 1.03) ? "yes" : "no" }')
  [ "$ok" = yes ] || fail "page drawn at zoom $1: width $w against $BASE at 100"
  log "ok   [$CASE] page drawn at zoom $1"
}
# press KEY: one real key press, then the stored zoom once it has changed.
press() {
  was=$(stored)
  xdotool key "$1"
  wait_start 50; while waiting; do [ "$(stored)" != "$was" ] && break; sleep 0.05; done
}
# press_until KEY VALUE: presses KEY until VALUE is stored (at most 40 times).
press_until() {
  wait_start 40; while waiting; do
    [ "$(stored)" = "\"$2\"" ] && return 0
    xdotool key "$1"
    sleep 0.1
  done
  check_eq "zoom reached with $1" "\"$2\"" "$(stored)"
}
open_with_stored() { # value
  js "localStorage.setItem('tamsu:page-zoom', '$1'), 1" >/dev/null
  reload_home
  open_book "$folder"
  wait_text "Zoom check."
}

# Stored values and the zoom they read as.
BASE=""
for row in "300 100" "abc 100" "49 100" "201 100" "-100 100" "150 150"; do
  set -- $row
  open_with_stored "$1"
  wait_js "zoom control shown" 'document.querySelector("[data-testid=editor-zoom]")'
  check_eq "stored [$1] reads as $2" "$2" "$(zoom_shown)"
  [ -n "$BASE" ] || BASE=$(text_width)
  check_drawn_at "$2"
done

# Keys store the zoom in steps of 5, within 50..200.
focus_window
click_block "Zoom check."
press ctrl+plus
z=$(stored | tr -d '"')
case "$z" in *[!0-9]*|'') fail "zoom stored after Ctrl + +: [$z]" ;; esac
[ "$z" -gt 150 ] && [ "$z" -le 200 ] && [ $((z % 5)) = 0 ] || fail "Ctrl + + from 150 stored $z"
log "ok   [$CASE] Ctrl + + stored $z"
check_eq "zoom control follows" "$z" "$(zoom_shown)"
check_drawn_at "$z"
press ctrl+0
check_eq "Ctrl + 0 stores 100" '"100"' "$(stored)"
check_drawn_at 100
# A key past the limit stores nothing. Keys are handled in order, so the
# step back that follows it shows it was handled: from 200 (or 50) it stores
# 190 (or 60), from a zoom past the limit something else.
press_until ctrl+plus 200
check_drawn_at 200
xdotool key ctrl+plus
press ctrl+minus
check_eq "no zoom above 200" '"190"' "$(stored)"
press_until ctrl+minus 50
check_drawn_at 50
xdotool key ctrl+minus
press ctrl+plus
check_eq "no zoom below 50" '"60"' "$(stored)"

# A whole number in range but off the steps reads as it is; the next change
# stores a step of 5 again.
open_with_stored 147
check_eq "stored [147] reads as 147" 147 "$(zoom_shown)"
focus_window
click_block "Zoom check."
press ctrl+plus
z=$(stored | tr -d '"')
case "$z" in *[!0-9]*|'') fail "zoom stored after Ctrl + + from 147: [$z]" ;; esac
[ "$z" -gt 147 ] && [ "$z" -le 200 ] && [ $((z % 5)) = 0 ] || fail "Ctrl + + from 147 stored $z"
log "ok   [$CASE] Ctrl + + from 147 stored $z"

# The last zoom is kept after a restart.
stop_program
start_session
wait_page
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
wait_js "splash gone" '!document.getElementById("splash")' 300
open_book "$folder"
wait_text "Zoom check."
check_eq "zoom still stored after restart" "\"$z\"" "$(stored)"
check_eq "zoom control after restart" "$z" "$(zoom_shown)"
check_drawn_at "$z"
