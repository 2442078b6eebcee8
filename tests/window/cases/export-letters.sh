# Letters outside plain Latin in the real window: a book in Polish, Czech, Greek, Russian and
# Vietnamese set in a delivered face with a drop cap in one of the program's tiled capitals,
# exported as a PDF whose text poppler reads back line by line (every face embedded, no
# letter lost to a question mark), and as an EPUB carrying the face's subsets, which passes
# epubcheck.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

pl="Zażółć gęślą jaźń, żółw łapie ćmę"
cs="Příliš žluťoučký kůň úpěl ďábelské ódy"
el="Τάχιστη αλώπηξ βαφής ψημένη γη"
ru="Съешь же ещё этих мягких французских булок"
vi="Tiếng Việt có dấu: những đứa trẻ ngồi dưới gốc cây đa"

editor_start
folder=$(make_book "{\"title\": \"Letters\", \"chapters\": [
  {\"id\": \"ch-one\", \"title\": \"Lines\", \"scenes\": [{\"id\": \"sc-1\", \"title\": \"Scene 1\", \"paras\": [\"Opening line.\", \"$pl\", \"$cs\", \"$el\", \"$ru\", \"$vi\"]}]}]}")
# The book's page settings: Lora for the text, the floral tiles for the initial.
printf '%s' '{"bookPage": true, "dropCap": true, "advanced": {"presetId": "paperback", "fontId": "lora", "dropCapFontId": "vernaco-floral"}}' >"$LIB/$folder/book-matter.json"
reload_home
open_book "$folder"
wait_text "Opening line."
wait_editor saved

mkdir -p "$HOME/out"
export_as pdf PDF
save_into "$HOME/out"
wait_js "export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
check_eq "status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
pdf="$HOME/out/Letters.pdf"
[ -s "$pdf" ] || fail "no PDF at $pdf ($(ls "$HOME/out"))"
check_eq "every font embedded" "" "$(pdffonts "$pdf" | tail -n +3 | awk '$(NF-4) != "yes"')"
check_contains "the typeface embedded" "Lora" "$(pdffonts "$pdf")"
check_contains "the tiled capital embedded" "VernacoFloral" "$(pdffonts "$pdf")"
text=$(pdftotext -enc UTF-8 "$pdf" - | tr '\n' ' ' | sed 's/  */ /g')
for line in "$pl" "$cs" "$el" "$ru" "$vi"; do check_contains "a line read back" "$line" "$text"; done
check_eq "no letter lost" "" "$(printf '%s' "$text" | grep -o '?' | head -n1)"

# The EPUB: the face's subsets the lines need go with it, and epubcheck passes it.
click_css '[data-testid=export-format-epub]'
wait_js "EPUB chosen" "$(tid export-format-epub).dataset.selected === 'true'"
click_css '[data-testid=export-run]'
save_into "$HOME/out"
epub="$HOME/out/Letters.epub"
poll 900 test -s "$epub" || fail "no EPUB at $epub ($(ls "$HOME/out"))"
wait_js "EPUB export finished" "$(tid export-status) && $(tid export-status).dataset.state === 'done'" 900
opf=$(unzip -p "$epub" OEBPS/content.opf)
for sub in latin latin-ext cyrillic vietnamese; do check_contains "the $sub subset carried" "fonts/lora-$sub-regular.woff" "$opf"; done
check_contains "declared for its letters" "unicode-range: U+0301,U+0400-045F" "$(unzip -p "$epub" OEBPS/styles.css)"
check_eq "epubcheck errors" "" "$(java -jar /usr/share/java/epubcheck.jar --quiet "$epub" 2>&1 | grep -E '^(ERROR|FATAL)')"
stop_program
