# The outline document of a non-fiction book: the built-in outline opens with
# its sections, and words typed into it are written to outline.json.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Guide Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Section 1", "paras": ["It begins."]}]}]}')
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-outline]'
wait_js "outline shown with its sections" '(function () { var d = document.querySelector("[data-testid=outline-document]"); return !!d && d.getAttribute("data-sections") === "7" && !!d.querySelector(".ProseMirror"); })()'
click_xpath '//*[@data-testid="outline-editor"]//h1[contains(., "Conclusion")]'
until_js "caret in the heading" "(function () { var n = document.getSelection().anchorNode; return !!n && (n.textContent || '').indexOf('Conclusion') >= 0; })()"
focus_window
xdotool key End
xdotool type --delay 20 ' and next steps'
FILE="$LIB/$folder/outline.json"
wait_start 80; while waiting; do grep -q 'Conclusion and next steps' "$FILE" 2>/dev/null && break; sleep 0.1; done
check_contains "outline written" '"text": "Conclusion and next steps"' "$(cat "$FILE" 2>/dev/null)"
check_contains "as version 1" '"schemaVersion": 1' "$(cat "$FILE")"
