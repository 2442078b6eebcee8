# The PDF export in the real window: fonts embedded, the
# chapters readable in order, written where the save dialog was pointed.
. "$(dirname "$0")/cases/editor-helpers.inc"
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

editor_start
folder=$(make_book '{"title": "Tidewater", "chapters": [
  {"id": "ch-one", "title": "The Harbour", "scenes": [{"id": "sc-1", "title": "Scene 1", "paras": ["The tide came in at dawn."], "repeat": 40}]},
  {"id": "ch-two", "title": "The Lighthouse", "scenes": [{"id": "sc-2", "title": "Scene 1", "paras": ["Its beam swept the bay."], "repeat": 40}]}]}')
reload_home
open_book "$folder"
wait_text "The tide came in at dawn."
wait_editor saved

mkdir -p "$HOME/out"
focus_window
xdotool key ctrl+p
wait_js "export window open" "$(tid export-window) && $(tid export-window).dataset.ready === 'true'"
click_css '[data-testid=export-format-pdf]'
wait_js "PDF chosen" "$(tid export-format-pdf).dataset.selected === 'true'"
click_css '[data-testid=export-run]'

dw=""
for _ in $(seq 1 100); do
  dw=$(xdotool search --onlyvisible --name '^Export: print, eBook & Kindle$' 2>/dev/null | head -n1)
  [ -n "$dw" ] && break
  sleep 0.1
done
[ -n "$dw" ] || fail "no save dialog"
sleep 0.5
xdotool windowactivate --sync "$dw" >/dev/null 2>&1 || true
xdotool key --delay 50 Home
xdotool type --delay 20 "$HOME/out/"
sleep 0.3
xdotool key Return

wait_js "export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
check_eq "status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
target="$HOME/out/Tidewater.pdf"
[ -s "$target" ] || fail "no PDF at $target ($(ls "$HOME/out"))"
if command -v pdffonts >/dev/null 2>&1; then
  check_eq "every font embedded" "" "$(pdffonts "$target" | tail -n +3 | awk '$(NF-4) != "yes"')"
  text=$(pdftotext "$target" - | tr '\n' ' ')
  check_contains "chapters in order" "The Harbour The tide came in at dawn." "$text"
  check_contains "second chapter" "The Lighthouse Its beam swept the bay." "$text"
fi
stop_program
