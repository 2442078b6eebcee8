# A non-fiction chapter opened as one page starts with its title: editing the
# title renames the chapter in the book's manifest, and the title never goes
# into a scene's file; the section's own edit goes to its own file.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Field Guide", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Rivers of the North", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["The first section starts here."]},
  {"id": "sec-2", "title": "Section 2", "paras": ["The second section starts here."]}]}]}')
manifest="$LIB/$folder/manifest.json"
reload_home
open_book "$folder"
open_chapter ch-one
wait_text "Rivers of the North"
wait_editor saved
check_contains "the title comes first" 'Rivers of the NorthThe first section starts here.' "$(editor_text)"

focus_window
click_block "Rivers of the North"
xdotool type --delay 20 ' and South'
click_block "The second section starts here."
xdotool type --delay 20 ' Added.'
wait_text "The second section starts here. Added."
wait_saved_change
wait_start 50; while waiting; do grep -q '"title": "Rivers of the North and South"' "$manifest" && break; sleep 0.1; done
check_contains "chapter renamed in the manifest" '"title": "Rivers of the North and South"' "$(cat "$manifest")"
check_contains "the section's edit in its own file" 'The second section starts here. Added.' "$(cat "$(scene_file "$folder" sec-2)")"
for id in sec-1 sec-2; do
  f=$(scene_file "$folder" "$id")
  check_eq "no title text in $id" 0 "$(count_in "$f" 'Rivers of')"
  check_eq "no title node in $id" 0 "$(count_in "$f" 'chapterTitle')"
done
check_contains "the tree shows the new title" 'Rivers of the North and South' \
  "$(js 'document.querySelector("[data-testid=tree-chapter][data-chapter=ch-one]").textContent')"
