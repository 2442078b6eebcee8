# The manuscript tree: a new chapter is numbered after the highest "Chapter N"
# title (9b counts as 9), gets a scene file of its own and opens for writing;
# renaming a chapter in place writes the manifest. Opening the book puts the
# cursor in the text; the tree answers the arrow keys, F2 and Enter.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Tree Book", "chapters": [
  {"id": "ch-two", "title": "Chapter 2", "scenes": [{"id": "sc-a", "title": "Scene 1", "paras": ["In chapter two."]}]},
  {"id": "ch-nine", "title": "Chapter 9b", "scenes": [{"id": "sc-b", "title": "Scene 1", "paras": ["In chapter nine."]}]}]}')
manifest="$LIB/$folder/manifest.json"
reload_home
open_book "$folder"
wait_text "In chapter two."
wait_editor saved
focus_window
until_js "caret in the text on opening" 'document.activeElement && document.activeElement.classList.contains("ProseMirror")'
xdotool type --delay 20 ' Typed at once.'
wait_text "In chapter two. Typed at once."
wait_saved_change

click_css '[data-testid=tree-add-chapter]'
wait_js "third chapter in the tree" 'document.querySelectorAll("[data-testid=tree-chapter]").length === 3'
check_contains "new chapter's title" 'Chapter 10' "$(js 'document.querySelectorAll("[data-testid=tree-chapter]")[2].textContent')"
new_scene=$(js 'document.querySelectorAll("[data-testid=tree-chapter]")[2].querySelector("[data-testid=tree-scene]").getAttribute("data-scene")' | tr -d '"')
case "$new_scene" in ''|*[!A-Za-z0-9_-]*) fail "new chapter's scene id: [$new_scene]" ;; esac
wait_start 50; while waiting; do grep -q '"title": "Chapter 10"' "$manifest" && break; sleep 0.1; done
check_contains "new chapter in the manifest" '"title": "Chapter 10"' "$(cat "$manifest")"
check_contains "new chapter is the last edit position" "\"sceneId\": \"$new_scene\"" "$(cat "$manifest")"
[ -f "$(scene_file "$folder" "$new_scene")" ] || fail "no scene file for the new chapter"

# The new chapter is open: what is typed goes into its scene file.
wait_editor saved
focus_window
click_css '[data-testid=editor] .ProseMirror'
until_js "caret in the new chapter" 'document.activeElement && document.activeElement.classList.contains("ProseMirror")'
xdotool type --delay 20 'A fresh start.'
wait_text "A fresh start."
wait_saved_change
check_contains "typed into the new chapter's scene" 'A fresh start.' "$(cat "$(scene_file "$folder" "$new_scene")")"
check_eq "the other scenes did not get it" 0 "$(cat "$(scene_file "$folder" sc-a)" "$(scene_file "$folder" sc-b)" | grep -c 'fresh start')"

# Renaming in place.
click_css '[data-testid=tree-chapter][data-chapter=ch-two] > :first-child [data-testid=tree-rename]'
until_js "title field focused" 'document.activeElement && document.activeElement.tagName === "INPUT"'
xdotool key ctrl+a
xdotool type --delay 20 'The Beginning'
xdotool key Return
wait_js "renamed in the tree" '(document.querySelector("[data-testid=tree-chapter][data-chapter=ch-two]").textContent || "").indexOf("The Beginning") >= 0'
wait_start 50; while waiting; do grep -q '"title": "The Beginning"' "$manifest" && break; sleep 0.1; done
check_contains "renamed in the manifest" '"title": "The Beginning"' "$(cat "$manifest")"
check_eq "the other chapters keep their titles" 2 "$(grep -c '"title": "Chapter \(9b\|10\)"' "$manifest")"

# The tree from the keyboard: the arrows move, F2 renames, Enter goes into the text.
js 'document.querySelector("[data-tree-id=\"c:ch-two\"]").focus()' >/dev/null
until_js "chapter focused" 'document.activeElement && document.activeElement.dataset.treeId === "c:ch-two"'
xdotool key Down
until_js "arrow down to its scene" 'document.activeElement && document.activeElement.dataset.treeId === "s:sc-a"'
xdotool key Down
until_js "arrow down to the next chapter" 'document.activeElement && document.activeElement.dataset.treeId === "c:ch-nine"'
xdotool key F2
until_js "F2 opens the title field" 'document.activeElement && document.activeElement.tagName === "INPUT"'
xdotool key Escape
wait_js "Escape leaves the title" '!document.querySelector("[data-testid=tree-rename-input]")'
js 'document.querySelector("[data-tree-id=\"s:sc-b\"]").focus()' >/dev/null
xdotool key Return
until_js "Enter puts the caret in that scene" 'document.activeElement && document.activeElement.classList.contains("ProseMirror") && document.activeElement.textContent.indexOf("In chapter nine.") >= 0'
xdotool type --delay 20 ' More.'
wait_text "In chapter nine. More."
wait_saved_change
check_contains "typed after Enter lands in that scene" 'In chapter nine. More.' "$(cat "$(scene_file "$folder" sc-b)")"

# Dragging a scene's row onto another chapter's scene moves it there.
page_origin
drag '[data-scene=sc-b] > .ws-tree-row' '[data-scene=sc-a] > .ws-tree-row'
wait_js "the scene moved in the tree" '(function () { var ids = Array.prototype.map.call(document.querySelectorAll("[data-testid=tree-chapter][data-chapter=ch-two] [data-testid=tree-scene]"), function (e) { return e.getAttribute("data-scene"); }); return ids.join(",") === "sc-b,sc-a"; })()'
wait_start 50; while waiting; do [ "$(python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); print(",".join(s["id"] for s in m["structure"][0]["scenes"]))' "$manifest")" = "sc-b,sc-a" ] && break; sleep 0.1; done
check_eq "the move in the manifest" "sc-b,sc-a" "$(python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); print(",".join(s["id"] for s in m["structure"][0]["scenes"]))' "$manifest")"
