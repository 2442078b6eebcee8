# Read aloud with the natural voice: a copy of the program with a voice of
# random numbers installed beside it (in its own temporary folder) reads a
# chapter of two scenes through the real bridge and the web view's audio
# output. The clips come in order, the scene break is the pause between
# them, and the run plays to its end and returns to idle.
. "$(dirname "$0")/cases/editor-helpers.inc"

use_test_voice

editor_start
check_eq "the installed voice is listed" \
  '"200 {\"available\":true,\"engines\":[{\"id\":\"natural\",\"label\":\"Natural sounding\",\"sampleRate\":24000,\"voices\":[{\"id\":\"oak\",\"label\":\"Oak\"}]}]}"' \
  "$(ipc tts_status '{}')"
folder=$(make_book '{"title": "Read To Me", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-first", "title": "Scene 1", "paras": ["The fox ran home."]},
  {"id": "sc-second", "title": "Scene 2", "paras": ["The moon rose."]}]}]}')
reload_home
open_book "$folder"
open_chapter ch-one
wait_text "The moon rose."
wait_editor saved

# Every clip the page schedules, with its start time and length.
js "(function () { window.__clips = []; var start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (when) {
    window.__clips.push([when, this.buffer ? this.buffer.duration : -1]);
    return start.apply(this, arguments); }; return 1; })()" >/dev/null

# Read aloud is pinned to the toolbar from the guide's tick boxes.
click_css '[data-testid=toolbar-guide]'
click_css '.vn-guide-pin input[data-tool=readAloud]'
click_css '[data-testid=toolbar-guide]'
wait_js "the guide closed" '!document.querySelector("[data-testid=toolbar-guide-pop]")'
click_css '[data-testid=toolbar-pin-readAloud]'
wait_js "read-aloud popover open" 'document.querySelector("[data-testid=read-aloud-voice]")'
check_eq "the natural voice is chosen" '"oak"' "$(js 'document.querySelector("[data-testid=read-aloud-voice]").value')"
click_css '[data-testid=read-aloud-start]'
wait_js "reading plays" '(function () { var p = document.querySelector("[data-testid=read-aloud]"); return p && (p.dataset.phase === "playing" || window.__clips.length === 2); })()' 600
wait_js "both clips scheduled" 'window.__clips.length === 2' 600
wait_js "the run plays to its end" 'document.querySelector("[data-testid=read-aloud]").dataset.phase === "idle"' 600
check_eq "no error shown" 'true' "$(js '!document.querySelector("[data-testid=read-aloud-error]")')"

# Each sentence (under five words) ends at the first step and says five frames
# more: 6 frames of 80 ms. The second clip starts after the first one's 450 ms and
# the scene break's 1300 ms.
check_eq "first clip length" '"0.480"' "$(js 'window.__clips[0][1].toFixed(3)')"
check_eq "second clip length" '"0.480"' "$(js 'window.__clips[1][1].toFixed(3)')"
check_eq "pause at the scene break" '"1.750"' "$(js '(window.__clips[1][0] - window.__clips[0][0] - window.__clips[0][1]).toFixed(3)')"
