# CTest timeout: 1200
# Sharing a book by file: the window's library makes a file for a partner;
# a second library (another HOME, through the harness) opens it, edits the
# scene and sends an update back; the window opens the update, reports the
# change and shows the partner's words in the editor.
. "$(dirname "$0")/cases/editor-helpers.inc"
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

INVOKE="$(dirname "$PROG")/vernaco-invoke"
[ -x "$INVOKE" ] || fail "no harness at $INVOKE"
DROP="$WORK/drop"
mkdir -p "$DROP"

# answer_dialog TITLE: waits for the file dialog of that title and makes it the active window.
answer_dialog() {
  dw=""
  dialog_title=$1
  poll 100 dialog_shown || fail "no dialog \"$1\""
  poll 100 dialog_active || fail "the dialog \"$1\" never became active"
}

editor_start
js 'localStorage.setItem("tamsu:author-name", "Mia"), 1' >/dev/null
folder=$(make_book '{"title": "Tide", "chapters": [{"id": "ch-1", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Opening", "paras": ["Mia wrote the first line."]}]}]}')
reload_home
open_book "$folder"
wait_text "Mia wrote the first line."
watch_notices

# Make a file for Ann, a co-writer.
click_css '[data-testid=workspace-share]'
wait_js "nobody yet" "$(tid exchange-nobody)"
click_css '[data-testid=exchange-make]'
click_css '[data-testid=exchange-partner-name]'
xdotool type --delay 20 "Ann"
wait_js "the name typed" "$(tid exchange-partner-name).value === 'Ann'"
js "(function(){var s=$(tid exchange-role);Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype,'value').set.call(s,'cowriter');s.dispatchEvent(new Event('change',{bubbles:true}));return 1;})()" >/dev/null
wait_js "co-writer chosen" "$(tid exchange-role-description).textContent.indexOf('Writes and edits the text directly') === 0"
js "$(tid exchange-make-submit).scrollIntoView({block: 'center'}) || true" >/dev/null
click_css '[data-testid=exchange-make-submit]'
answer_dialog "Save the file for your partner"
xdotool key --delay 50 Home
xdotool type --delay 20 "$DROP/"
xdotool key Return
wait_js "file ready" "$(notice_seen 'File ready' 'saved to Tide - for Ann.vernacoshare. Send it any way you like.')" 300
invite="$DROP/Tide - for Ann.vernacoshare"
[ -f "$invite" ] || fail "no file at $invite: $(ls "$DROP")"
wait_js "Ann listed" "$(tid exchange-partner) && $(tid exchange-partner).textContent.indexOf('AnnCo-writer') === 0"
click_css '[data-testid=exchange-close]'

# The second library opens it, rewrites the scene and sends the update back.
update="$DROP/Tide - for Mia (round 2).vernacoshare"
HOME_B="$WORK/home-b"
mkdir -p "$HOME_B/Documents" "$HOME_B/.config"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' >"$HOME_B/.config/user-dirs.dirs"
out=$(HOME="$HOME_B" INVOKE="$INVOKE" INVITE="$invite" UPDATE="$update" python3 - <<'EOF'
import json, os, subprocess
def call(cmd, args):
    line = json.dumps({"cmd": cmd, "args": args}) + "\n"
    r = subprocess.run([os.environ["INVOKE"]], input=line.encode(), capture_output=True, check=True)
    reply = json.loads(r.stdout.decode().strip().splitlines()[-1])
    if "err" in reply:
        raise SystemExit("%s failed: %s" % (cmd, reply["err"]))
    return reply["ok"]
opened = call("exchange_open", {"path": os.environ["INVITE"]})
folder = opened["folder"]
scene = call("read_scene", {"folderName": folder, "sceneId": "sc-1"})
scene["doc"] = {"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "Ann wrote a better first line."}]}]}
scene["wordCount"] = 6
call("write_scene", {"folderName": folder, "scene": scene})
partner = call("exchange_partners", {"folderName": folder})[0]
call("exchange_update", {"folderName": folder, "exchangeId": partner["exchangeId"], "myName": "Ann", "dest": os.environ["UPDATE"]})
print(opened["kind"], opened["role"], opened["from"])
EOF
) || fail "the second library: $out"
check_eq "the second library got a new book" "new cowriter Mia" "$out"

# The window opens the update: the report names the change and the editor shows it.
click_css '[data-testid=workspace-share]'
wait_js "Ann listed again" "$(tid exchange-partner)"
js "$(tid exchange-open-theirs).scrollIntoView({block: 'center'}) || true" >/dev/null
click_css '[data-testid=exchange-open-theirs]'
answer_dialog "Open a shared file"
xdotool key --delay 50 ctrl+l
[ -f "$update" ] || fail "no update at $update: $(ls "$DROP")"
xdotool type --delay 20 "$update"
# The location entry's completion may take the first Return; press until the
# dialog goes, giving each press time to take effect.
dialog_gone() { ! dialog_shown; }
wait_start 100; while waiting; do
  dialog_shown || break
  xdotool key Return
  for _ in 1 2 3 4 5 6 7 8 9 10; do dialog_gone && break; sleep 0.3; done
done
dialog_gone || fail "the open dialog stayed"
wait_js "the change report" "$(notice_seen "Opened Ann's file" '1 change taken in')" 300
wait_text "Ann wrote a better first line."
check_contains "the scene on disk" "Ann wrote a better first line." "$(cat "$(scene_file "$folder" sc-1)")"
stop_program
