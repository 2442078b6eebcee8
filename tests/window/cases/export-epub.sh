# Ctrl+P in a book opens the export window; choosing EPUB and exporting asks for
# the place with the title's clean name proposed, writes the e-book there and
# offers "Open folder".
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "A/B: C?", "chapters": [{"id": "ch-one", "title": "The Harbour", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["The tide came in at dawn."]},
  {"id": "sc-2", "title": "Scene 2", "paras": ["Gulls rose over the quay."]}]}]}')
reload_home
open_book "$folder"
wait_text "The tide came in at dawn."
wait_editor saved

mkdir -p "$HOME/out"
export_as epub EPUB
check_eq "print and eBook purpose" '"publish"' "$(js "$(tid export-window).dataset.purpose")"
save_into "$HOME/out"

wait_js "export finished" "$(tid export-status) && $(tid export-status).dataset.state === 'done'" 600
check_eq "status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
target="$HOME/out/AB C.epub"
[ -s "$target" ] || fail "no e-book at $target ($(ls "$HOME/out"))"
check_eq "mimetype first" "application/epub+zip" "$(unzip -p "$target" mimetype)"
check_contains "the chapter is in the book" "Gulls rose over the quay." "$(unzip -p "$target" OEBPS/chapter-001.xhtml)"
wait_js "exported notice with Open folder" "Array.from(document.querySelectorAll('[data-testid=notice]')).some(function (n) { return n.textContent.indexOf('Book has been exported') >= 0 && !!Array.from(n.querySelectorAll('button')).find(function (b) { return b.textContent === 'Open folder'; }); })"
stop_program
