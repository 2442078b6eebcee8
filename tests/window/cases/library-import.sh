# The book form's other jobs in the real window: an uploaded cover picture, a
# Markdown import (refused for fiction, taken for non-fiction), two books put
# together, and edited details saved to disk.
. "$(dirname "$0")/cases/library-helpers.inc"
flat() { tr -d ' \n' <"$1"; }
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }
workspace_folder() { js "$(tid screen-workspace).dataset.folder" | tr -d '"'; }
new_book_opens() { # name folder-it-must-not-be
  wait_js "$1" "$(tid screen-workspace) && $(tid screen-workspace).dataset.folder && $(tid screen-workspace).dataset.folder !== '$2'"
}

# A 1 x 1 PNG and a small Markdown book.
printf '%s' 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==' | base64 -d >"$WORK/cover.png"
printf '# Rivers\n\nWater runs down to the sea.\n\n# Hills\n\nThe hills stand still.\n' >"$WORK/Field Notes.md"

start_home
wait_js "welcome card" "$(tid welcome-no)"
click_css '[data-testid=welcome-no]'

# A new book with an uploaded cover.
click_css '[data-testid=create-book]'
wait_js "the form" "$(tid details-title)"
type_css '[data-testid=details-title]' 'Painted Sky'
type_css '[data-testid=details-cover-file]' "$WORK/cover.png"
wait_js "the picture is previewed" "document.querySelector('[data-testid=details-cover] img')"
click_css '[data-testid=details-submit]'
new_book_opens "the book with a cover opens" "-"
painted=$(workspace_folder)
check_contains "uploaded cover in the manifest" '"coverImage":{"kind":"uploaded","path":"cover.jpg","generatedSeed":null}' "$(flat "$LIB/$painted/manifest.json")"
[ -s "$LIB/$painted/cover.jpg" ] || fail "no cover.jpg in the book"
log "ok   [$CASE] cover.jpg stored"

# Markdown: refused for fiction, imported for non-fiction with the file's name as title.
click_css '[data-testid=go-home]'
click_css '[data-testid=create-book]'
click_css '[data-testid=details-mode-import]'
wait_js "import mode" "$(tid book-details).dataset.mode === 'import'"
type_css '[data-testid=details-import-file]' "$WORK/Field Notes.md"
wait_js "title from the file name" "$(tid details-title).value === 'Field Notes'"
click_css '[data-testid=details-submit]'
wait_js "Markdown refused for fiction" "$(tid details-error) && $(tid details-error).textContent === 'Markdown can be imported into a non-fiction book. Choose Non-fiction, or pick a Word document.'"
click_css '[data-testid=details-type-nonfiction]'
click_css '[data-testid=details-submit]'
new_book_opens "the imported book opens" "$painted"
notes=$(workspace_folder)
m=$(flat "$LIB/$notes/manifest.json")
check_contains "imported title" '"title":"FieldNotes"' "$m"
check_contains "first chapter" '"title":"Rivers"' "$m"
check_contains "second chapter" '"title":"Hills"' "$m"
check_contains "non-fiction" '"bookType":"nonfiction"' "$m"

# Two books put together: the originals stay.
click_css '[data-testid=go-home]'
click_css '[data-testid=create-book]'
click_css '[data-testid=details-mode-merge]'
wait_js "the books to choose" "document.querySelectorAll('[data-testid=details-merge-book]').length === 2"
click_css "[data-testid=details-merge-book][data-folder=\\\"$painted\\\"]"
click_css '[data-testid=details-submit]'
wait_js "one book is refused" "$(tid details-error) && $(tid details-error).textContent === 'Choose at least two books to put together.'"
click_css "[data-testid=details-merge-book][data-folder=\\\"$notes\\\"]"
type_css '[data-testid=details-title]' 'Omnibus'
click_css '[data-testid=details-submit]'
new_book_opens "the merged book opens" "$painted"
merged=$(workspace_folder)
[ "$merged" != "$notes" ] || fail "the merge opened a source book"
wait_js "merge notice" "$(notice_seen 'Your books are one')"
check_contains "merged title" '"title":"Omnibus"' "$(flat "$LIB/$merged/manifest.json")"
[ -f "$LIB/$painted/manifest.json" ] && [ -f "$LIB/$notes/manifest.json" ] || fail "a source book is gone"
log "ok   [$CASE] the originals are still there"

# Edited details reach the disk.
click_css '[data-testid=go-home]'
wait_js "three books" "document.querySelectorAll('[data-testid=book-tile]').length === 3"
click_css "[data-testid=book-tile][data-folder=\\\"$painted\\\"] .tile-actions button"
wait_js "edit form" "$(tid book-details) && $(tid book-details).dataset.mode === 'edit' && $(tid details-title).value === 'Painted Sky'"
type_css '[data-testid=details-subtitle]' 'A Story in Colour'
click_css '[data-testid=details-submit]'
wait_js "back home after saving" "$(tid screen-home)"
check_contains "subtitle on disk" '"subtitle":"AStoryinColour"' "$(flat "$LIB/$painted/manifest.json")"
check_contains "cover kept" '"path":"cover.jpg"' "$(flat "$LIB/$painted/manifest.json")"
stop_program
