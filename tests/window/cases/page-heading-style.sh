# Non-fiction: a paragraph becomes a level-2 heading from the Home tab, and the
# book's "Heading 2" style, chosen under Text → Styles, colours it red and sets
# its size on the writing page (over the page's own heading size), is kept in
# the book's manifest, and reaches the printed-page preview (its first page
# shows red ink). Its paragraph then becomes a list counting "a) b) c)".
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Styled Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Harbours", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Rising water", "The tide comes in twice a day along the quay."]}]}]}')
file=$(scene_file "$folder" sec-1)
manifest="$LIB/$folder/manifest.json"
reload_home
open_book "$folder"
wait_text "Rising water"
wait_editor saved

focus_window
click_block "Rising water"
click_css '[data-testid=toolbar-tab-home]'
wait_js "heading offered" "!$(tid tool-heading2).disabled"
click_css '[data-testid=tool-heading2]'
wait_saved_change
check_eq "the heading saved" 1 "$(count_in "$file" '"level": 2')"

# Text → Styles → Heading 2 in red.
click_css '[data-testid=toolbar-tab-text]'
click_css '[data-testid=tool-styles]'
wait_js "styles panel" "$(tid page-panel-styles)"
set_value() { # TESTID VALUE EVENT: a form control's value as the user sets it.
  js "(function(){var el=$(tid "$1");var proto=el instanceof HTMLSelectElement?HTMLSelectElement.prototype:HTMLInputElement.prototype;Object.getOwnPropertyDescriptor(proto,'value').set.call(el,'$2');el.dispatchEvent(new Event('$3',{bubbles:true}));return el.value;})()" >/dev/null
}
set_value style-id h2 change
wait_js "Heading 2 chosen" "$(tid style-id).value === 'h2'"
set_value style-color '#cc0000' input
poll 100 grep -q '"color": *"#cc0000"' "$manifest" || fail "the style is not in the manifest: $(grep -o '"styles"[^}]*}' "$manifest")"
red='(function(){var h=document.querySelector("[data-testid=editor] .ProseMirror h2");return !!h && getComputedStyle(h).color;})()'
until_js "the heading is red on the page" "$red === 'rgb(204, 0, 0)'"
check_eq "the paragraph keeps its colour" "false" "$(js '(function(){var p=document.querySelector("[data-testid=editor] .ProseMirror p");return getComputedStyle(p).color === "rgb(204, 0, 0)";})()')"
# The style's size wins over the page's own heading size (24 pt are 32 CSS pixels).
set_value style-size 24 input
poll 100 grep -q '"size": *24' "$manifest" || fail "the size is not in the manifest: $(grep -o '"styles"[^}]*}' "$manifest")"
big='(function(){var h=document.querySelector("[data-testid=editor] .ProseMirror h2");return !!h && getComputedStyle(h).fontSize;})()'
until_js "the heading takes the style's size on the page" "$big === '32px'"
xdotool key Escape
wait_js "styles panel closed" "!$(tid page-panel-styles)"

# The paragraph becomes a numbered list counting "a) b) c)", chosen under Home → List Numbering,
# drawn by the page's own counter style and kept in the scene.
click_block "The tide comes in"
click_css '[data-testid=toolbar-tab-home]'
click_css '[data-testid=tool-orderedList]'
wait_js "numbering offered" "!$(tid tool-listNumbering).disabled"
click_css '[data-testid=tool-listNumbering]'
wait_js "numbering choices" "$(tid list-numbering)"
# The fourth choice is "a) b) c)" (a selector here can't quote the brackets).
check_eq "the fourth choice" "\"a) b) c)\"" "$(js "$(tid list-numbering).querySelectorAll('button')[3].dataset.numbering")"
click_css '[data-testid=list-numbering] button:nth-of-type(4)'
wait_saved_change
check_eq "the list's way of counting saved" 1 "$(count_in "$file" '"delimiter": ")"')"
marker='(function(){var ol=document.querySelector("[data-testid=editor] .ProseMirror ol");if(!ol)return "";var known=[].some.call(document.styleSheets,function(s){try{return [].some.call(s.cssRules,function(r){return r.type===11&&r.name==="vn-lower-alpha-paren";});}catch(e){return false;}});return getComputedStyle(ol).listStyleType+(known?" known":"");})()'
until_js "the list is drawn with its counter style" "$marker === 'vn-lower-alpha-paren known'"

# The printed-page preview of the first chapter shows the red heading.
focus_window
xdotool key ctrl+p
wait_js "export window open" "$(tid export-window) && $(tid export-window).dataset.ready === 'true'"
click_css '[data-testid=export-purpose-print]'
wait_js "advanced window" "$(tid export-window).dataset.purpose === 'print'"
click_css '[data-testid=export-preview-page]'
wait_js "preview drawn" "$(tid export-preview-pdf) && $(tid export-preview-pdf).dataset.state === 'shown'" 900
reds='(function(){var c=document.querySelector("[data-testid=export-preview-pdf-page]");var d=c.getContext("2d").getImageData(0,0,c.width,c.height).data;var n=0;for(var i=0;i<d.length;i+=4)if(d[i]>150&&d[i+1]<70&&d[i+2]<70)n++;return n;})()'
n=$(js "$reds")
[ "$n" -gt 20 ] || fail "no red heading in the preview ($n red pixels)"
stop_program
