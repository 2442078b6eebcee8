# Version history: restoring an earlier version shows it in the editor and
# saves it, with the text it replaced kept in the history; a scene refused as
# newer is restored by writing the version directly, and the refused file is
# kept in the history byte for byte.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "History Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["The old first line."]},
  {"id": "sc-2", "title": "Scene 2", "paras": ["Words from the saved version."]}]}]}')
for id in sc-1 sc-2; do
  check_eq "snapshot of $id" '"200 null"' "$(ipc snapshot_scene_now "{\"folderName\":\"$folder\",\"sceneId\":\"$id\"}")"
done
refused=$(scene_file "$folder" sc-2)
cat >"$refused" <<'EOF'
{
  "schemaVersion": 2,
  "id": "sc-2",
  "wordCount": 4,
  "updatedAt": "2031-01-01T00:00:00+00:00",
  "doc": {"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "Text from a later version."}]}]}
}
EOF
cp "$refused" "$WORK/refused.json"
history_dir() { printf '%s' "$LIB/$folder/history/$1"; }

reload_home
open_book "$folder"
wait_text "The old first line."
wait_editor saved

# restore_newest OPENER-XPATH PREVIEW: opens the history with a real click on
# the opener, picks the newest version (listed first), checks its preview and
# restores it.
restore_newest() {
  click_xpath "$1"
  wait_js "history panel open" 'document.querySelectorAll("[data-testid=history-panel] [data-testid=history-item]").length >= 1'
  click_css '[data-testid=history-panel] [data-testid=history-item]'
  wait_js "preview of that version" "(document.querySelector('[data-testid=history-panel]').textContent || '').indexOf('$2') >= 0"
  click_xpath '//*[@data-testid="history-panel"]//button[normalize-space(.)="Restore this version"]'
  wait_js "history panel closed" '!document.querySelector("[data-testid=history-panel]")'
}

# A readable scene: the restored text replaces the typed one and is saved.
focus_window
click_block "The old first line."
xdotool type --delay 20 ' Newer words.'
wait_text "The old first line. Newer words."
wait_saved_change
restore_newest '//*[@data-testid="save-state"]' 'The old first line.'
wait_js "restored text shown" "$(ed_expr "edText() === 'The old first line.'")"
wait_saved_change
check_eq "restored scene saved without the newer words" 0 "$(count_in "$(scene_file "$folder" sc-1)" 'Newer words.')"
check_contains "restored scene saved with its old text" 'The old first line.' "$(cat "$(scene_file "$folder" sc-1)")"
check_eq "the replaced text is kept in the history" 1 "$(cat "$(history_dir sc-1)"/*.json | grep -c 'The old first line. Newer words.')"

# A refused scene: restoring writes the version, the refused file is kept.
open_scene sc-2
wait_editor unreadable
restore_newest '//*[@data-testid="editor-unreadable"]//button[contains(., "Version history")]' 'Words from the saved version.'
wait_text "Words from the saved version."
wait_editor saved
file=$(scene_file "$folder" sc-2)
check_contains "restored version written" 'Words from the saved version.' "$(cat "$file")"
check_contains "restored version readable" '"schemaVersion": 1' "$(cat "$file")"
kept=0
for f in "$(history_dir sc-2)"/*.json; do cmp -s "$f" "$WORK/refused.json" && kept=$((kept + 1)); done
check_eq "the refused file is kept in the history byte for byte" 1 "$kept"
