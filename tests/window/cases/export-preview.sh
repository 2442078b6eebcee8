# The live printed-page preview of the advanced export window: the first chapter
# built as a PDF beside the interface and painted with PDF.js, drawn again when a
# setting changes. A drop cap in a handwriting face and a book typeface from the
# delivered serif faces, chosen there, are drawn in the preview, embedded in the
# PDF exported from the window and carried by its EPUB, which passes epubcheck;
# then a drop cap in one of the program's own tiled capitals is drawn in the
# preview and embedded in the PDF.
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

# A drop cap in the Caveat face, nudged down: the face is read when chosen and goes into the PDF.
choose() { js "(function(){var el=$(tid "$1");var set=Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype,'value').set;set.call(el,'$2');el.dispatchEvent(new Event('change',{bubbles:true}));return el.value;})()" >/dev/null; }
click_css '[data-testid=export-drop-cap]'
wait_js "drop cap faces offered" "$(tid export-drop-cap-font)"
js 'document.querySelector("[data-testid=export-preview-pdf-page]").dataset.before = "1"' >/dev/null
choose export-drop-cap-font caveat
wait_js "preview drawn with the drop cap" "(function(){var c=document.querySelector('[data-testid=export-preview-pdf-page]');return !!c && !c.dataset.before && $(tid export-preview-pdf).dataset.state === 'shown';})()" 900
# The typeface list offers the delivered faces in their four categories; EB Garamond from the
# serif ones is fetched when chosen and the preview is drawn in it.
check_eq "the typeface categories" '"serif sans display script"' "$(js "Array.from($(tid export-font).querySelectorAll('optgroup[data-category]')).filter(function(g){return g.querySelectorAll('option').length>10;}).map(function(g){return g.dataset.category;}).join(' ')")"
# The decorative capitals are for initials, not the book's text.
check_eq "no decorative capitals for the text" "0" "$(js "$(tid export-font).querySelectorAll('optgroup[data-category=decorative]').length")"
js 'document.querySelector("[data-testid=export-preview-pdf-page]").dataset.before = "1"' >/dev/null
choose export-font "$(js "$(tid export-font).querySelector('optgroup[data-category=serif] option[value=eb-garamond]').value" | tr -d '"')"
wait_js "preview drawn in the typeface" "(function(){var c=document.querySelector('[data-testid=export-preview-pdf-page]');return !!c && !c.dataset.before && $(tid export-preview-pdf).dataset.state === 'shown';})()" 900
mkdir -p "$HOME/out"
click_css '[data-testid=export-format-pdf]'
wait_js "PDF chosen" "$(tid export-format-pdf).dataset.selected === 'true'"
click_css '[data-testid=export-run]'
save_into "$HOME/out" "Export: advanced"
wait_js "export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
check_eq "status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
pdf="$HOME/out/Tidewater.pdf"
[ -s "$pdf" ] || fail "no PDF at $pdf ($(ls "$HOME/out"))"
check_contains "the drop cap's face embedded" "Caveat" "$(pdffonts "$pdf")"
check_eq "every font embedded" "" "$(pdffonts "$pdf" | tail -n +3 | awk '$(NF-4) != "yes"')"
check_contains "the typeface embedded" "EBGaramond" "$(pdffonts "$pdf")"
check_eq "no standard serif left" "" "$(pdffonts "$pdf" | grep Liberation)"
check_contains "the choice stored" '"dropCapFontId":"caveat"' "$(cat "$LIB/$folder/book-matter.json" 2>/dev/null || ls "$LIB/$folder")"
check_contains "the typeface stored" '"fontId":"eb-garamond"' "$(cat "$LIB/$folder/book-matter.json")"

# The same book as an EPUB: the face's files go with it, declared for the text.
click_css '[data-testid=export-format-epub]'
wait_js "EPUB chosen" "$(tid export-format-epub).dataset.selected === 'true'"
click_css '[data-testid=export-run]'
save_into "$HOME/out" "Export: advanced"
epub="$HOME/out/Tidewater.epub"
poll 900 test -s "$epub" || fail "no EPUB at $epub ($(ls "$HOME/out"))"
wait_js "EPUB export finished" "$(tid export-status) && $(tid export-status).dataset.state === 'done'" 900
check_contains "the face declared" "font-family: 'EB Garamond'" "$(unzip -p "$epub" OEBPS/styles.css)"
check_contains "the face's files listed" "fonts/eb-garamond-latin-regular.woff" "$(unzip -p "$epub" OEBPS/content.opf)"
check_eq "epubcheck errors" "" "$(java -jar /usr/share/java/epubcheck.jar --quiet "$epub" 2>&1 | grep -E '^(ERROR|FATAL)')"

# One of the program's own tiled capitals as the drop cap: offered among the decorative
# capitals, fetched when chosen, drawn in the preview and embedded in the exported PDF.
wait_js "tiled capitals offered" "!!document.querySelector('[data-testid=export-drop-cap-font] optgroup[label=\"Decorative capitals\"] option[value=vernaco-floral]')"
js 'document.querySelector("[data-testid=export-preview-pdf-page]").dataset.before = "1"' >/dev/null
choose export-drop-cap-font vernaco-floral
wait_js "preview drawn with the tiled capital" "(function(){var c=document.querySelector('[data-testid=export-preview-pdf-page]');return !!c && !c.dataset.before && $(tid export-preview-pdf).dataset.state === 'shown';})()" 900
click_css '[data-testid=export-format-pdf]'
wait_js "PDF chosen again" "$(tid export-format-pdf).dataset.selected === 'true'"
mkdir -p "$HOME/out-tiled"
tiled="$HOME/out-tiled/Tidewater.pdf"
click_css '[data-testid=export-run]'
save_into "$HOME/out-tiled" "Export: advanced"
# The status still reads done from the last export; the file is written whole, by rename.
tiled_written() { [ -s "$tiled" ]; }
poll 900 tiled_written || fail "no PDF at $tiled ($(ls "$HOME/out-tiled"))"
wait_js "tiled export finished" "$(tid export-status) && $(tid export-status).dataset.state === 'done'" 900
check_contains "the tiled capital's face embedded" "VernacoFloral" "$(pdffonts "$tiled")"
check_contains "the typeface still embedded" "EBGaramond" "$(pdffonts "$tiled")"
check_eq "every font embedded" "" "$(pdffonts "$tiled" | tail -n +3 | awk '$(NF-4) != "yes"')"
stop_program
