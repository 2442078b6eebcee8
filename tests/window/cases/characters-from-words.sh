# Words selected in a scene become a character: "Add as a character" in the
# editor's right-click menu makes a Minor character with that name and links
# the words to it; "Show in Characters" on the linked words opens the profile.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Linked Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Mara Vell walked in."]}]}]}')
scene=$(scene_file "$folder" sc-1)
reload_home
open_book "$folder"
wait_text "Mara Vell walked in."
wait_editor saved

focus_window
# select_name: the words "Mara Vell" selected by keys. Names are marked as
# misspelt, so the text around them lies in nodes of its own.
select_name() {
  click_block "walked in."
  xdotool key Home
  until_js "caret at the start" '(function () { var s = document.getSelection(); return s.isCollapsed && s.anchorOffset === 0; })()'
  xdotool key shift+ctrl+Right shift+ctrl+Right
  until_js "the name selected" 'String(document.getSelection()).trim() === "Mara Vell"'
}
select_name

# menu_on_selection: the right-click menu opened over the selected words.
menu_on_selection() {
  js '(function () { var r = document.getSelection().getRangeAt(0).getBoundingClientRect();
    document.querySelector("[data-testid=editor] .ProseMirror").dispatchEvent(new MouseEvent("contextmenu",
      {bubbles: true, cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, button: 2}));
    return 1; })()' >/dev/null
  wait_js "the editor's menu open" 'document.querySelector("[data-testid=editor-context-menu]")'
}
menu_on_selection
check_eq "the menu offers the words as a character" '"Add as a character"' "$(js 'document.querySelector("[data-testid=menu-new-character]").textContent.trim()')"
click_css '[data-testid=menu-new-character]'
wait_js "the character created" "$(notice_seen 'Created "Mara Vell"')"
wait_saved_change
wait_start 50; while waiting; do grep -q '"characterLink"' "$scene" && break; sleep 0.1; done
check_contains "the words are linked" '"characterLink"' "$(cat "$scene")"
id=$(sed -n 's/.*"characterId": *"\([^"]*\)".*/\1/p' "$scene" | head -n1)
[ -n "$id" ] || fail "no character id on the link"
file="$LIB/$folder/characters/$id.json"
[ -f "$file" ] || fail "no file for the linked character"
check_contains "named from the words" '"name": "Mara Vell"' "$(cat "$file")"
check_contains "made from the Minor character template" '"templateId": "minor"' "$(cat "$file")"

# The linked words open the profile.
focus_window
select_name
menu_on_selection
click_css '[data-testid=menu-show-character]'
wait_js "the profile shown" "(function () { var p = document.querySelector('[data-testid=character-profile]'); return !!p && p.getAttribute('data-id') === '$id'; })()"
