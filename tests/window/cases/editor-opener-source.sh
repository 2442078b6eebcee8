# A chapter opener's source typed before its quote stays in its field when the
# field is left (the book keeps no opener without a line or a quote, and comes
# back without it), and is stored with the quote typed next; reopened, taking
# the quote away again leaves the opener's fields on the page with the source
# still in them. Words that begin with a dash are kept whole in every field.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Opener Book", "chapters": [{"id": "ch-one", "title": "Morning", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["The day began."]}]}]}')
manifest="$LIB/$folder/manifest.json"
reload_home
open_book "$folder"
wait_text "The day began."
wait_editor saved

focus_window
click_block "The day began."
click_css '[data-testid=toolbar-tab-insert]'
wait_js "the opener offered" '!document.querySelector("[data-testid=tool-opener]").disabled'
click_css '[data-testid=tool-opener]'
wait_js "the opener shown" 'document.querySelector("[data-testid=chapter-opener] [data-testid=opener-source]")'
click_field opener-source
xdotool type --delay 30 -- "- Old saying"
until_js "the source typed" "document.querySelector('[data-testid=opener-source]').value === '- Old saying'"
# Leaving the field writes the opener: the book answers with no opener at all.
click_field opener-quote
wait_for "the opener written" 100 grep -q '"openers"' "$manifest"
js "(window.__framed = false, requestAnimationFrame(function () { requestAnimationFrame(function () { window.__framed = true; }); }), 1)" >/dev/null
until_js "drawn after the write" 'window.__framed'
check_eq "the source still in its field" '"- Old saying"' "$(js "document.querySelector('[data-testid=opener-source]').value")"
xdotool type --delay 30 "Waste not."
until_js "the quote typed" "document.querySelector('[data-testid=opener-quote]').value === 'Waste not.'"
click_block "The day began."
wait_for "the quote stored" 100 grep -q '"Waste not."' "$manifest"
check_contains "stored with its source" '"source": "- Old saying"' "$(cat "$manifest")"

# Reopened, the opener shows because it is stored; without its quote it is not
# kept, and its fields stay while they are written in.
reload_home
open_book "$folder"
wait_text "The day began."
wait_editor saved
wait_js "the stored opener shown" "(document.querySelector('[data-testid=opener-quote]') || {}).value === 'Waste not.'"
click_field opener-quote
xdotool key ctrl+a BackSpace
until_js "the quote taken away" "document.querySelector('[data-testid=opener-quote]').value === ''"
click_field opener-line
wait_for "the opener dropped" 100 sh -c "! grep -q '\"Waste not.\"' \"$manifest\""
js "(window.__framed = false, requestAnimationFrame(function () { requestAnimationFrame(function () { window.__framed = true; }); }), 1)" >/dev/null
until_js "drawn after the second write" 'window.__framed'
check_eq "the fields still shown, the source in them" '"- Old saying"' "$(js "(document.querySelector('[data-testid=opener-source]') || {value: 'gone'}).value")"

# Words that start with a dash, typed into the line and the source, are kept whole.
click_field opener-source
xdotool key ctrl+a BackSpace
xdotool type --delay 30 -- "-Old saying"
click_field opener-line
xdotool type --delay 30 -- "-A line"
until_js "both typed" "document.querySelector('[data-testid=opener-line]').value === '-A line' && document.querySelector('[data-testid=opener-source]').value === '-Old saying'"
click_block "The day began."
wait_for "the line stored" 100 grep -q '"line": "-A line"' "$manifest"
check_contains "the source stored whole" '"source": "-Old saying"' "$(cat "$manifest")"
stop_program
