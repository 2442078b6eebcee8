# The PDF export in the real window: fonts embedded, the
# chapters readable in order, written where the save dialog was pointed.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Tidewater", "chapters": [
  {"id": "ch-one", "title": "The Harbour", "scenes": [{"id": "sc-1", "title": "Scene 1", "paras": ["The tide came in at dawn."], "repeat": 40}]},
  {"id": "ch-two", "title": "The Lighthouse", "scenes": [{"id": "sc-2", "title": "Scene 1", "paras": ["Its beam swept the bay."], "repeat": 40}]}]}')
reload_home
open_book "$folder"
wait_text "The tide came in at dawn."
wait_editor saved

mkdir -p "$HOME/out"
export_as pdf PDF
save_into "$HOME/out"

wait_js "export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
check_eq "status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
target="$HOME/out/Tidewater.pdf"
[ -s "$target" ] || fail "no PDF at $target ($(ls "$HOME/out"))"
command -v pdffonts >/dev/null 2>&1 || fail "pdffonts is missing: scripts/install-deps.sh installs poppler-utils"
check_eq "every font embedded" "" "$(pdffonts "$target" | tail -n +3 | awk '$(NF-4) != "yes"')"
text=$(pdftotext "$target" - | tr '\n' ' ')
check_contains "chapters in order" "The Harbour The tide came in at dawn." "$text"
check_contains "second chapter" "The Lighthouse Its beam swept the bay." "$text"
stop_program
