# The live printed-page preview of the advanced export window: the first chapter
# built as a PDF beside the interface and painted with PDF.js, drawn again when a
# setting changes.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Tidewater", "chapters": [
  {"id": "ch-one", "title": "The Harbour", "scenes": [{"id": "sc-1", "title": "Scene 1", "paras": ["The tide came in at dawn."], "repeat": 30}]}]}')
reload_home
open_book "$folder"
wait_text "The tide came in at dawn."
wait_editor saved

focus_window
xdotool key ctrl+p
wait_js "export window open" "$(tid export-window) && $(tid export-window).dataset.ready === 'true'"
click_css '[data-testid=export-purpose-print]'
wait_js "advanced window" "$(tid export-window).dataset.purpose === 'print'"
click_css '[data-testid=export-preview-page]'
wait_js "preview drawn" "$(tid export-preview-pdf) && $(tid export-preview-pdf).dataset.state === 'shown'" 900
# Some of the first page's pixels are ink: the text was painted, not just a blank sheet.
inked='(function(){var c=document.querySelector("[data-testid=export-preview-pdf-page]");var d=c.getContext("2d").getImageData(0,0,c.width,c.height).data;var n=0;for(var i=0;i<d.length;i+=4)if(d[i]<128&&d[i+3]>0)n++;return n;})()'
[ "$(js "$inked")" -gt 200 ] || fail "the preview page has no ink"

# A change of the heading style draws the preview again.
js 'document.querySelector("[data-testid=export-preview-pdf-page]").dataset.before = "1"' >/dev/null
js "(function(){var el=$(tid export-heading-style);var set=Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype,'value').set;set.call(el,'modern');el.dispatchEvent(new Event('change',{bubbles:true}));return el.value;})()" >/dev/null
wait_js "preview drawn again" "(function(){var c=document.querySelector('[data-testid=export-preview-pdf-page]');return !!c && !c.dataset.before && $(tid export-preview-pdf).dataset.state === 'shown';})()" 900
stop_program
