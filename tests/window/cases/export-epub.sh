# Ctrl+P in a book opens the export window; choosing EPUB and exporting asks for
# the place with the title's clean name proposed, writes the e-book there and
# offers "Open folder".
. "$(dirname "$0")/cases/editor-helpers.inc"
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

editor_start
folder=$(make_book '{"title": "A/B: C?", "chapters": [{"id": "ch-one", "title": "The Harbour", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["The tide came in at dawn."]},
  {"id": "sc-2", "title": "Scene 2", "paras": ["Gulls rose over the quay."]}]}]}')
reload_home
open_book "$folder"
wait_text "The tide came in at dawn."
wait_editor saved

mkdir -p "$HOME/out"
focus_window
xdotool key ctrl+p
wait_js "export window open" "$(tid export-window) && $(tid export-window).dataset.ready === 'true'"
check_eq "print and eBook purpose" '"publish"' "$(js "$(tid export-window).dataset.purpose")"
click_css '[data-testid=export-format-epub]'
wait_js "EPUB chosen" "$(tid export-format-epub).dataset.selected === 'true'"
click_css '[data-testid=export-run]'

# The save dialog: the proposed name stays, the folder is typed in front of it.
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

wait_js "export finished" "$(tid export-status) && $(tid export-status).dataset.state === 'done'" 600
check_eq "status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
target="$HOME/out/AB C.epub"
[ -s "$target" ] || fail "no e-book at $target ($(ls "$HOME/out"))"
check_eq "mimetype first" "application/epub+zip" "$(unzip -p "$target" mimetype)"
check_contains "the chapter is in the book" "Gulls rose over the quay." "$(unzip -p "$target" OEBPS/chapter-001.xhtml)"
wait_js "exported notice with Open folder" "Array.from(document.querySelectorAll('[data-testid=notice]')).some(function (n) { return n.textContent.indexOf('Book has been exported') >= 0 && !!Array.from(n.querySelectorAll('button')).find(function (b) { return b.textContent === 'Open folder'; }); })"
stop_program
