# A save that fails (the scene's file cannot be replaced) is shown as an error,
# the editor keeps the text, and the next change saves everything typed.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Failing Disk", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["A line before trouble."]}]}]}')
reload_home
open_book "$folder"
wait_text "A line before trouble."
wait_editor saved

# A folder in the file's place: nothing can be renamed over it, even as root.
file=$(scene_file "$folder" sc-1)
rm -f "$file"
mkdir "$file"
: >"$file/in-the-way"

focus_window
click_block "A line before trouble."
xdotool type --delay 20 ' Typed while it fails.'
wait_text "A line before trouble. Typed while it fails."
wait_editor error 100
check_eq "the folder in the way is untouched" "in-the-way" "$(ls "$file")"
check_eq "the editor keeps the text" '"A line before trouble. Typed while it fails."' "$(editor_text)"

# Once the file can be written again, the next change saves all of it.
rm -rf "$file"
xdotool type --delay 20 ' More.'
wait_text "Typed while it fails. More."
wait_editor saved
check_contains "everything typed is saved" 'A line before trouble. Typed while it fails. More.' "$(cat "$file")"
