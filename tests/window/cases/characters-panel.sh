# The characters panel beside a scene: who is in the scene and everyone else,
# the names marked in the text, and "Link to…" tying selected words to a
# character who exists; the open state outlives a restart of the page.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Panel Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Mara waited by the door.", "The tall stranger came in."]}]}]}')
scene=$(scene_file "$folder" sc-1)
char() { printf '{"schemaVersion": 1, "id": "%s", "name": "%s", "fields": [], "portraitPath": null, "order": %s}' "$1" "$2" "$3"; }
r=$(value_of "$(run_js "$ED_JS Promise.all([
    edIpc('write_character', {folderName: '$folder', character: $(char mara 'Mara Vell' 0)}),
    edIpc('write_character', {folderName: '$folder', character: $(char rook 'Rook' 1)})
  ]).then(function () { done('ok'); }, function (e) { done('error ' + e); });")")
check_eq "cast written" '"ok"' "$r"
reload_home
open_book "$folder"
wait_text "The tall stranger came in."
wait_editor saved

click_css '[data-testid=workspace-characters]'
wait_js "panel ready" '(function () { var p = document.querySelector("[data-testid=characters-panel]"); return !!p && p.getAttribute("data-state") === "ready"; })()'
wait_js "Mara is in this scene, Rook is not" '(function () {
  var here = document.querySelector("[data-testid=panel-here]").textContent, others = document.querySelector("[data-testid=panel-others]").textContent;
  return here.indexOf("Mara Vell") >= 0 && others.indexOf("Rook") >= 0 && here.indexOf("Rook") < 0; })()'
wait_js "Mara marked in the text" '(function () { var m = document.querySelector("[data-testid=editor] .vn-cast-name"); return !!m && m.textContent === "Mara" && m.getAttribute("data-character") === "mara"; })()'
check_eq "the open state is kept" '"1"' "$(js 'localStorage.getItem("tamsu:characters-open")')"

# "tall stranger" selected by keys: after "The " to the end of "stranger".
focus_window
click_block_start "The tall stranger"
xdotool key ctrl+Right
xdotool key shift+ctrl+Right shift+ctrl+Right
until_js "the words selected" 'String(document.getSelection()).trim() === "tall stranger"'
wait_js "the panel offers Link to" 'document.querySelector("[data-testid=panel-link]")'
click_css '[data-testid=panel-link]'
wait_js "the picker open" 'document.querySelector("[data-testid=panel-link-choice][data-id=rook]")'
click_css '[data-testid=panel-link-choice][data-id=rook]'
wait_saved_change
wait_start 50; while waiting; do grep -q '"characterId": "rook"' "$scene" && break; sleep 0.1; done
check_contains "the words are linked to Rook" '"characterId": "rook"' "$(cat "$scene")"
wait_js "Rook is in this scene now" 'document.querySelector("[data-testid=panel-here]").textContent.indexOf("Rook") >= 0'

# A name in the panel opens the full profile.
click_css '[data-testid=panel-character][data-id=mara]'
wait_js "Mara's profile shown" '(function () { var p = document.querySelector("[data-testid=character-profile]"); return !!p && p.getAttribute("data-id") === "mara"; })()'
