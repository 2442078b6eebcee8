# Deleting the scene being written (its last words not saved yet) from the
# tree: the file and its entry go, the chapter's next scene is shown, and Undo
# in the notice brings the scene back at its place with those last words.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Deleting", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["First stays."]},
  {"id": "sc-2", "title": "Scene 2", "paras": ["Second goes."]},
  {"id": "sc-3", "title": "Scene 3", "paras": ["Third stays."]}]}]}')
manifest="$LIB/$folder/manifest.json"
scene_order() { grep -o '"id": "sc-[0-9]"' "$manifest" | sed 's/.*"\(sc-[0-9]\)"/\1/' | tr '\n' ' '; }
reload_home
open_book "$folder"
open_scene sc-2
wait_text "Second goes."
wait_editor saved

focus_window
click_block "Second goes."
xdotool type --delay 20 ' Last words.'
wait_text "Second goes. Last words."
click_css '[data-testid=tree-scene][data-scene=sc-2] [data-testid=tree-delete]'
notice='Array.from(document.querySelectorAll("[data-testid=notice]")).map(function (n) { return n.textContent; }).join(" | ")'
wait_js "deletion notice" "$notice.indexOf('Scene deleted') >= 0 && $notice.indexOf('\"Scene 2\" was removed.') >= 0"
wait_js "scene gone from the tree" '!document.querySelector("[data-testid=tree-scene][data-scene=sc-2]")'
[ -e "$(scene_file "$folder" sc-2)" ] && fail "the deleted scene's file is still there"
check_eq "structure without the scene" "sc-1 sc-3 " "$(scene_order)"
wait_text "First stays."

click_xpath '//*[@data-testid="notice"][contains(., "Scene deleted")]//button[normalize-space(.)="Undo"]'
wait_js "scene back in the tree" 'document.querySelector("[data-testid=tree-scene][data-scene=sc-2]")'
wait_start 50; while waiting; do [ "$(scene_order)" = "sc-1 sc-2 sc-3 " ] && break; sleep 0.1; done
check_eq "structure with the scene at its place" "sc-1 sc-2 sc-3 " "$(scene_order)"
check_contains "the scene's last words are back" 'Second goes. Last words.' "$(cat "$(scene_file "$folder" sc-2)")"
open_scene sc-2
wait_text "Second goes. Last words."
