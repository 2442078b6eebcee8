# Non-fiction: Insert > Chart opens the chart editor on the default table; a
# changed cell is drawn in the preview, "Add chart" puts the chart in the page
# and the scene; "Edit" reopens it, and a changed figure is redrawn and saved.
# The block bar then places the picked chart (Wrap, Free, a caption), each
# stored on the node and shown in the page, and a drag of its Move handle
# carries it above the first paragraph.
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

# The block bar: a click on the chart picks it and shows the figure's buttons.
fig="document.querySelector('[data-testid=editor] [data-testid=figure][data-type=chart]')"
click_css '[data-testid=editor] [data-testid=figure][data-type=chart] [data-testid=figure-drawing]'
wait_js "block bar for the chart" "document.querySelector('[data-testid=block-bar][data-block=chart]')"
check_eq "no Over the text for a chart" false "$(js "!!document.querySelector('[data-testid=block-over]')")"
click_css '[data-testid=block-wrap]'
until_js "text beside the chart" "$fig.dataset.beside === 'left'"
wait_saved_change
check_contains "wrap stored" '"wrap": true' "$(cat "$file")"
click_css '[data-testid=block-free]'
until_js "the chart placed by hand" "$fig.hasAttribute('data-free')"
wait_saved_change
check_contains "free stored" '"free": true' "$(cat "$file")"
click_field block-caption
xdotool type --delay 30 "Sales by quarter"
xdotool key Return
until_js "caption under the chart" "$fig.querySelector('.vn-figure-caption').textContent === 'Sales by quarter'"
wait_saved_change
check_contains "caption stored" '"caption": "Sales by quarter"' "$(cat "$file")"

# Move: the handle dragged up over the first paragraph puts the chart before it.
js "$fig.dispatchEvent(new MouseEvent('mouseover', {bubbles: true})), $fig.scrollIntoView({block: 'center'}), 1" >/dev/null
page_origin
set -- $(js "(function () { var h = $fig.querySelector('[data-testid=figure-move]').getBoundingClientRect(), p = Array.from(document.querySelectorAll('[data-testid=editor] .ProseMirror > p')).filter(function (e) { return e.textContent.indexOf('Figures of the year.') >= 0; })[0].getBoundingClientRect(); return [h.left + h.width / 2 + $OX, h.top + h.height / 2 + $OY, p.left + 20 + $OX, p.top + p.height / 2 + $OY].map(Math.round).join(' '); })()" | tr -d '"')
xdotool mousemove --window "$WID" "$1" "$2"
until_js "the handle shown" "$fig.querySelector('[data-testid=figure-move]').offsetParent !== null"
xdotool mousedown 1
for s in 1 2 3 4 5 6 7 8; do
  xdotool mousemove --window "$WID" $(( $1 + ($3 - $1) * s / 8 )) $(( $2 + ($4 - $2) * s / 8 ))
  until_js "the chart follows" "$fig.classList.contains('moving')"
done
xdotool mouseup 1
until_js "the chart above the first paragraph" "!!($fig.compareDocumentPosition(Array.from(document.querySelectorAll('[data-testid=editor] .ProseMirror > p')).filter(function (e) { return e.textContent.indexOf('Figures of the year.') >= 0; })[0]) & Node.DOCUMENT_POSITION_FOLLOWING)"
wait_saved_change
body=$(cat "$file")
chart_at=$(printf '%s' "$body" | grep -n '"type": "chart"' | head -1 | cut -d: -f1)
para_at=$(printf '%s' "$body" | grep -n '"Figures of the year."' | head -1 | cut -d: -f1)
[ "$chart_at" -lt "$para_at" ] || fail "the chart was not stored before the first paragraph ($chart_at, $para_at)"
check_contains "still free after the move" '"free": true' "$body"
check_contains "its caption kept" '"caption": "Sales by quarter"' "$body"
stop_program
