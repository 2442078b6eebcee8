# An audiobook of a two-chapter book read by a natural voice of random weights installed
# beside a copy of the program: the dialog, the save dialog, the progress window, and a WAV
# file and its sample with the sizes the items give. Then a paused job cancelled: Undo keeps
# it, a cancel left to run its course deletes what was made.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

[ -n "${VERNACO_TEST_VOICE:-}" ] || { log "skip: no vernaco-test-voice"; exit 77; }
mkdir -p "$WORK/app/resources"
cp "$PROG" "$WORK/app/tamsu-revaro"
"$VERNACO_TEST_VOICE" "$WORK/app/resources/tts" oak || fail "installing the test voice"
PROG="$WORK/app/tamsu-revaro"
caps="{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$(json_str "$PROG")\",\"args\":[\"--automation\"]}}}}"

editor_start
folder=$(make_book '{"title": "Two Tides", "chapters": [
  {"id": "ch-a", "title": "Dawn", "scenes": [{"id": "sc-a", "title": "Scene 1", "paras": ["The tide came in."]}]},
  {"id": "ch-b", "title": "Dusk", "scenes": [{"id": "sc-b", "title": "Scene 1", "paras": ["Gulls rose."]}]},
  {"id": "ch-c", "title": "Night", "scenes": [{"id": "sc-c", "title": "Scene 1", "paras": ["Stars came out one by one."], "repeat": 150}]}]}')
reload_home
open_book "$folder"
wait_editor saved

# open_audiobook: the palette's "Export: audiobook".
open_audiobook() {
  focus_window
  xdotool key ctrl+k
  wait_js "palette open" "$(tid command-palette)"
  xdotool type --delay 20 "Export: audiobook"
  xdotool key Return
}

# answer_save FOLDER: the save dialog keeps the proposed name with FOLDER typed in front.
answer_save() {
  dw=""
  wait_start 100; while waiting; do
    dw=$(xdotool search --onlyvisible --name '^Save the audiobook$' 2>/dev/null | head -n1)
    [ -n "$dw" ] && break
    sleep 0.1
  done
  [ -n "$dw" ] || fail "no save dialog"
  wait_start 100; while waiting; do
    xdotool windowactivate --sync "$dw" >/dev/null 2>&1 || true
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$dw" ] && break
    sleep 0.1
  done
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$dw" ] || fail "the save dialog never became active"
  xdotool key --delay 50 Home
  xdotool type --delay 20 "$1/"
  xdotool key Return
}

# le32 FILE OFFSET: the little-endian 32-bit number at OFFSET.
le32() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }

mkdir -p "$HOME/out"
open_audiobook
wait_js "dialog ready" "$(tid audiobook-dialog) && $(tid audiobook-dialog).dataset.state === 'ready'" 600
check_contains "estimate" "Roughly " "$(js "$(tid audiobook-estimate).textContent")"
click_css '[data-testid=audiobook-format-wav]'
wait_js "WAV chosen" "$(tid audiobook-format-wav).checked"
# The long last chapter is for the job that gets cancelled.
click_css '.audiobook-chapters li:nth-child(3) input'
wait_js "two chapters chosen" "document.querySelectorAll('[data-testid=audiobook-chapter]:checked').length === 2"
click_css '[data-testid=audiobook-make]'
answer_save "$HOME/out"

wait_js "progress window" "$(tid audiobook-progress)"
wait_js "audiobook made" "$(tid audiobook-progress) && $(tid audiobook-progress).dataset.phase !== 'running'" 1800
check_eq "phase" '"done"' "$(js "$(tid audiobook-progress).dataset.phase")"
check_contains "summary" "of audio, plus a short sample" "$(js "$(tid audiobook-summary).textContent")"
main="$HOME/out/Two Tides - audiobook.wav"
sample="$HOME/out/Two Tides - audiobook - sample.wav"
check_eq "result path" "\"$main\"" "$(js "$(tid audiobook-result).textContent")"
[ -s "$main" ] || fail "no audiobook at $main ($(ls "$HOME/out"))"
size=$(stat -c %s "$main")
data=$(le32 "$main" 40)
check_eq "data size in the header" "$((size - 44))" "$data"
check_eq "RIFF size" "$((size - 8))" "$(le32 "$main" 4)"
# Silences: credits 2200; each chapter its title 900, the paragraph 450 and 2200 at its end;
# 48 bytes a millisecond. Speech comes in whole frames of 1920 samples.
silence=$(((2200 + 2 * (900 + 450 + 2200)) * 48))
speech=$((data - silence))
[ "$speech" -gt 0 ] && [ $((speech % 3840)) = 0 ] || fail "speech bytes $speech are not whole frames"
log "ok   [$CASE] speech and silence add up ($speech + $silence bytes)"
# The book is shorter than the 2-minute sample: the sample holds all of it.
check_eq "sample holds the whole book" "$data" "$(le32 "$sample" 40)"
cmp -s "$main" "$sample" || fail "the sample differs from the book"
click_css '[data-testid=audiobook-done]'
wait_js "progress gone" "!$(tid audiobook-progress) && !$(tid audiobook-card)"

# A second job, paused before it gets far, then cancelled.
rm -f "$main" "$sample"
open_audiobook
wait_js "dialog ready again" "$(tid audiobook-dialog) && $(tid audiobook-dialog).dataset.state === 'ready'" 600
click_css '[data-testid=audiobook-format-wav]'
click_css '[data-testid=audiobook-make]'
answer_save "$HOME/out"
wait_js "second job runs" "$(tid audiobook-pause)"
# Clicks land where the button is once the window has finished growing.
wait_js "window settled" "$(tid audiobook-progress).getAnimations().length === 0"
click_css '[data-testid=audiobook-pause]'
wait_js "paused" "$(tid audiobook-progress).dataset.phase === 'paused'" 600
[ -f "$main" ] || fail "the paused job has no file yet"
click_css '[data-testid=audiobook-cancel]'
undo_js="Array.from(document.querySelectorAll('[data-testid=notice]')).filter(function (n) { return n.textContent.indexOf('Stopping the audiobook') >= 0; })"
wait_js "stopping notice" "$undo_js.length === 1"
js "$undo_js[0].querySelector('button').click(), 1" >/dev/null
wait_js "undo leaves the notice" "$undo_js.length === 0"
check_eq "still paused after Undo" '"paused"' "$(js "$(tid audiobook-progress).dataset.phase")"
click_css '[data-testid=audiobook-cancel]'
wait_js "stopping notice again" "$undo_js.length === 1"
wait_js "cancelled once the notice went" "!$(tid audiobook-progress) && !$(tid audiobook-card)" 400
wait_start 100; while waiting; do [ -e "$main" ] || [ -e "$sample" ] || break; sleep 0.1; done
[ -e "$main" ] && fail "the cancelled audiobook is still there"
[ -e "$sample" ] && fail "the cancelled sample is still there"
log "ok   [$CASE] cancel deleted the files"
stop_program
