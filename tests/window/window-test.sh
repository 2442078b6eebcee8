#!/bin/sh
# Real-window tests: the program under Xvfb with openbox and a private D-Bus
# session, driven through WebKitWebDriver.
#
#   window-test.sh <program> <case>
#
# Cases: see the case list at the end. Each starts its own X server, HOME
# and program, so cases may run side by side; some restart the program
# within their HOME (the web view's local storage lives under it).
# Exit status 77 marks a case skipped because the interface misbehaves.
set -eu

PROG=$1
CASE=$2

if [ -z "${VERNACO_WT_IN_DBUS:-}" ]; then
  VERNACO_WT_IN_DBUS=1 exec dbus-run-session -- "$0" "$@"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vernaco-window.XXXXXX")
FAILED=0
PIDS=""
. "$(dirname "$0")/display.sh"

log() { printf '%s\n' "$*" >&2; }

cleanup() {
  status=$?
  stop_display_and_driver
  if [ "$FAILED" != 0 ] || { [ "$status" != 0 ] && [ "$status" != 77 ]; }; then
    log "---- diagnostics ($CASE) ----"
    for f in "$WORK"/*.log; do [ -f "$f" ] && { log "== $f"; tail -n 40 "$f" >&2; }; done
    if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null 2>&1; then
      import -display "$DISPLAY" -window root "$WORK/screen.png" 2>/dev/null && log "screenshot kept in $WORK/screen.png"
      KEEP=1
    fi
  fi
  # A kept folder keeps what explains the failure, not the program and voice
  # copied beside it (several hundred megabytes).
  [ -n "${KEEP:-}" ] && rm -rf "$WORK/bin"
  [ -n "${KEEP:-}" ] || rm -rf "$WORK"
  exit $status
}
trap cleanup EXIT INT TERM

fail() {
  log "FAIL [$CASE]: $*"
  FAILED=1
  # What the page showed, when there is a page to ask.
  if [ -n "${SESSION:-}" ] && [ -n "${S:-}" ]; then
    log "page: $(curl -s -m 10 -X POST -H 'Content-Type: application/json' --data-binary '{"script":"return location.href+\" | \"+Array.from(document.querySelectorAll(\"[data-testid]\")).map(function(e){return e.getAttribute(\"data-testid\");}).slice(0,60).join(\" \")","args":[]}' "$WD$S/execute/sync" 2>/dev/null)"
  fi
  exit 1
}

check_eq() { # name expected actual
  if [ "$2" = "$3" ]; then log "ok   [$CASE] $1"; else fail "$1: expected [$2], got [$3]"; fi
}

check_contains() { # name needle haystack
  case "$3" in *"$2"*) log "ok   [$CASE] $1" ;; *) fail "$1: [$2] not in [$3]" ;; esac
}

# ---- a fresh HOME ----------------------------------------------------------
export HOME="$WORK/home"
mkdir -p "$HOME/Documents" "$HOME/.config" "$HOME/.local/share/applications" "$HOME/Downloads"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DATA_DIRS 2>/dev/null || true
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cat >"$HOME/.config/user-dirs.dirs" <<EOF
XDG_DOCUMENTS_DIR="\$HOME/Documents"
XDG_DOWNLOAD_DIR="\$HOME/Downloads"
EOF
CONFIG_DIR="$HOME/.config/com.pelvo.tamsu-revaro"

# Outside addresses handed to the desktop land in a file instead of a browser.
OPENED="$WORK/opened.txt"
cat >"$WORK/fake-open.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$OPENED"
EOF
chmod +x "$WORK/fake-open.sh"
cat >"$HOME/.local/share/applications/vernaco-test-open.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test opener
Exec=$WORK/fake-open.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;
NoDisplay=true
EOF
cat >"$HOME/.config/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=vernaco-test-open.desktop
x-scheme-handler/https=vernaco-test-open.desktop
x-scheme-handler/mailto=vernaco-test-open.desktop
x-scheme-handler/tel=vernaco-test-open.desktop
EOF
export XDG_DATA_DIRS="$HOME/.local/share:/usr/local/share:/usr/share"
# Keep GIO from asking a desktop portal.
export GTK_USE_PORTAL=0 GIO_USE_VFS=local NO_AT_BRIDGE=1

case "$CASE" in
  saved-size)
    mkdir -p "$CONFIG_DIR"
    # Saved position far off every monitor: the size applies, the position does not.
    printf '%s' '{"x":-5000.0,"y":-5000.0,"width":900.0,"height":650.0,"maximized":false}' >"$CONFIG_DIR/window-state.json"
    ;;
  saved-position)
    mkdir -p "$CONFIG_DIR"
    printf '%s' '{"x":120.0,"y":90.0,"width":700.0,"height":500.0,"maximized":false}' >"$CONFIG_DIR/window-state.json"
    ;;
  saved-maximized)
    mkdir -p "$CONFIG_DIR"
    printf '%s' '[100,100,640,480,true]' >"$CONFIG_DIR/window-state.json"
    ;;
esac

# The program reaches no cloud service but the test one: a port of 127.0.0.1
# that the cloud cases serve with vernaco-test-cloud (the program inherits
# the driver's environment, so this is set before the driver starts).
CLOUD_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export VERNACO_CLOUD_URL="http://127.0.0.1:$CLOUD_PORT"
# The update check asks the same port, never the built-in address.
export VERNACO_UPDATE_ENDPOINT="http://127.0.0.1:$CLOUD_PORT/v1/update/{{target}}-{{arch}}/{{current_version}}"

# ---- X server, window manager, driver -------------------------------------
start_display_and_driver || fail "$START_ERROR"

# JSON helpers without python: the driver's replies are small and flat. Waits
# call them many times a second, so they run in the shell itself: on a loaded
# machine each process started costs more than the wait's own work.
# json_esc TEXT: TEXT escaped for a JSON string, in $JSON_ESC.
json_esc() {
  local rest head
  rest=$1 JSON_ESC=""
  while :; do
    head=${rest%%[\\\"]*}
    [ "$head" != "$rest" ] || break
    rest=${rest#"$head"}
    JSON_ESC=$JSON_ESC$head\\${rest%"${rest#?}"}
    rest=${rest#?}
  done
  JSON_ESC=$JSON_ESC$rest
}
json_str() { json_esc "$1"; printf '%s' "$JSON_ESC"; }

wd() { # method path [body]
  if [ $# -ge 3 ]; then
    curl -s -m 60 -X "$1" -H 'Content-Type: application/json' --data-binary "$3" "$WD$2"
  else
    curl -s -m 60 -X "$1" "$WD$2"
  fi
}

caps="{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$(json_str "$PROG")\",\"args\":[\"--automation\"]}}}}"

# Starts the program through a new WebDriver session (no wait for the page).
start_session() {
  resp=$(wd POST /session "$caps")
  SESSION=$(printf '%s' "$resp" | sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p')
  [ -n "$SESSION" ] || fail "no WebDriver session: $resp"
  S="/session/$SESSION"
}

# Whether the copy of the program this driver started still runs.
program_runs() { pgrep -P "$DRIVER" -f "^$PROG" >/dev/null 2>&1; }
program_ended() { ! program_runs; }

# Runs an async script; the script calls done(value). Prints the driver's reply.
run_js() {
  json_esc "$1"
  wd POST "$S/execute/async" "{\"script\":\"var done=arguments[arguments.length-1];$JSON_ESC\",\"args\":[]}"
}

# The value of a reply, as compact JSON text: {"value":X} → X (in $VALUE for
# value_in). A reply of several lines is taken line by line.
value_in() {
  case "$1" in
    *'
'*) VALUE=$(printf '%s' "$1" | sed 's/^{"value":\(.*\)}$/\1/') ;;
    '{"value":'*'}') VALUE=${1#'{"value":'}; VALUE=${VALUE%'}'} ;;
    *) VALUE=$1 ;;
  esac
}
value_of() { value_in "$1"; printf '%s' "$VALUE"; }

# run_js_value SCRIPT: the value the script passed to done(), in $VALUE.
run_js_value() { value_in "$(run_js "$1")"; }

# Calls a command through the bridge and prints "status body".
IPC_JS='function ipc(cmd, args){return fetch("ipc://localhost/"+encodeURIComponent(cmd),{method:"POST",headers:{"Content-Type":"application/json"},body:JSON.stringify(args||{})}).then(function(r){return r.text().then(function(t){return r.status+" "+t;});},function(e){return "error "+e;});}'
ipc() { # cmd argsjson
  value_of "$(run_js "$IPC_JS ipc('$1', $2).then(done);")"
}

# ---- waits -------------------------------------------------------------------
# Every wait is for a state, bounded by wall time only. A limit is written for
# an idle machine and stretched WAIT_STRETCH times here (never under a minute):
# a loaded machine runs many times slower, and the limit only ends a hung case.
WAIT_STRETCH=${VERNACO_WAIT_STRETCH:-4}

# wait_limit TENTHS: the limit in seconds for a wait of TENTHS on an idle machine.
wait_limit() {
  local s
  s=$(($1 * WAIT_STRETCH / 10))
  [ "$s" -ge 60 ] || s=60
  printf '%s' "$s"
}

# poll TENTHS COMMAND...: runs the command every 0.1 s until it succeeds (0) or
# the limit passes (1).
poll() {
  local end
  tick
  end=$((NOW + $(wait_limit "$1")))
  shift
  while :; do
    "$@" && return 0
    tick
    [ "$NOW" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# The clock of the waits, in whole seconds, in $NOW: read by the shell itself,
# as a wait asks it at every turn.
tick() { read -r NOW _tick_rest </proc/uptime; NOW=${NOW%.*}; }

# wait_start TENTHS; while waiting; do …; done: a loop that polls until it
# breaks or the limit passes (one such loop at a time; helpers use poll).
wait_start() { tick; WAIT_END=$((NOW + $(wait_limit "$1"))); }
waiting() { tick; [ "$NOW" -lt "$WAIT_END" ]; }

# wait_for WHAT TENTHS COMMAND...: poll, failing the case with WHAT.
wait_for() {
  local what=$1
  shift
  poll "$@" || fail "$what: never happened"
}

page_loaded() {
  r=$(value_of "$(run_js 'done(document.readyState + " " + location.href);')")
  case "$r" in *complete*tamsu://localhost/*) return 0 ;; esac
  return 1
}
# Every page loaded keeps the notices it shows (watch_notices), so a wait for
# one that came and went between two polls still sees it.
wait_page() {
  poll 100 page_loaded || fail "the page did not load: $r"
  watch_notices
}

start_program() { start_session; wait_page; }

# Ends the program as the interface does (it destroys its window), so the
# web view's storage is written out, then ends the session.
stop_program() {
  ipc 'plugin:window|destroy' '{"label":"main"}' >/dev/null 2>&1 || true
  poll 100 program_ended || fail "the program still runs after its window was destroyed"
  curl -s -m 10 -X DELETE "$WD/session/$SESSION" >/dev/null 2>&1 || true
  SESSION=""
}

# Whether a JavaScript expression is true now.
js_true() { run_js_value "try{done(!!($1));}catch(e){done(false);}"; [ "$VALUE" = true ]; }

# Polls a JavaScript expression until it is true (meant for 20 s unless told).
wait_js() { # name expr [tenths]
  poll "${3:-200}" js_true "$2" || fail "$1: [$2] never became true"
  log "ok   [$CASE] $1"
}

# press_js WHAT EXPR: a click through the page on the element EXPR finds (one
# out of the pointer's reach, or under a passing notice), once it is there and
# enabled. The check and the click run in one turn of the page, so nothing
# disables the element between them; a click on a disabled or missing element
# would do nothing and leave the case waiting for its effect.
press_js() {
  poll 300 js_true "(function () { var e = $2; if (!e || e.disabled || e.closest('[inert]')) return false; e.scrollIntoView({block: 'center'}); e.click(); return true; })()" || fail "$1: [$2] never there and enabled"
  log "ok   [$CASE] $1"
}

# reload_page: reloads the page and waits for the new one. The old page answers
# until the new one replaces it, so a mark set in the old one tells them apart.
reload_page() {
  js 'window.__beforeReload = true, setTimeout(function () { location.reload(); }, 0), 1' >/dev/null
  poll 100 js_true '!window.__beforeReload && document.readyState === "complete" && location.href.indexOf("tamsu://localhost/") === 0' || fail "the page did not load again"
  watch_notices
}

# Notices stay a few seconds, and on a loaded machine the next poll may come
# later than that: once watch_notices has run in a page (wait_page and
# reload_page run it), every notice text it shows is kept in
# window.__noticesSeen (forget_notices empties it, before an action whose
# notice the page may have shown already).
NOTICE_WATCH_JS='window.__noticesSeen || (window.__noticesSeen = [], new MutationObserver(function () { document.querySelectorAll("[data-testid=notice]").forEach(function (n) { if (window.__noticesSeen.indexOf(n.textContent) < 0) window.__noticesSeen.push(n.textContent); }); }).observe(document.body, {childList: true, subtree: true, characterData: true}))'
watch_notices() { js "($NOTICE_WATCH_JS), 1" >/dev/null; }
forget_notices() { js "window.__noticesSeen = [], 1" >/dev/null; watch_notices; }
# notice_seen TEXT…: an expression true once a notice holding every TEXT is
# shown, or was shown since watch_notices.
notice_seen() {
  local cond t
  cond=""
  for t in "$@"; do cond="$cond && t.indexOf($(printf '%s' "$t" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))'))>=0"; done
  printf 'Array.from(document.querySelectorAll("[data-testid=notice]")).map(function(n){return n.textContent;}).concat(window.__noticesSeen || []).some(function(t){return true%s;})' "$cond"
}

# The value of a JavaScript expression, as compact JSON text.
js() { run_js_value "try{done($1);}catch(e){done('error '+e);}"; printf '%s' "$VALUE"; }

# Whether the first element found is ready for a real click: shown, enabled,
# scrolled into view, at rest (the same box as at the previous check), and the
# topmost element at the centre of its visible part. Answers "ready" or what
# stands in the way.
CLICKABLE_JS=$(tr '\n' ' ' <<'EOF'
function clickable(using, value) {
  var e = using === "xpath"
    ? document.evaluate(value, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
    : document.querySelector(value);
  if (!e) return "not in the page";
  if (e.disabled || e.closest("[inert]")) return "disabled";
  var cs = getComputedStyle(e);
  if (cs.visibility === "hidden" || cs.display === "none") return "hidden";
  /* Scrolled only as far as needed: a case may have put something else in
     view that its next steps point at. */
  e.scrollIntoView({block: "nearest", inline: "nearest"});
  var r = e.getBoundingClientRect();
  if (r.width < 1 || r.height < 1) return "of no size";
  var box = [r.left, r.top, r.width, r.height].join(" "), was = window.__clickBox;
  window.__clickBox = box;
  /* Something that never comes to rest (a box resized by a live count) is
     clicked after twenty checks all the same. */
  if (was !== box && (window.__clickMoves = (window.__clickMoves || 0) + 1) < 20) return "moving";
  window.__clickMoves = 0;
  var left = Math.max(r.left, 0), right = Math.min(r.right, innerWidth);
  var top = Math.max(r.top, 0), bottom = Math.min(r.bottom, innerHeight);
  var h = right - left < 1 || bottom - top < 1 ? null : document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
  if (!h || (h !== e && !e.contains(h))) {
    /* Still hidden inside a scrolled box (or under its overlay scroll bar,
       where "nearest" leaves an element at the box's edge): bring it to the
       middle of it. Again whenever something has scrolled it away since
       (late keys keep the focused field in view); covered only if it stays
       covered where it was centred. */
    if (window.__clickCentred !== box) {
      e.scrollIntoView({block: "center", inline: "nearest"});
      r = e.getBoundingClientRect();
      window.__clickCentred = window.__clickBox = [r.left, r.top, r.width, r.height].join(" ");
      return "moving";
    }
    if (!h) return "out of view";
    return "covered by " + h.tagName + (h.getAttribute("data-testid") ? "[data-testid=" + h.getAttribute("data-testid") + "]" : "") + "." + h.className;
  }
  window.__clickCentred = "";
  return "ready";
}
EOF
)

# clickable_state USING VALUE: what clickable() answers, unquoted, in $state.
clickable_state() {
  run_js_value "$CLICKABLE_JS try{done(clickable(\"$1\", \"$2\"));}catch(e){done('error '+e);}"
  state=""
  while :; do
    case "$VALUE" in
      *'"'*) state=$state${VALUE%%'"'*}; VALUE=${VALUE#*'"'} ;;
      *) state=$state$VALUE; break ;;
    esac
  done
}

# click_on USING VALUE: a real click through the driver on the first element
# found (VALUE escaped for JSON), once it is ready for one; a click the driver
# refuses all the same (a notice passing over it, a re-render) is tried again.
click_on() {
  local end state el r
  tick
  end=$((NOW + $(wait_limit 300)))
  state=""
  while :; do
    clickable_state "$1" "$2"
    if [ "$state" = ready ]; then
      el=$(wd POST "$S/element" "{\"using\":\"$1\",\"value\":\"$2\"}" | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
      if [ -n "$el" ]; then
        r=$(wd POST "$S/element/$el/click" '{}')
        case "$r" in
          *'not interactable'*|*'click intercepted'*|*'stale element'*|*'no such element'*) state="the driver refused: $r" ;;
          *'"error"'*) fail "click on $2: $r" ;;
          *) return 0 ;;
        esac
      fi
    fi
    tick
    [ "$NOW" -lt "$end" ] || fail "click on $2: $state"
    sleep 0.1
  done
}

# A real click on the first element matching a CSS selector (no quotes in it
# but JSON-escaped ones).
click_css() { click_on "css selector" "$1"; }

# Waits until the element matching a CSS selector is ready for a click, as
# click_on judges it, before a real mouse click at its centre (xdotool): a
# box still being laid out would move out from under the pointer.
wait_clickable() { # selector
  local end state
  tick
  end=$((NOW + $(wait_limit 300)))
  while :; do
    clickable_state "css selector" "$1"
    [ "$state" = ready ] && return 0
    tick
    [ "$NOW" -lt "$end" ] || fail "$1 never ready for a click: $state"
    sleep 0.1
  done
}

# Real key presses need the window focused.
focus_window() {
  wid=$(window_id)
  [ -n "$wid" ] || fail "no visible X window named Vernaco"
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool windowfocus --sync "$wid" >/dev/null 2>&1 || true
}

# The splash background of each theme, as the page computes it.
splash_rgb() {
  case "$1" in
    light) echo 'rgb(248, 250, 252)' ;;
    summer) echo 'rgb(31, 36, 23)' ;;
    spring) echo 'rgb(253, 240, 245)' ;;
    dark) echo 'rgb(5, 5, 5)' ;;
    *) echo 'rgb(15, 23, 42)' ;;
  esac
}

# The splash's background, read as soon as the page has it. The splash leaves
# about 1.5 s after the interface mounts, so this polls without waiting for
# the page to finish loading.
splash_background() {
  local end
  bg=""
  tick
  end=$((NOW + $(wait_limit 150)))
  while tick; [ "$NOW" -lt "$end" ]; do
    bg=$(js 'document.getElementById("splash") ? getComputedStyle(document.getElementById("splash")).backgroundColor : (document.readyState === "complete" ? "gone" : "")')
    case "$bg" in '"rgb'*|'"gone"') break ;; esac
    sleep 0.05
  done
  printf '%s' "$bg"
}

# A real click (a user gesture) on the element with this id.
click_id() { click_css "#$1"; }

# The program's own windows: a tooltip over the resting pointer bears its name too.
program_windows() {
  for w in $(xdotool search --onlyvisible --name '^Vernaco$' 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP || echo "$w"
  done
}
window_id() { program_windows | head -n1; }

# For poll: a dialog window titled $dialog_title is shown (its id in dw), and
# then made the active window.
dialog_shown() { dw=$(xdotool search --onlyvisible --name "^$dialog_title\$" 2>/dev/null | head -n1); [ -n "$dw" ]; }
dialog_active() {
  xdotool windowactivate --sync "$dw" >/dev/null 2>&1 || true
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$dw" ]
}

# Focuses the window and finds where the page's (0, 0) lies inside the X
# window, for real mouse moves: sets WID, OX and OY.
page_origin() {
  focus_window
  WID=$(window_id)
  run_js "window.__pm=null; window.addEventListener('mousemove', function(e){ window.__pm=[e.clientX, e.clientY]; }); done(1);" >/dev/null
  xdotool mousemove --window "$WID" 60 70
  sleep 0.3
  xdotool mousemove --window "$WID" 61 71
  wait_js "the page sees the mouse" "window.__pm !== null"
  set -- $(js "window.__pm.join(' ')" | tr -d '"')
  OX=$((61 - $1)) OY=$((71 - $2))
}

# The centre of an element in window coordinates (after page_origin).
centre() { # selector
  js "(function(){var r=document.querySelector('$1').getBoundingClientRect();return Math.round(r.left+r.width/2+$OX)+' '+Math.round(r.top+r.height/2+$OY);})()" | tr -d '"'
}

# A real mouse drag between two elements: press, move in small steps (the
# first past the few pixels that start a drag), release.
drag() { # from-selector to-selector [steps]
  steps=${3:-10}
  set -- $(centre "$1") $(centre "$2")
  xdotool mousemove --window "$WID" "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  i=1
  while [ "$i" -le "$steps" ]; do
    xdotool mousemove --window "$WID" $(($1 + ($3 - $1) * i / steps)) $(($2 + ($4 - $2) * i / steps))
    sleep 0.05
    i=$((i + 1))
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
}

# Cases kept in their own files start the program themselves; they are
# sourced here so they share every helper above.
if [ -f "$(dirname "$0")/cases/$CASE.sh" ]; then
  # shellcheck disable=SC1090
  . "$(dirname "$0")/cases/$CASE.sh"
  log "PASS [$CASE]"
  exit 0
fi

case "$CASE" in
  # These start (and restart) the program themselves.
  saved-bounds|splash-theme|theme-persists) ;;
  *) start_program ;;
esac


case "$CASE" in
  basics)
    check_eq "window title" '"Vernaco"' "$(value_of "$(wd GET "$S/title")")"
    wid=$(window_id)
    [ -n "$wid" ] || fail "no visible X window named Vernaco"
    check_eq "X window name" "Vernaco" "$(xdotool getwindowname "$wid")"
    # The window's icon: one 32 x 32 picture (width, height, then 0xAARRGGBB
    # a pixel), every pixel opaque, white at the corner, with ink drawn on it.
    icon=$(xprop -id "$wid" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^[^=]*= *//' | tr -d ' ' | tr ',' '\n')
    check_eq "icon size" "32 32" "$(printf '%s\n' "$icon" | head -n2 | tr '\n' ' ' | sed 's/ $//')"
    check_eq "icon holds one picture" 1026 "$(printf '%s\n' "$icon" | grep -c .)"
    check_eq "icon opaque" 0 "$(printf '%s\n' "$icon" | tail -n +3 | awk '$1 < 4278190080' | wc -l)"
    check_eq "icon on white" 4294967295 "$(printf '%s\n' "$icon" | sed -n 3p)"
    inked=$(printf '%s\n' "$icon" | tail -n +3 | awk '$1 < 4286611584' | wc -l)
    [ "$inked" -gt 150 ] || fail "the icon shows hardly any ink ($inked dark pixels)"
    check_contains "default inner size" '[800,600]' "$(value_of "$(run_js 'done([innerWidth, innerHeight]);')")"
    check_eq "bridge object injected" 'true' "$(value_of "$(run_js 'done(typeof window.__VERNACO_IPC__.registerCallback === "function");')")"

    check_eq "unknown command" '"400 \"Command x not found\""' "$(ipc x '{}')"
    check_eq "fs plugin refused" '"400 \"Command plugin:fs|read_file not allowed by ACL\""' \
      "$(ipc 'plugin:fs|read_file' '{"path":"/etc/passwd"}')"
    check_eq "process exit refused" '"400 \"Command plugin:process|exit not allowed by ACL\""' \
      "$(ipc 'plugin:process|exit' '{"code":0}')"
    check_eq "maximize refused" '"400 \"Command plugin:window|maximize not allowed by ACL\""' \
      "$(ipc 'plugin:window|maximize' '{"label":"main"}')"
    check_eq "app version" '"200 \"1.0.4\""' "$(ipc 'plugin:app|version' '{}')"
    check_eq "app identifier" '"200 \"com.pelvo.tamsu-revaro\""' "$(ipc 'plugin:app|identifier' '{}')"
    check_eq "window title query" '"200 \"Vernaco\""' "$(ipc 'plugin:window|title' '{"label":"main"}')"
    # No service listens on the test port here: the check says so, and asks nothing else.
    check_contains "updater asks only the test endpoint" 'The update server could not be reached' "$(ipc 'plugin:updater|check' '{}')"

    # A back-end command with an argument error comes back from the dispatcher.
    check_contains "argument error from the back end" "invalid args \`state\` for command \`save_window_state\`" \
      "$(ipc save_window_state '{"state":[1]}')"
    # And a good one writes through to the disk. The interface saves the
    # window's own bounds shortly after it starts; wait for that first, or it
    # lands over the state written here.
    wait_start 200; while waiting; do [ -s "$CONFIG_DIR/window-state.json" ] && break; sleep 0.1; done
    [ -s "$CONFIG_DIR/window-state.json" ] || fail "the interface never saved the window's bounds"
    check_eq "save_window_state" '"200 null"' \
      "$(ipc save_window_state '{"state":{"x":10,"y":20,"width":1000,"height":700,"maximized":false}}')"
    check_eq "window-state.json" '{"x":10.0,"y":20.0,"width":1000.0,"height":700.0,"maximized":false}' \
      "$(cat "$CONFIG_DIR/window-state.json")"

    # Raw bodies reach the back end as bytes (the command rejects them as such).
    raw=$(value_of "$(run_js 'fetch("ipc://localhost/save_window_state",{method:"POST",headers:{"Content-Type":"application/octet-stream"},body:new Uint8Array([1,2,3])}).then(function(r){return r.text().then(function(t){done(r.status+" "+t);});});')")
    check_contains "raw body" "bytes payload" "$raw"

    # Events: the page listens, the page emits, the shell calls back.
    ev=$(value_of "$(run_js "$IPC_JS var ipcb=window.__VERNACO_IPC__; var h=ipcb.registerCallback(function(e){done(e.event+' '+JSON.stringify(e.payload));}); ipc('plugin:event|listen',{event:'test-ping',target:{kind:'Any'},handler:h}).then(function(r){return ipc('plugin:event|emit',{event:'test-ping',payload:{n:1}});});")")
    check_eq "event round trip" '"test-ping {\"n\":1}"' "$ev"

    # The own origin serves its files and falls back to the page.
    page=$(value_of "$(run_js 'fetch("/settings").then(function(r){return r.text().then(function(t){done(r.status+" "+r.headers.get("Content-Type")+" "+(t.indexOf("<title>Vernaco</title>")>=0));});}).catch(function(e){done("error "+e);});')")
    check_eq "unknown path serves the page" '"200 text/html; charset=utf-8 true"' "$page"
    for path in / /index.html/ /%69ndex.html /INDEX.HTML; do
      got=$(value_of "$(run_js "fetch('$path').then(function(r){return r.text().then(function(t){done(r.status+' '+(t.indexOf('<title>Vernaco</title>')>=0));});}).catch(function(e){done('error '+e);});")")
      check_eq "path $path serves the page" '"200 true"' "$got"
    done
    # A GET (a picture address in shown content) never runs a command.
    get=$(value_of "$(run_js 'fetch("ipc://localhost/plugin%3Aapp%7Cversion").then(function(r){return r.text().then(function(t){done(r.status+" "+t);});}).catch(function(e){done("error "+e);});')")
    check_eq "GET refused" '"400 \"Command plugin:app|version not allowed by ACL\""' "$get"
    ;;

  saved-size)
    check_contains "saved inner size applied" '[900,650]' "$(value_of "$(run_js 'done([innerWidth, innerHeight]);')")"
    wid=$(window_id)
    [ -n "$wid" ] || fail "no visible X window named Vernaco"
    geo=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
    check_eq "X window size" "900x650" "$geo"
    pos=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Position: \([-0-9]*\),\([-0-9]*\).*/\1 \2/p')
    case "$pos" in -*) fail "off-screen position was applied: $pos" ;; *) log "ok   [$CASE] off-screen position ignored ($pos)" ;; esac
    ;;

  saved-position)
    check_contains "saved inner size applied" '[700,500]' "$(value_of "$(run_js 'done([innerWidth, innerHeight]);')")"
    outer=$(ipc 'plugin:window|outer_position' '{"label":"main"}')
    check_eq "saved outer position applied" '"200 {\"x\":120,\"y\":90}"' "$outer"
    ;;

  saved-maximized)
    check_eq "opens maximised" '"200 true"' "$(ipc 'plugin:window|is_maximized' '{"label":"main"}')"
    size=$(value_of "$(run_js 'done(innerWidth > 1000 && innerHeight > 700);')")
    check_eq "maximised size" 'true' "$size"
    check_eq "toggle maximise restores" '"200 null"' "$(ipc 'plugin:window|toggle_maximize' '{"label":"main"}')"
    wait_js "restored to the saved size" 'innerWidth === 640 && innerHeight === 480'
    ;;

  close)
    # While the page listens, closing the window only tells the page. The
    # interface's own listeners are dropped first (once its close handler is
    # in place): they would finish the close.
    wait_js "the page handles closing" "window.__vernacoTest && window.__vernacoTest.closeReady()" 300
    run_js "$IPC_JS var h=window.__VERNACO_IPC__.registerCallback(function(e){window.__closeAsked=(window.__closeAsked||0)+1;}); ipc('plugin:event|listen',{event:'tamsu://close-requested',target:{kind:'Any'},handler:h}).then(function(r){var id=parseInt(r.split(' ')[1],10); var all=[]; for(var i=1;i<id;i++) all.push(ipc('plugin:event|unlisten',{event:'tamsu://close-requested',eventId:i})); return Promise.all(all);}).then(done);" >/dev/null
    wid=$(window_id)
    [ -n "$wid" ] || fail "no visible X window named Vernaco"
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
    xdotool windowfocus --sync "$wid" >/dev/null 2>&1 || true
    xdotool key alt+F4
    asked=""
    wait_start 30; while waiting; do
      asked=$(value_of "$(run_js 'done(window.__closeAsked||0);')")
      [ "$asked" = "1" ] && break
      sleep 0.1
    done
    check_eq "close request reaches the page" "1" "$asked"
    [ -n "$(window_id)" ] || fail "the window closed although the page listens"
    log "ok   [$CASE] window stays open"
    # The page then destroys the window, and the program ends.
    # The session ends with the window, so the driver's own reply is not checked.
    ipc 'plugin:window|destroy' '{"label":"main"}' >/dev/null 2>&1 || true
    wait_start 50; while waiting; do [ -z "$(window_id)" ] && break; sleep 0.1; done
    [ -z "$(window_id)" ] || fail "the window is still there after destroy"
    # Only this test's copy: the one the driver started.
    wait_start 30; while waiting; do pgrep -P "$DRIVER" -f "^$PROG" >/dev/null 2>&1 || break; sleep 0.1; done
    if pgrep -P "$DRIVER" -f "^$PROG" >/dev/null 2>&1; then
      ps -o pid,stat,args -p "$(pgrep -d, -P "$DRIVER" -f "^$PROG")" >&2
      fail "the program still runs"
    fi
    log "ok   [$CASE] program ended"
    SESSION=""
    ;;

  dialogs)
    # Starts a plugin call, answers its dialog with keys, prints the reply.
    dialog() { # cmd args window-title keys...
      cmd=$1 args=$2 title=$3
      shift 3
      run_js "$IPC_JS window.__dlg=null; ipc('$cmd', $args).then(function(r){window.__dlg=r;}); done(1);" >/dev/null
      dw=""
      wait_start 50; while waiting; do
        dw=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1)
        [ -n "$dw" ] && break
        sleep 0.1
      done
      [ -n "$dw" ] || fail "no dialog window named $title"
      sleep 0.5
      xdotool windowactivate --sync "$dw" >/dev/null 2>&1 || true
      xdotool key --delay 100 "$@"
      wait_start 50; while waiting; do
        r=$(value_of "$(run_js 'done(window.__dlg);')")
        [ "$r" != "null" ] && break
        sleep 0.1
      done
      printf '%s' "$r"
    }
    check_eq "message dialog" '"200 \"Ok\""' "$(dialog 'plugin:dialog|message' "{message:'Saved.',title:'Note',kind:'info'}" Note Return)"
    check_eq "save dialog" "\"200 \\\"$HOME/Documents/book.docx\\\"\"" \
      "$(dialog 'plugin:dialog|save' "{options:{title:'Save book',defaultPath:'$HOME/Documents/book.docx',filters:[{name:'Word',extensions:['docx']}]}}" 'Save book' Return)"
    check_eq "open dialog cancelled" '"200 null"' \
      "$(dialog 'plugin:dialog|open' "{options:{title:'Pick',multiple:false}}" Pick Escape)"
    ;;

  download)
    LIB="$HOME/Documents/Tamsu Revaro"
    # Without a target book a download goes to the Downloads folder, under a
    # plain file name whatever the page suggests.
    run_js 'var a=document.createElement("a"); a.id="dl1"; a.textContent="download"; a.style="position:fixed;left:10px;top:10px;z-index:999999;font-size:30px;background:#fff"; a.href="data:application/octet-stream,plain"; a.download="escape.txt"; document.body.appendChild(a); done(1);' >/dev/null
    click_id dl1
    wait_start 50; while waiting; do [ -f "$HOME/Downloads/escape.txt" ] && break; sleep 0.1; done
    check_eq "download into Downloads" "plain" "$(cat "$HOME/Downloads/escape.txt" 2>/dev/null)"
    [ ! -e "$WORK/escape.txt" ] && [ ! -e "$HOME/escape.txt" ] || fail "a download left the Downloads folder"

    check_contains "create a book" '"200 ' "$(ipc create_project '{"title":"Map Book","subtitle":"","revaro":"","synopsis":"","bookType":"fiction"}')"
    book=$(ls "$LIB" | grep 'tamsuproj$' | head -n1)
    [ -n "$book" ] || fail "no book folder in $LIB"
    check_eq "set the capture target" '"200 null"' "$(ipc set_city_download_target "{\"folderName\":\"$(json_str "$book")\"}")"
    saved=$(value_of "$(run_js "$IPC_JS var h=window.__VERNACO_IPC__.registerCallback(function(e){done(e.payload);}); ipc('plugin:event|listen',{event:'tamsu://city-map-saved',target:{kind:'Any'},handler:h}).then(function(){var a=document.createElement('a'); a.href=URL.createObjectURL(new Blob(['PNGDATA'],{type:'image/png'})); a.download='My City.png'; document.body.appendChild(a); a.click();});")")
    check_contains "city-map-saved event" '"title":"My City"' "$saved"
    rel=$(printf '%s' "$saved" | sed -n 's/.*"relPath":"\([^"]*\)".*/\1/p')
    check_contains "saved into the book's lore" 'lore/city-' "$rel"
    check_eq "captured file content" "PNGDATA" "$(cat "$LIB/$book/$rel" 2>/dev/null)"

    # Asynchronous commands with raw bodies, headers and raw replies.
    HEX_JS='function hex(s){return Array.from(new TextEncoder().encode(s)).map(function(b){return b.toString(16).padStart(2,"0");}).join("");}'
    put=$(value_of "$(run_js "$HEX_JS fetch('ipc://localhost/write_painted_raster',{method:'POST',headers:{'Content-Type':'application/octet-stream','x-folder':hex('$(json_str "$book")'),'x-entry':hex('e1'),'x-layer':hex('terrain')},body:new Uint8Array([137,80,78,71,0,250])}).then(function(r){return r.text().then(function(t){done(r.status+' '+t);});}).catch(function(e){done('error '+e);});")")
    check_eq "raw body with headers (async)" '"200 null"' "$put"
    got=$(value_of "$(run_js "fetch('ipc://localhost/read_painted_raster',{method:'POST',headers:{'Content-Type':'application/json'},body:JSON.stringify({folderName:'$(json_str "$book")',entryId:'e1',layer:'terrain'})}).then(function(r){return r.arrayBuffer().then(function(b){done(r.status+' '+r.headers.get('Content-Type')+' '+Array.from(new Uint8Array(b)).join(','));});}).catch(function(e){done('error '+e);});")")
    check_eq "raw reply (async)" '"200 application/octet-stream 137,80,78,71,0,250"' "$got"
    ;;

  navigation)
    # Each outside address is followed by a marker address: the guard decides
    # navigations in order, so once the marker reaches the desktop the guard
    # has decided the address before it.
    run_js 'location.href = "https://example.invalid/outside"; done(1);' >/dev/null
    wait_for "the outside address reaches the guard" 300 test -s "$OPENED"
    check_contains "stays on the own origin" 'tamsu://localhost/' "$(value_of "$(run_js 'done(location.href);')")"
    check_eq "outside web address handed to the desktop" "https://example.invalid/outside" "$(cat "$OPENED" 2>/dev/null)"

    : >"$OPENED"
    run_js 'location.href = "file:///etc/passwd"; setTimeout(function(){location.href = "https://example.invalid/after-file";}, 0); done(1);' >/dev/null
    wait_for "the marker after the file address reaches the guard" 300 grep -q after-file "$OPENED"
    check_contains "file address refused" 'tamsu://localhost/' "$(value_of "$(run_js 'done(location.href);')")"
    check_eq "file address not handed on" "https://example.invalid/after-file" "$(cat "$OPENED")"

    : >"$OPENED"
    check_eq "opener refuses other schemes" '"400 \"Not allowed to open url file:///etc/passwd\""' \
      "$(ipc 'plugin:opener|open_url' '{"url":"file:///etc/passwd"}')"
    check_eq "opener opens mail addresses" '"200 null"' "$(ipc 'plugin:opener|open_url' '{"url":"mailto:a@example.com"}')"
    wait_for "the mail address reaches the desktop" 300 test -s "$OPENED"
    check_eq "mail address handed to the desktop" "mailto:a@example.com" "$(cat "$OPENED")"

    # A link that opens a new window goes to the desktop once, and no window opens.
    : >"$OPENED"
    run_js 'var a=document.createElement("a"); a.id="ext1"; a.textContent="site"; a.style="position:fixed;left:10px;top:60px;z-index:999999;font-size:30px;background:#fff"; a.href="https://example.invalid/new"; a.target="_blank"; document.body.appendChild(a); done(1);' >/dev/null
    click_id ext1
    wait_for "the new-window link reaches the desktop" 300 test -s "$OPENED"
    # A second opening of the same click would come long before the marker.
    run_js 'location.href = "https://example.invalid/after-new"; done(1);' >/dev/null
    wait_for "the marker after the new-window link reaches the desktop" 300 grep -q after-new "$OPENED"
    check_eq "new-window link handed to the desktop once" "https://example.invalid/new" "$(grep -v after-new "$OPENED")"
    check_eq "still one window" "1" "$(program_windows | wc -l)"

    # A page of another origin (a sandboxed frame, whose origin is opaque) has
    # no say over the bridge: a call with a preflight and one without (a body
    # of bytes names no type) are refused, and neither runs. The page's policy
    # lets no script of the frame run, so the driver runs it there. The page
    # listens to the event the frame asks to emit; its own emit after the
    # frame's calls shows what came.
    probe_frame=$(value_of "$(run_js "$IPC_JS window.__probes=[]; var h=window.__VERNACO_IPC__.registerCallback(function(e){window.__probes.push(e.payload);}); ipc('plugin:event|listen',{event:'foreign-probe',target:{kind:'Any'},handler:h}).then(function(r){var f=document.createElement('iframe'); f.id='foreign'; f.setAttribute('sandbox','allow-scripts'); f.onload=function(){done(r);}; f.srcdoc='<p>another origin</p>'; document.body.appendChild(f);});")")
    check_contains "the page listens for the probe" '"200' "$probe_frame"
    frame_el=$(wd POST "$S/element" '{"using":"css selector","value":"#foreign"}' | sed -n 's/.*"\(element-[^"]*\)":"\([^"]*\)".*/\2/p')
    [ -n "$frame_el" ] || fail "the sandboxed frame is not in the page"
    check_eq "the driver enters the frame" '{"value":null}' "$(wd POST "$S/frame" "{\"id\":{\"element-6066-11e4-a52e-4f735466cecf\":\"$frame_el\"}}")"
    foreign=$(value_of "$(run_js 'function call(cmd, init){init.method="POST"; return fetch("ipc://localhost/"+encodeURIComponent(cmd), init).then(function(r){return r.text().then(function(t){return "answered "+r.status+" "+t;});}, function(e){return "refused "+e;});} var emit=JSON.stringify({event:"foreign-probe",payload:"foreign"}); var json={"Content-Type":"application/json"}; Promise.all([call("plugin:app|version",{headers:json,body:"{}"}), call("plugin:event|emit",{headers:json,body:emit}), call("plugin:event|emit",{body:new TextEncoder().encode(emit)})]).then(function(a){done([document.body.textContent, self.origin].concat(a).join(" | "));});')")
    check_contains "the probe runs in the frame" '"another origin | null | ' "$foreign"
    check_eq "the driver leaves the frame" '{"value":null}' "$(wd POST "$S/frame/parent" '{}')"
    case "$foreign" in *answered*) fail "a foreign origin got an answer from the bridge: $foreign" ;; esac
    log "ok   [$CASE] foreign origin refused ($foreign)"
    check_eq "the page's own emit" '"200 null"' "$(ipc 'plugin:event|emit' '{"event":"foreign-probe","payload":"own"}')"
    wait_js "the page's own probe arrives" 'window.__probes.indexOf("own") >= 0'
    check_eq "no probe of the foreign origin ran" '"[\"own\"]"' "$(js 'JSON.stringify(window.__probes)')"
    ;;

  saved-bounds)
    # Each saved state against the inner size the window opens with: a state
    # out of bounds is ignored whole and the configured 800 x 600 stands.
    for row in \
      '600.0 400.0 [600,400]' \
      '1000.0 700.0 [1000,700]' \
      '599.5 700.0 [800,600]' \
      '1000.0 10000.5 [800,600]' \
      '1000.0 399.0 [800,600]'; do
      set -- $row
      mkdir -p "$CONFIG_DIR"
      printf '{"x":40.0,"y":30.0,"width":%s,"height":%s,"maximized":false}' "$1" "$2" >"$CONFIG_DIR/window-state.json"
      start_program
      check_contains "saved ${1} x ${2} gives inner size $3" "$3" "$(js '[innerWidth, innerHeight]')"
      stop_program
    done
    ;;

  splash-theme)
    # The theme stored before start colours the splash before any script of
    # the interface runs; each run stores the next theme to try.
    start_program
    prev=""
    for theme in light summer no-such-theme ""; do
      if [ -n "$prev" ]; then
        bg=$(splash_background)
        check_eq "splash background for stored theme $prev" "\"$(splash_rgb "$prev")\"" "$bg"
        # The splash then goes away.
        wait_js "splash removed ($prev)" '!document.getElementById("splash")' 300
        want=$prev
        [ "$prev" = no-such-theme ] && want=vernaco
        check_eq "page theme after start ($prev)" "\"$want\"" "$(js 'document.documentElement.getAttribute("data-theme")')"
      fi
      [ -n "$theme" ] || break
      js "localStorage.setItem('tamsu:theme', '$theme'), localStorage.getItem('tamsu:theme')" >/dev/null
      stop_program
      start_session
      prev=$theme
    done
    ;;

  keys)
    wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
    # The first start's welcome card is a window of its own: the palette opens over the screen.
    wait_js "splash gone" '!document.getElementById("splash")' 300
    click_css '[data-testid=welcome-no]'
    wait_js "welcome card closed" '!document.querySelector("[data-testid=welcome-card]")'
    js 'window.__vernacoMarker = 42, 1' >/dev/null
    focus_window
    xdotool key F5
    xdotool key ctrl+r
    # Keys arrive in order: once the palette has opened, the earlier keys have
    # been handled, and a reload would have dropped the marker.
    xdotool key ctrl+k
    wait_js "Ctrl+K opens the command palette" 'document.querySelector("[data-testid=command-palette]")'
    check_eq "F5 and Ctrl+R do not reload" '42' "$(js 'window.__vernacoMarker || 0')"
    check_eq "one page load" '1' "$(js 'performance.getEntriesByType("navigation").length')"
    xdotool type --delay 60 'settings'
    wait_js "palette finds Open Settings" '(document.querySelector("[data-testid=command-palette]").textContent||"").indexOf("Open Settings") >= 0'
    xdotool key Return
    wait_js "the entry opens the settings" 'document.querySelector("[data-testid=screen-settings]")'
    # The palette toggles closed.
    xdotool key ctrl+k
    wait_js "Ctrl+K opens it again" 'document.querySelector("[data-testid=command-palette]")'
    xdotool key ctrl+k
    wait_js "Ctrl+K closes it" '!document.querySelector("[data-testid=command-palette]")'
    check_eq "still no reload" '42' "$(js 'window.__vernacoMarker || 0')"
    ;;

  theme-persists)
    start_program
    wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
    # Clicks land on the splash while it covers the window.
    wait_js "splash gone" '!document.getElementById("splash")' 300
    # First run: the welcome card comes up over the home screen.
    wait_js "welcome card shown" 'document.querySelector("[data-testid=welcome-no]")'
    click_css '[data-testid=welcome-no]'
    wait_js "welcome card closed" '!document.querySelector("[data-testid=welcome-card]")'
    click_css '[data-testid=home-settings]'
    wait_js "settings open" 'document.querySelector("[data-testid=screen-settings]")'
    click_css '[data-testid=setting-theme] button[data-value=summer]'
    wait_js "chosen theme applies" 'document.documentElement.getAttribute("data-theme") === "summer"'
    check_eq "chosen theme stored" '"summer"' "$(js 'localStorage.getItem("tamsu:theme")')"
    stop_program
    start_session
    check_eq "splash in the chosen theme after restart" "\"$(splash_rgb summer)\"" "$(splash_background)"
    wait_page
    check_eq "theme kept after restart" '"summer"' "$(js 'document.documentElement.getAttribute("data-theme")')"
    check_eq "theme still stored" '"summer"' "$(js 'localStorage.getItem("tamsu:theme")')"
    ;;

  *)
    fail "unknown case $CASE"
    ;;
esac

log "PASS [$CASE]"
