# CTest timeout: 1200
# A non-fiction book with a chart, a flowchart, a shape, an equation and an
# equation in the line exports from the real window: the EPUB passes
# epubcheck with its figures as pictures and its formulas as MathML, the Word
# file holds its figures as pictures and its formulas as Word maths and converts
# in LibreOffice, the PDF holds the figures as pictures, and the
# web page holds the figures' own SVG.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Figure Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Everything", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Placeholder."]}]}]}')
book_js=$(sed "s/FOLDER/$folder/g" <<'EOF' | tr '\n' ' '
edIpc('write_scene', {folderName: 'FOLDER', scene: {schemaVersion: 1, id: 'sec-1', wordCount: 4, updatedAt: new Date().toISOString(),
  doc: {type: 'doc', content: [
    {type: 'paragraph', content: [{type: 'text', text: 'Sales <b>rose</b> as '}, {type: 'inlineEquation', attrs: {tex: 'a^2+b^2'}}, {type: 'text', text: ' shows.'}]},
    {type: 'chart', attrs: {caption: 'Quarterly sales', spec: {kind: 'bar', grid: [['', 'Sales'], ['Q1', '12'], ['Q2', '18'], ['Q3', '(3)']]}}},
    {type: 'flowchart', attrs: {caption: 'The process', spec: {boxes: [{id: 'a', text: 'Start <here>', shape: 'end', x: 0, y: 0}, {id: 'b', text: 'Work', x: 0, y: 120}], arrows: [{from: 'a', to: 'b', label: 'Go'}]}}},
    {type: 'shape', attrs: {spec: {kind: 'star', text: 'Star & co'}}},
    {type: 'equation', attrs: {tex: '\\int_0^1 x\\,dx = \\frac{1}{2}'}},
    {type: 'paragraph', content: [{type: 'text', text: 'The end of the figures.'}]}]}}})
.then(function () { return 'ok'; }).then(done, function (e) { done('error ' + e); });
EOF
)
r=$(value_of "$(run_js "$ED_JS $book_js")")
check_eq "book written" '"ok"' "$r"
reload_home
open_book "$folder"
wait_text "The end of the figures."
wait_editor saved
wait_js "figures drawn in the page" "document.querySelectorAll('[data-testid=editor] [data-testid=figure] svg').length === 3"
wait_js "formulas typeset in the page" "document.querySelectorAll('[data-testid=editor] [data-state=ready][data-type*=quation] svg').length === 2" 300

mkdir -p "$HOME/out"
export_one() { # FORMAT LABEL FILE
  rm -f "$HOME/out/$3"
  export_as "$1" "$2"
  save_into "$HOME/out"
  wait_js "$2 export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
  check_eq "$2 exported" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
  [ -s "$HOME/out/$3" ] || fail "no $3 ($(ls "$HOME/out"))"
  click_css '[data-testid=export-close]'
  until_js "export window closed" "!$(tid export-window)"
}

export_one epub EPUB "Figure Book.epub"
epub="$HOME/out/Figure Book.epub"
check_eq "epubcheck passes" "" "$(java -jar /usr/share/java/epubcheck.jar --quiet "$epub" 2>&1 | grep -E '^(ERROR|FATAL)' || true)"
check_eq "three figure pictures" 3 "$(unzip -l "$epub" | grep -c 'OEBPS/images/image-[0-9]*\.png')"
chapter=$(unzip -p "$epub" OEBPS/chapter-001.xhtml)
check_eq "two formulas as MathML" 2 "$(printf '%s' "$chapter" | grep -o '<math' | wc -l | tr -d ' ')"
check_contains "the page declares MathML" 'properties="mathml"' "$(unzip -p "$epub" OEBPS/content.opf)"
check_eq "no figure is missing" 0 "$(printf '%s' "$chapter" | grep -c 'Picture missing' || true)"

export_one docx Word "Figure Book.docx"
docx="$HOME/out/Figure Book.docx"
check_eq "three figure pictures in the Word file" 3 "$(unzip -l "$docx" | grep -c 'word/media/')"
check_eq "both formulas as Word maths" 2 "$(unzip -p "$docx" word/document.xml | grep -o '<m:oMath>' | wc -l | tr -d ' ')"
command -v soffice >/dev/null 2>&1 || fail "soffice is missing: scripts/install-deps.sh installs libreoffice-writer-nogui"
mkdir -p "$HOME/lo"
HOME="$HOME/lo" timeout 300 soffice --headless --convert-to pdf --outdir "$HOME/lo" "$docx" >/dev/null 2>&1 || fail "LibreOffice could not convert the Word file"
[ -s "$HOME/lo/Figure Book.pdf" ] || fail "LibreOffice wrote no PDF"
check_contains "LibreOffice read the text" "The end of the figures." "$(pdftotext "$HOME/lo/Figure Book.pdf" - | tr '\n' ' ')"

export_one pdf PDF "Figure Book.pdf"
pdf="$HOME/out/Figure Book.pdf"
images=$(pdfimages -list "$pdf" | tail -n +3 | wc -l | tr -d ' ')
[ "$images" -ge 4 ] || fail "pdfimages lists $images pictures, not the three figures and the equation"
check_contains "PDF text" "The end of the figures." "$(pdftotext "$pdf" - | tr '\n' ' ')"

export_one html "Web page" "Figure Book.html"
html=$(cat "$HOME/out/Figure Book.html")
check_eq "the web page holds the figures' SVG" 3 "$(printf '%s' "$html" | grep -o 'class="figure-drawing"' | wc -l | tr -d ' ')"
check_contains "box words escaped" "Start &lt;here&gt;" "$html"
check_eq "no markup from the book" 0 "$(printf '%s' "$html" | grep -c '<here>' || true)"
stop_program
