# Deleting a chapter from the tree: Ctrl+Z outside the text brings it back
# with its words; deleted again and its notice gone, its scene's last text is
# still in version history and comes back from there with its chapter.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Deleting Chapters", "chapters": [
  {"id": "ch-one", "title": "Chapter 1", "scenes": [{"id": "sc-1", "title": "Scene 1", "paras": ["Words of the first chapter."]}]},
  {"id": "ch-two", "title": "Chapter 2", "scenes": [{"id": "sc-2", "title": "Scene 2", "paras": ["Words of the second chapter."]}]}]}')
manifest="$LIB/$folder/manifest.json"
chapter_order() { grep -o '"id": "ch-[a-z]*"' "$manifest" | sed 's/.*"\(ch-[a-z]*\)"/\1/' | tr '\n' ' '; }
wait_order() {
  wait_start 50; while waiting; do [ "$(chapter_order)" = "$1" ] && break; sleep 0.1; done
  check_eq "$2" "$1" "$(chapter_order)"
}
notice='Array.from(document.querySelectorAll("[data-testid=notice]")).map(function (n) { return n.textContent; }).join(" | ")'
reload_home
open_book "$folder"
open_scene sc-2
wait_text "Words of the second chapter."
wait_editor saved

focus_window
click_css '[data-testid=tree-chapter][data-chapter=ch-one] [data-testid=tree-delete]'
wait_js "deletion notice" "$notice.indexOf('Chapter deleted') >= 0"
wait_order "ch-two " "structure without the chapter"
[ -e "$(scene_file "$folder" sc-1)" ] && fail "the deleted scene's file is still there"
# The delete button went with its chapter: the key goes to the page, not a text field.
wait_js "nothing typed into" '!document.activeElement || !document.activeElement.isContentEditable'
xdotool key ctrl+z
wait_js "chapter back in the tree" 'document.querySelector("[data-testid=tree-scene][data-scene=sc-1]")'
wait_order "ch-one ch-two " "structure with the chapter at its place"
check_contains "the scene's words are back" 'Words of the first chapter.' "$(cat "$(scene_file "$folder" sc-1)")"
wait_js "its notice went with the undo" "$notice.indexOf('Chapter deleted') < 0"

click_css '[data-testid=tree-chapter][data-chapter=ch-one] [data-testid=tree-delete]'
wait_js "deletion notice" "$notice.indexOf('Chapter deleted') >= 0"
wait_order "ch-two " "structure without the chapter again"
click_xpath '//*[@data-testid="notice"][contains(., "Chapter deleted")]//button[@aria-label="Close"]'
wait_js "notice dismissed" "$notice.indexOf('Chapter deleted') < 0"

click_xpath '//*[@data-testid="save-state"]'
wait_js "history panel open" 'document.querySelector("[data-testid=history-panel] [data-testid=history-deleted]")'
click_css '[data-testid=history-panel] [data-testid=history-deleted]'
click_css '[data-testid=history-deleted-item][data-scene=sc-1]'
wait_js "the deleted scene's versions" 'document.querySelectorAll("[data-testid=history-panel] [data-testid=history-item]").length >= 1'
click_css '[data-testid=history-panel] [data-testid=history-item]'
wait_js "preview of its last text" "(document.querySelector('[data-testid=history-panel]').textContent || '').indexOf('Words of the first chapter.') >= 0"
click_xpath '//*[@data-testid="history-panel"]//button[normalize-space(.)="Bring this scene back"]'
wait_js "history panel closed" '!document.querySelector("[data-testid=history-panel]")'
wait_js "scene back in the tree" 'document.querySelector("[data-testid=tree-scene][data-scene=sc-1]")'
wait_order "ch-two ch-one " "the chapter comes back at the end with its scene"
check_contains "the scene's words are back" 'Words of the first chapter.' "$(cat "$(scene_file "$folder" sc-1)")"
open_scene sc-1
wait_text "Words of the first chapter."
