# A non-fiction book's outline in the sidebar and on its own: the outline's
# sections are listed under its page as soon as the book opens, follow a
# heading edited in the outline, and bring the outline up when chosen; the
# outline exported as a Word document holds its sections.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Guide Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Section 1", "paras": ["It begins."]}]}]}')
reload_home
open_book "$folder"
sections() { js "Array.from(document.querySelectorAll('[data-testid=tree-outline-section]')).map(function (e) { return e.textContent; }).join('|')" | tr -d '"'; }
wait_js "sections in the sidebar" 'document.querySelectorAll("[data-testid=tree-outline-section]").length === 7'
check_eq "the built-in outline's sections" "Book Explanation|Book Background|Target Audience|Competition Analysis|Introduction|Chapters|Conclusion" "$(sections)"

# A section chosen in the sidebar opens the outline page.
click_xpath '//*[@data-testid="tree-outline-section"][contains(., "Conclusion")]'
wait_js "outline shown" '(function () { var d = document.querySelector("[data-testid=outline-document]"); return !!d && d.getAttribute("data-sections") === "7" && !!d.querySelector(".ProseMirror"); })()'
click_xpath '//*[@data-testid="outline-editor"]//h1[contains(., "Conclusion")]'
until_js "caret in the heading" "(function () { var n = document.getSelection().anchorNode; return !!n && (n.textContent || '').indexOf('Conclusion') >= 0; })()"
focus_window
xdotool key End
xdotool type --delay 20 ' and next steps'
wait_js "the sidebar follows the heading" "document.querySelectorAll('[data-testid=tree-outline-section]')[6].textContent === 'Conclusion and next steps'"

# Exported as Word: the file is written where the dialog says, with the sections as its chapters.
mkdir -p "$HOME/out"
click_css '[data-testid=outline-export]'
click_css '[data-testid=outline-export-docx]'
save_into "$HOME/out" "Export the outline"
wait_js "outline saved notice" "$(notice_seen 'Outline saved')" 600
OUT="$HOME/out/Guide Book - Outline.docx"
[ -f "$OUT" ] || fail "no exported outline in $(ls "$HOME/out")"
body=$(unzip -p "$OUT" word/document.xml) || fail "the outline is not a Word document"
check_contains "first section" "Book Explanation" "$body"
check_contains "edited section" "Conclusion and next steps" "$body"
# The edit reached the book too.
wait_start 80; while waiting; do grep -q 'Conclusion and next steps' "$LIB/$folder/outline.json" 2>/dev/null && break; sleep 0.1; done
check_contains "outline written" '"text": "Conclusion and next steps"' "$(cat "$LIB/$folder/outline.json")"
