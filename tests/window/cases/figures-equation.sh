# Non-fiction: Insert > Equation opens the math field; a formula typed in it
# is typeset in the preview, and "Add equation" puts it in the page (drawn by
# the typesetter) and in the scene as TeX.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Maths Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Powers", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["A formula follows."]}]}]}')
file=$(scene_file "$folder" sec-1)
reload_home
open_book "$folder"
wait_text "A formula follows."
wait_editor saved

focus_window
click_block "A formula follows."
click_css '[data-testid=toolbar-tab-insert]'
click_css '[data-testid=tool-equation]'
wait_js "equation editor open" "document.querySelector('[data-testid=equation-editor] math-field')" 600
until_js "math field focused" "document.activeElement && document.activeElement.tagName === 'MATH-FIELD'"
xdotool type --delay 60 "x^2"
xdotool key Right
xdotool type --delay 60 "+1"
until_js "typed into the field" "document.querySelector('[data-testid=equation-tex]').value.replace(/\\s/g, '') === 'x^2+1'"
wait_js "typeset preview" "document.querySelector('[data-testid=equation-preview]').dataset.state === 'ready' && !!document.querySelector('[data-testid=equation-preview] svg')" 300
click_css '[data-testid=equation-save]'
until_js "editor closed" "!document.querySelector('[data-testid=equation-editor]')"
wait_js "typeset in the page" "(function () { var e = document.querySelector('[data-testid=editor] [data-testid=equation]'); return !!e && e.dataset.state === 'ready' && !!e.querySelector('svg'); })()" 300
wait_saved_change
check_eq "one equation saved" 1 "$(count_in "$file" '"type": "equation"')"
check_contains "as its TeX" '"tex": "x^2+1"' "$(tr -d ' ' < "$file" | sed 's/"tex":/"tex": /')"
stop_program
