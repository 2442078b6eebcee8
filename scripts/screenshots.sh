#!/bin/sh
# Screenshots of the main screens, for looking over the interface by eye.
#
#   scripts/screenshots.sh [folder] [build-dir]
#
# Starts the program under Xvfb (openbox, a private D-Bus session) in a
# temporary HOME holding a few books made with vernaco-invoke, walks the
# screens through WebKitWebDriver and saves one PNG per screen into <folder>
# (default "screenshots/"). The build folder defaults to the newest build*/
# folder holding the program.
set -eu

SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-screenshots}
BUILD=${2:-}
if [ -z "$BUILD" ]; then
  BUILD=$(ls -td "$SRC"/build*/ 2>/dev/null | while read -r d; do [ -x "$d/tamsu-revaro" ] && { echo "$d"; break; }; done)
fi
[ -n "$BUILD" ] && [ -x "$BUILD/tamsu-revaro" ] || { echo "no program found; give the build folder as the second argument" >&2; exit 2; }
BUILD=$(cd "$BUILD" && pwd)
PROG="$BUILD/tamsu-revaro"
INVOKE="$BUILD/vernaco-invoke"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

if [ -z "${VERNACO_SHOTS_IN_DBUS:-}" ]; then
  VERNACO_SHOTS_IN_DBUS=1 exec dbus-run-session -- "$0" "$OUT" "$BUILD"
fi

. "$SRC/tests/window/display.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-shots.XXXXXX")
PIDS=""
SESSION=""
cleanup() {
  stop_display_and_driver
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
die() { echo "screenshots: $*" >&2; exit 1; }
warn() { echo "screenshots: $*" >&2; }

scratch_home
mkdir -p "$HOME/.config/com.pelvo.tamsu-revaro"
# A roomy window.
printf '%s' '{"x":20.0,"y":20.0,"width":1200.0,"height":800.0,"maximized":false}' \
  >"$HOME/.config/com.pelvo.tamsu-revaro/window-state.json"

# ---- a few books -------------------------------------------------------------
{
  echo '{"cmd":"create_project","args":{"title":"The Salt Road","subtitle":"A novel","revaro":"","synopsis":"Two sisters cross the desert.","bookType":"fiction"}}'
  echo '{"cmd":"create_project","args":{"title":"Winter Garden","subtitle":"","revaro":"","synopsis":"","bookType":"fiction"}}'
  echo '{"cmd":"create_project","args":{"title":"Field Notes on Moss","subtitle":"A handbook","revaro":"","synopsis":"","bookType":"nonfiction"}}'
  echo '{"cmd":"create_project","args":{"title":"Pip and the Moon","subtitle":"","revaro":"","synopsis":"","bookType":"childrens"}}'
} | "$INVOKE" >"$WORK/invoke.out" 2>&1 || true
grep -v '^{"ok"' "$WORK/invoke.out" | head -n3 | while read -r l; do warn "create_project: $l"; done
# Some words in the first book, so the editor shows a page of text.
first=$(head -n1 "$WORK/invoke.out")
folder=$(printf '%s' "$first" | sed -n 's/.*\]*,"\([^"]*\.tamsuproj\)"\]}$/\1/p')
scene=$(printf '%s' "$first" | sed -n 's/.*"scenes":\[{"id":"\([^"]*\)".*/\1/p')
if [ -n "$folder" ] && [ -n "$scene" ]; then
  para='{"type":"paragraph","content":[{"type":"text","text":"The road ran white under the moon, and Mara walked it without looking back. “We go at first light,” her sister had said, and now the light was coming."}]}'
  printf '{"cmd":"write_scene","args":{"folderName":"%s","scene":{"schemaVersion":1,"id":"%s","wordCount":29,"updatedAt":"2026-01-01T00:00:00Z","doc":{"type":"doc","content":[%s,%s]}}}}\n' \
    "$folder" "$scene" "$para" "$para" | "$INVOKE" >/dev/null 2>&1 || warn "write_scene failed"
else
  warn "no scene to fill in the first book"
fi

# ---- X server, window manager, driver ----------------------------------------
start_display_and_driver || die "$START_ERROR"

wd() {
  if [ $# -ge 3 ]; then curl -s -m 20 -X "$1" -H 'Content-Type: application/json' --data-binary "$3" "$WD$2"
  else curl -s -m 60 -X "$1" "$WD$2"; fi
}
js() { # expression; prints its value as JSON
  body=$(printf '{"script":"try{return (%s);}catch(e){return \\"error \\"+e;}","args":[]}' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')")
  wd POST "/session/$SESSION/execute/sync" "$body" | sed 's/^{"value":\(.*\)}$/\1/'
}
wait_for() { # expression [tenths]; true when it became true
  for _ in $(seq 1 "${2:-100}"); do
    [ "$(js "!!($1)")" = true ] && return 0
    sleep 0.1
  done
  return 1
}
has() { [ "$(js "!!document.querySelector('$1')")" = true ]; }
click() { # css selector (no double quotes)
  el=$(wd POST "/session/$SESSION/element" "{\"using\":\"css selector\",\"value\":\"$1\"}" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
  [ -n "$el" ] || { warn "no element $1"; return 1; }
  r=$(wd POST "/session/$SESSION/element/$el/click" '{}')
  case "$r" in *'"error"'*) warn "click on $1: $r"; return 1 ;; esac
}
focus() {
  wid=$(xdotool search --onlyvisible --name '^Vernaco$' 2>/dev/null | head -n1)
  [ -n "$wid" ] || return 0
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$wid" >/dev/null 2>&1 || true
}
COUNT=0
shot() { # name; the real pixels of the window, once transitions have run
  COUNT=$((COUNT + 1))
  sleep 0.4
  file=$(printf '%s/%02d-%s.png' "$OUT" "$COUNT" "$1")
  wid=$(xdotool search --onlyvisible --name '^Vernaco$' 2>/dev/null | head -n1)
  if [ -n "$wid" ] && import -display "$DISPLAY" -window "$wid" "$file" 2>"$WORK/import.err"; then
    echo "saved $file"
  else
    warn "no screenshot for $1: $(head -c 300 "$WORK/import.err" 2>/dev/null)"; rm -f "$file"
  fi
}
go_home() {
  has '[data-testid=screen-home]' && return 0
  click '[data-testid=go-home], [data-testid=details-back]' || true
  wait_for "document.querySelector('[data-testid=screen-home]')" || warn "home screen did not come back"
}

caps="{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$PROG\",\"args\":[\"--automation\"]}}}}"
resp=$(wd POST /session "$caps")
SESSION=$(printf '%s' "$resp" | sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p')
[ -n "$SESSION" ] || die "no WebDriver session: $resp"

wait_for "document.getElementById('splash')" 50 && shot splash
wait_for "document.querySelector('[data-testid=screen-home]') && !document.getElementById('splash')" 300 || die "the home screen did not show"
wait_for "document.querySelector('[data-testid=welcome-card]')" 30 && shot welcome-card
has '[data-testid=welcome-no]' && click '[data-testid=welcome-no]'
wait_for "!document.querySelector('[data-testid=welcome-card]')" 30 || warn "the welcome card stays"
wait_for "document.querySelectorAll('[data-testid=book-tile]').length >= 4" 50 || warn "fewer than 4 book tiles"
shot home

focus
xdotool key ctrl+k
wait_for "document.querySelector('[data-testid=command-palette]')" 30 && shot command-palette
xdotool key Escape
wait_for "!document.querySelector('[data-testid=command-palette]')" 30 || xdotool key ctrl+k

xdotool key shift+question
wait_for "document.querySelector('[data-testid=shortcut-sheet]')" 30 && shot shortcut-sheet
xdotool key Escape
wait_for "!document.querySelector('[data-testid=shortcut-sheet]')" 30 || warn "the shortcut sheet stays"

go_home
if click '[data-testid=home-settings]' && wait_for "document.querySelector('[data-testid=screen-settings]')" 50; then
  for s in appearance writing backup cloud help; do
    click "[data-testid=settings-nav-$s]" || continue
    wait_for "document.querySelector('[data-testid=settings-section-$s]')" 30 || true
    shot "settings-$s"
  done
else
  warn "settings did not open"
fi
go_home

for b in home-todos home-notes home-covers create-book; do
  go_home
  click "[data-testid=$b]" || continue
  wait_for "!document.querySelector('[data-testid=screen-home]')" 30 || true
  shot "${b#home-}"
done
go_home
if click '[data-testid=book-tile]' && wait_for "document.querySelector('[data-testid=editor][data-state=saved]')" 100; then
  shot workspace
  focus
  xdotool key ctrl+f
  wait_for "document.querySelector('[data-testid=find-panel]')" 30 && shot find-and-replace
  xdotool key Escape
fi
go_home

# The home screen in two other themes.
for theme in light summer; do
  js "localStorage.setItem('tamsu:theme','$theme')" >/dev/null
  click '[data-testid=home-settings]' || break
  wait_for "document.querySelector('[data-testid=setting-theme]')" 50 || break
  click "[data-testid=setting-theme] button[data-value=$theme]" || true
  go_home
  # Colours fade over a moment after a theme change.
  wait_for "!document.documentElement.classList.contains('theme-fade')" 50 || true
  sleep 0.7
  shot "home-$theme"
done

echo "screenshots in $OUT"
