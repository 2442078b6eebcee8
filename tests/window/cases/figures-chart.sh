# Non-fiction: Insert > Chart opens the chart editor on the default table; a
# changed cell is drawn in the preview, "Add chart" puts the chart in the page
# and the scene; "Edit" reopens it, and a changed figure is redrawn and saved.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Chart Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Sales", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Figures of the year.", "After the chart."]}]}]}')
file=$(scene_file "$folder" sec-1)
reload_home
open_book "$folder"
wait_text "Figures of the year."
wait_editor saved

focus_window
click_block "Figures of the year."
click_css '[data-testid=toolbar-tab-insert]'
click_css '[data-testid=tool-chart]'
wait_js "chart editor open" "document.querySelector('[data-testid=figure-editor][data-kind=chart]')" 300
check_eq "titled for a new chart" '"Add a chart"' "$(js "document.querySelector('[data-testid=figure-editor] h2').textContent")"

# The first quarter's figure becomes 31.
click_field chart-cell-1-1
xdotool key ctrl+a
xdotool type --delay 30 "31"
until_js "cell typed" "document.querySelector('[data-testid=chart-cell-1-1]').value === '31'"
until_js "preview redrawn" "Array.from(document.querySelectorAll('[data-testid=figure-preview] text')).some(function (t) { return t.textContent === '31'; })"
click_css '[data-testid=figure-save]'
until_js "editor closed" "!document.querySelector('[data-testid=figure-editor]')"
wait_js "chart in the page" "document.querySelector('[data-testid=editor] [data-testid=figure][data-type=chart] svg')"
wait_saved_change
check_eq "one chart saved" 1 "$(count_in "$file" '"type": "chart"')"
check_contains "its table saved" '"31"' "$(cat "$file")"

# Edit from the block toolbar: the second quarter becomes 77.
js "$(ed_expr 'edWatch()') && (window.__edMark = window.__edStates.length), 1" >/dev/null
js "document.querySelector('[data-testid=editor] [data-testid=figure]').dispatchEvent(new MouseEvent('mouseover', {bubbles: true})), 1" >/dev/null
click_css '[data-testid=editor] [data-testid=figure] [data-testid=figure-edit]'
wait_js "chart editor reopened" "document.querySelector('[data-testid=figure-editor][data-kind=chart]')" 300
check_eq "titled for a change" '"Change the chart"' "$(js "document.querySelector('[data-testid=figure-editor] h2').textContent")"
click_field chart-cell-2-1
xdotool key ctrl+a
xdotool type --delay 30 "77"
until_js "second cell typed" "document.querySelector('[data-testid=chart-cell-2-1]').value === '77'"
click_css '[data-testid=figure-save]'
until_js "redrawn in the page" "Array.from(document.querySelectorAll('[data-testid=editor] [data-testid=figure] text')).some(function (t) { return t.textContent === '77'; })"
wait_saved_change
check_contains "the change saved" '"77"' "$(cat "$file")"
check_eq "still one chart" 1 "$(count_in "$file" '"type": "chart"')"
check_contains "the words around it kept" '"After the chart."' "$(cat "$file")"
stop_program
