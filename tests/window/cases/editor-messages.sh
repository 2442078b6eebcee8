# Text messages: two lines that begin with their senders' names become an
# exchange from the Insert tab (Ruth on the left, "me" on the right, the names
# taken out), Tab sends a message to the other side, and the book's messages
# look goes from bubbles to plain lines; the printed-page preview shows the
# blue bubble of "my" message on the right first, and no bubble once plain
# (the page still inked with the lines).
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Phone Book", "chapters": [{"id": "ch-one", "title": "Calls", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["The phone buzzed.", "Ruth: Are you there", "me: On my way now", "It went quiet."]}]}]}')
file=$(scene_file "$folder" sc-1)
manifest="$LIB/$folder/manifest.json"
reload_home
open_book "$folder"
wait_text "On my way now"
wait_editor saved

focus_window
click_block_start "Ruth: Are you there"
xdotool key shift+Down
until_js "first line selected" "String(document.getSelection()).indexOf('Ruth: Are you there') === 0"
xdotool key shift+End
until_js "into the second" "String(document.getSelection()).indexOf('On my way now') > 0"
wait_js "text messages offered" '!document.querySelector("[data-testid=tool-texts]").disabled'
click_css "[data-testid=tool-texts]"
wait_saved_change
check_eq "one exchange" 1 "$(count_in "$file" '"kind": "texts"')"
check_eq "Ruth is the sender" 1 "$(count_in "$file" '"sender": "Ruth"')"
check_eq "her name is taken out of her words" 0 "$(count_in "$file" 'Ruth: Are')"
check_eq "me on the right" 1 "$(count_in "$file" '"textAlign": "right"')"
check_eq "without a name" 0 "$(count_in "$file" 'me: On')"
wait_js "the block's toolbar" "$(tid set-apart-bar) && $(tid set-apart-bar).dataset.kind === 'texts'"

# Tab sends Ruth's message over to the right, beside mine.
click_block "Are you there"
wait_js "her message is theirs" "$(tid message-side-them).getAttribute('aria-pressed') === 'true'"
xdotool key Tab
wait_js "now on the right" "$(tid message-side-me).getAttribute('aria-pressed') === 'true'"
wait_saved_change
check_eq "both messages on the right" 2 "$(count_in "$file" '"textAlign": "right"')"
check_contains "the words kept" "Are you there" "$(cat "$file")"
# Back again with Shift+Tab, so one bubble stands on each side.
xdotool key shift+Tab
wait_js "back on the left" "$(tid message-side-them).getAttribute('aria-pressed') === 'true'"
wait_saved_change
check_eq "one message on the right again" 1 "$(count_in "$file" '"textAlign": "right"')"

# Pixels of the preview's first page in the bubble blue of "my" messages, on
# the right half and on the left half.
blue_js='(function(){var c=document.querySelector("[data-testid=export-preview-pdf-page]");var d=c.getContext("2d").getImageData(0,0,c.width,c.height).data;var l=0,r=0;for(var i=0;i<d.length;i+=4){if(Math.abs(d[i]-29)<14&&Math.abs(d[i+1]-95)<14&&Math.abs(d[i+2]-191)<14){if((i/4)%c.width<c.width/2)l++;else r++;}}return l+","+r;})()'
preview() {
  focus_window
  xdotool key ctrl+p
  wait_js "export window open" "$(tid export-window) && $(tid export-window).dataset.ready === 'true'"
  click_css '[data-testid=export-purpose-print]'
  wait_js "advanced window" "$(tid export-window).dataset.purpose === 'print'"
  click_css '[data-testid=export-preview-page]'
  wait_js "preview drawn" "$(tid export-preview-pdf) && $(tid export-preview-pdf).dataset.state === 'shown'" 900
}

preview
blue=$(js "$blue_js" | tr -d '"')
left=${blue%,*}
right=${blue#*,}
[ "$right" -gt 20 ] || fail "no blue bubble on the right of the preview ($blue)"
[ "$left" -lt "$right" ] || fail "the blue bubble is not on the right ($blue)"
click_css '[data-testid=export-close]'
wait_js "export window closed" "!$(tid export-window)"

# The plain look, for every conversation in the book.
click_block "On my way now"
wait_js "plain offered" "!$(tid texts-look-plain).disabled"
click_css '[data-testid=texts-look-plain]'
wait_js "plain chosen" "$(tid texts-look-plain).getAttribute('aria-pressed') === 'true'"
for _ in $(seq 1 100); do
  grep -q '"texts": "plain"' "$manifest" && break
  sleep 0.1
done
check_eq "the look is the book's" 1 "$(count_in "$manifest" '"texts": "plain"')"
check_eq "the editor shows plain lines" '"plain"' "$(js "$(tid editor).dataset.textsLook")"

preview
blue=$(js "$blue_js" | tr -d '"')
check_eq "no bubble in the plain look" "0,0" "$blue"
inked='(function(){var c=document.querySelector("[data-testid=export-preview-pdf-page]");var d=c.getContext("2d").getImageData(0,0,c.width,c.height).data;var n=0;for(var i=0;i<d.length;i+=4)if(d[i]<128&&d[i+3]>0)n++;return n;})()'
ink=$(js "$inked")
[ "$ink" -gt 20 ] 2>/dev/null || fail "the preview page has no ink ($ink)"
stop_program
