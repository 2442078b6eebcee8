# CTest timeout: 1200
# Two copies of the program, each with its own HOME and library, share a book
# through the test cloud service. The owner's window shares the book and
# invites a co-writer; the co-writer's window accepts the invitation card,
# writes in the book and syncs; the owner's window syncs and shows those
# words, and the other way round.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/cloud-helpers.inc"

press() { press_js "$1 pressed" "$(tid "$1")"; }
notice_with() { # text…: a notice holding every given text
  cond=""
  for t in "$@"; do cond="$cond && n.textContent.indexOf($(printf '%s' "$t" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))'))>=0"; done
  printf 'Array.from(document.querySelectorAll("[data-testid=notice]")).some(function(n){return true%s;})' "$cond"
}
choose() { # testid value: a select's choice, as picking it does, once the select is there
  poll 300 js_true "(function(){var s=$(tid "$1");if(!s||s.disabled)return false;Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype,'value').set.call(s,'$2');s.dispatchEvent(new Event('change',{bubbles:true}));return s.value==='$2';})()" ||
    fail "choosing $2 in $1: never taken"
}
# The folder name of the library's only book, from the bridge.
only_folder() {
  ipc list_projects '[]' | sed 's/^"200 //; s/"$//; s/\\"/"/g' | python3 -c 'import json,sys; b=json.load(sys.stdin); print(b[0]["folderName"] if len(b)==1 else "")'
}

# Each program has its own driver, session, HOME and X window; keys go to the
# window in use.
use() { # a|b
  eval "WD=\$WD_$1 S=\$S_$1 SESSION=\$SESSION_$1 DRIVER=\$DRIVER_$1 HOME=\$HOME_$1 WID=\$WID_$1"
  LIB="$HOME/Documents/Tamsu Revaro"
  CASE_SIDE=$1
}
keep() { # a|b
  eval "WD_$1=\$WD S_$1=\$S SESSION_$1=\$SESSION DRIVER_$1=\$DRIVER"
}
window_id() { printf '%s' "$WID"; }

# ---- the owner's program -----------------------------------------------------
HOME_a=$HOME
editor_start
keep a
WID_a=$(xdotool search --onlyvisible --name '^Vernaco$' 2>/dev/null | head -n1)
[ -n "$WID_a" ] || fail "no window for the owner"
use a
js 'localStorage.setItem("tamsu:author-name", "Ada"), 1' >/dev/null
make_account bea@example.com
make_account ada@example.com
folder=$(make_book '{"title": "Harbour Lights", "chapters": [{"id": "ch-1", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Opening", "paras": ["Ada wrote the first line."]},
  {"id": "sc-2", "title": "Later", "paras": ["The second scene waits."]}]}]}')
reload_home
open_book "$folder"
wait_text "Ada wrote the first line."
watch_notices

click_css '[data-testid=workspace-share]'
click_css '[data-testid=share-tab-cloud]'
wait_js "the sharing tab" "$(tid collab-enable)" 300
press collab-enable
wait_js "shared as owner" "$(tid collab-role-line) && $(tid collab-role-line).textContent === 'You are owner'" 300
wait_js "the sync chip" "$(tid collab-sync-chip)" 300
# The people and the invitation form come from the service after the role.
wait_js "the invitation form" "$(tid collab-people) && $(tid collab-invite-email)" 300
type_into collab-invite-email "bea@example.com"
choose collab-invite-role cowriter
press collab-invite
# A refusal shows in the panel, not as a notice: said at once.
wait_js "the invitation answered" "$(notice_seen 'Invitation sent') || $(tid collab-error)" 300
refused=$(js "$(tid collab-error) ? $(tid collab-error).textContent : ''")
[ "$refused" = '""' ] || fail "the invitation was refused: $refused"
# A sync pressed for ends with one of these; a background sync may have done
# the work already.
SYNCED="$(notice_with 'Synced: ') || $(notice_with 'Already up to date')"
SYNCED_SEEN="$(notice_seen 'Synced: ') || $(notice_seen 'Already up to date')"
press collab-sync-now
wait_js "the book uploaded" "$SYNCED_SEEN" 300
# sync_now WHAT: presses the chip once no earlier sync's notice is left, and
# waits for this sync's notice.
sync_now() {
  wait_js "earlier sync notices gone" "!($SYNCED)" 300
  forget_notices
  click_css '[data-testid=collab-sync-chip]'
  wait_js "$1" "$SYNCED_SEEN" 300
}
click_css '[data-testid=exchange-close]'

# ---- the co-writer's program, in a HOME of its own -----------------------------
HOME_b="$WORK/home-b"
mkdir -p "$HOME_b/Documents" "$HOME_b/.config" "$WORK/run-b"
chmod 700 "$WORK/run-b"
printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n' >"$HOME_b/.config/user-dirs.dirs"
PORT_b=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The program inherits its driver's environment, HOME included.
HOME="$HOME_b" XDG_RUNTIME_DIR="$WORK/run-b" WebKitWebDriver --port="$PORT_b" >"$WORK/driver-b.log" 2>&1 &
DRIVER=$!
PIDS="$PIDS $DRIVER"
WD="http://127.0.0.1:$PORT_b"
wait_start 100; while waiting; do curl -s -m 1 "$WD/status" >/dev/null 2>&1 && break; sleep 0.1; done
HOME=$HOME_b
start_program
keep b
wait_start 100; while waiting; do
  WID_b=$(xdotool search --onlyvisible --name '^Vernaco$' 2>/dev/null | grep -v "^$WID_a\$" | head -n1)
  [ -n "$WID_b" ] && break
  sleep 0.1
done
[ -n "$WID_b" ] || fail "no window for the co-writer"
use b
js 'localStorage.setItem("tamsu:tutorialSeen", "true"), localStorage.setItem("tamsu:author-name", "Bea"), 1' >/dev/null
check_contains "bea signed in" "200 " "$(ipc cloud_login '{"email":"bea@example.com","password":"a quiet river at dawn"}')"
reload_home
watch_notices

# The invitation card comes by itself a moment after start.
wait_js "the invitation card" "$(tid collab-invite-card) && $(tid collab-invite-card).textContent.indexOf('ada@example.com invited you to a book') === 0 && $(tid collab-invite-card).textContent.indexOf(\"You'd be co-writer. It costs you nothing.\") > 0" 300
click_css '[data-testid=collab-card-accept]'
wait_js "the book arrived" "$(notice_seen 'The book is on your shelf' 'You are co-writer.')" 300
folder_b=$(only_folder)
[ -n "$folder_b" ] || fail "no book in the co-writer's library"
open_book "$folder_b"
wait_text "Ada wrote the first line."
check_eq "a co-writer edits directly" '"editing"' "$(js "$(tid editor).getAttribute('data-mode')")"

focus_window
click_block "Ada wrote the first line."
xdotool type --delay 20 " Bea added a line."
wait_text "Bea added a line."
wait_saved_change
sync_now "the co-writer's sync done"

# ---- the owner syncs and sees them ---------------------------------------------
use a
sync_now "the owner's first sync done"
wait_js "the co-writer's words taken in" "$(ed_expr "edText().indexOf('Bea added a line.') >= 0")" 300
focus_window
# "Bea" is underlined as a word the dictionary lacks: its own text node.
click_block "added a line."
xdotool type --delay 20 " Ada answered."
wait_text "Ada answered."
wait_saved_change
sync_now "the owner's sync done"

# ---- and the co-writer sees the answer -------------------------------------------
use b
sync_now "the co-writer's second sync done"
wait_js "the owner's answer taken in" "$(ed_expr "edText().indexOf('Ada answered.') >= 0")" 300
scene_b=$(cat "$LIB/$folder_b/scenes/sc-1.json")
check_contains "the co-writer's scene file" "Ada wrote the first line. Bea added a line. Ada answered." "$scene_b"

# ---- both change one sentence: whoever syncs second hears of the conflict -------
# Background syncs may come first on either side, so both windows keep every
# notice they show.
WATCH='window.__seen = window.__seen || [], new MutationObserver(function () { document.querySelectorAll("[data-testid=notice]").forEach(function (n) { if (window.__seen.indexOf(n.textContent) < 0) window.__seen.push(n.textContent); }); }).observe(document.body, {childList: true, subtree: true}), 1'
CONFLICT="“Opening” was changed in the same place by two people"
js "$WATCH" >/dev/null
focus_window
click_block "Ada answered."
xdotool type --delay 20 " Bea insists."
wait_text "Bea insists."
wait_saved_change
use a
js "$WATCH" >/dev/null
focus_window
click_block "Ada answered."
xdotool type --delay 20 " Ada insists."
wait_text "Ada insists."
wait_saved_change
sync_now "the owner's overlapping sync done"
use b
sync_now "the co-writer's overlapping sync done"
seen_conflict() { js "window.__seen.some(function (t) { return t.indexOf('$CONFLICT') === 0 && t.indexOf(\"Your version was kept. The other version is saved in the scene's version history.\") > 0; })"; }
c_b=$(seen_conflict)
use a
c_a=$(seen_conflict)
[ "$c_a" = true ] || [ "$c_b" = true ] || fail "no conflict told on either side (owner $c_a, co-writer $c_b)"
log "ok   [$CASE] the conflict told (owner $c_a, co-writer $c_b)"
use b

# ---- a named version, restored as a copy by the owner ----------------------------
click_css '[data-testid=workspace-share]'
wait_js "the share dialog opens on the cloud tab" "$(tid collab-version-label)" 300
type_into collab-version-label "Draft 1"
press collab-version-name
wait_js "the version named" "$(notice_seen 'Version named' '“Draft 1” is saved.')" 300
wait_js "the version listed" "$(tid collab-version) && $(tid collab-version).textContent.indexOf('Draft 1') === 0"
click_css '[data-testid=exchange-close]'

use a
click_css '[data-testid=workspace-share]'
wait_js "the owner sees the version" "$(tid collab-version) && $(tid collab-version).textContent.indexOf('Draft 1') === 0" 300
press collab-version-restore
wait_js "the copy made" "$(notice_seen 'Added to your shelf' '“Harbour Lights (Draft 1)” is a separate copy of that version.')" 300
check_contains "the copy holds the version's words" "Ada wrote the first line. Bea added a line. Ada answered." \
  "$(cat "$LIB/Harbour Lights (Draft 1).tamsuproj/scenes/sc-1.json")"

# ---- the owner removes the co-writer, whose copy then goes ----------------------
press_js "bea's removal pressed" "document.querySelector('[aria-label=\"Remove bea@example.com\"]')"
wait_js "the co-writer removed" "$(notice_seen 'Removed' 'bea@example.com can no longer open this book.')" 300

use b
click_css '[data-testid=go-home]'
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
click_css '[data-testid=home-cloud]'
wait_js "the removal told" "$(notice_seen 'You no longer have access to “Harbour Lights”' 'The owner stopped sharing it with you, so it was removed from this computer.')" 300
[ -e "$LIB/$folder_b" ] && fail "the removed book is still in the co-writer's library"
log "ok   [$CASE] the removed book left the co-writer's library"

stop_program
use a
stop_program
