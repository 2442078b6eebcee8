# CTest timeout: 900
# An edited Word file brought back into a non-fiction book in the real window:
# the book's own Word export, untouched, compares as no differences (its
# formulas, table and caption included), and with its inline formula edited
# shows that paragraph changed; its displayed formula edited is brought in as
# a proposed formula; then the Document panel's Compare tab reads an edited
# file and shows its counts (one paragraph reworded, one comment), "Bring in
# as suggestions" writes them, and the Review panel lists the proposed
# deletion, insertion and formula and the comment thread; accepting the
# formula puts it in the book. Last, a Word file pandoc writes from an edited
# Markdown copy shows exactly its edits, and Accept all gives the edited text
# with every formula, figure, caption, cross-reference and footnote in place.
# Then the book with every page the export adds around it (title page,
# contents, lists of figures and tables, a citation's references) exported and
# rewritten by pandoc in its own styles compares as no differences; with four
# edits it shows exactly those, and Accept all gives exactly the edited book.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/library-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

python3 - "$WORK/Tides review.docx" <<'EOF'
import sys, zipfile
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
def run(t):
    return '<w:r><w:t xml:space="preserve">' + t + '</w:t></w:r>'
def para(runs, style=None):
    props = '<w:pPr><w:pStyle w:val="%s"/></w:pPr>' % style if style else ""
    return "<w:p>" + props + runs + "</w:p>"
body = "".join([
    para(run("Tides"), "Heading1"),
    para(run("The tide rose over the harbour before dawn.")),
    para('<w:commentRangeStart w:id="3"/>' + run("Boats waited") + '<w:commentRangeEnd w:id="3"/><w:r><w:commentReference w:id="3"/></w:r>' + run(" in the harbour for the water.")),
    para(run("Gulls circled above the sleeping town.")),
    # The rest of the chapter as it stands: what the file leaves out of it, it removes.
    para(run("The height grows as ") + '<m:oMath><m:r><m:t>h=</m:t></m:r><m:sSup><m:e><m:r><m:t>a</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup></m:oMath>' + run(" at the turn.")),
    '<w:tbl><w:tr><w:tc>' + para(run("Port")) + '</w:tc></w:tr><w:tr><w:tc>' + para(run("Ayr")) + '</w:tc></w:tr></w:tbl>',
    para(run("Table 1. High water"), "Caption"),
])
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               f'<Relationship Id="rId1" Type="{rel}officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr("word/_rels/document.xml.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               f'<Relationship Id="rC" Type="{rel}comments" Target="comments.xml"/></Relationships>')
    z.writestr("word/comments.xml", f'<?xml version="1.0"?><w:comments {W}><w:comment w:id="3" w:author="Dana" w:date="2026-02-01T08:00:00Z"><w:p>{run("Which boats?")}</w:p></w:comment></w:comments>')
    z.writestr("word/document.xml", f'<?xml version="1.0"?><w:document {W} xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"><w:body>{body}</w:body></w:document>')
EOF
[ -s "$WORK/Tides review.docx" ] || fail "could not write the Word document"

editor_start
folder=$(make_book '{"title": "Tides", "bookType": "nonfiction", "chapters": [
  {"id": "ch-1", "title": "Tides", "scenes": [
    {"id": "sc-1", "title": "Section 1", "paras": ["The tide rose over the quay before dawn.", "Boats waited in the harbour for the water.", "Gulls circled above the sleeping town."]}]}]}')
# After the paragraphs the edited file holds: a formula in the line, a displayed one and a captioned table.
scene_js=$(sed "s/FOLDER/$folder/g" <<'EOF2' | tr '\n' ' '
edIpc('write_scene', {folderName: 'FOLDER', scene: {schemaVersion: 1, id: 'sc-1', wordCount: 20, updatedAt: new Date().toISOString(),
  doc: {type: 'doc', content: [
    {type: 'paragraph', content: [{type: 'text', text: 'The tide rose over the quay before dawn.'}]},
    {type: 'paragraph', content: [{type: 'text', text: 'Boats waited in the harbour for the water.'}]},
    {type: 'paragraph', content: [{type: 'text', text: 'Gulls circled above the sleeping town.'}]},
    {type: 'paragraph', content: [{type: 'text', text: 'The height grows as '}, {type: 'inlineEquation', attrs: {tex: 'h = a^2'}}, {type: 'text', text: ' at the turn.'}]},
    {type: 'equation', attrs: {tex: 'x^2 + 1'}},
    {type: 'table', attrs: {caption: 'High water', refId: 'tab-1'}, content: [
      {type: 'tableRow', content: [{type: 'tableHeader', content: [{type: 'paragraph', content: [{type: 'text', text: 'Port'}]}]}]},
      {type: 'tableRow', content: [{type: 'tableCell', content: [{type: 'paragraph', content: [{type: 'text', text: 'Ayr'}]}]}]}]}]}}})
.then(function () { return 'ok'; }).then(done, function (e) { done('error ' + e); });
EOF2
)
check_eq "scene written" '"ok"' "$(value_of "$(run_js "$ED_JS $scene_js")")"
reload_home
open_book "$folder"
wait_text "The tide rose over the quay before dawn."
wait_editor saved
wait_js "the formula typeset" "document.querySelectorAll('[data-testid=editor] [data-state=ready] svg').length === 2" 300

# The book's own Word export, compared back untouched.
mkdir -p "$HOME/out"
export_as docx Word
save_into "$HOME/out"
wait_js "Word export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
check_eq "Word exported" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
exported=$(ls "$HOME/out"/*.docx 2>/dev/null | head -n 1)
[ -s "$exported" ] || fail "no Word file ($(ls "$HOME/out"))"
click_css '[data-testid=export-close]'
until_js "export window closed" "!$(tid export-window)"
check_eq "the formulas are Word maths" 2 "$(unzip -p "$exported" word/document.xml | grep -o '<m:oMath>' | wc -l | tr -d ' ')"

click_css '[data-testid=workspace-document]'
wait_js "the document panel" "$(tid document-panel)"
click_css '[data-testid=document-tab-compare]'
wait_js "the compare tab" "$(tid compare-tab)"
type_css '[data-testid=compare-file]' "$exported"
wait_js "nothing to bring in" "$(tid compare-nothing)"
check_eq "no differences" '"No differences or new comments."' "$(js "$(tid compare-nothing).textContent")"

# Files that only look like Word files are refused with the plain message, by the worker that
# reads them: a damaged one (it can't be opened), and one whose main part unpacks to more than it
# states (found while inflating it).
python3 - "$exported" "$HOME/out" <<'EOF'
import struct, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
data = bytearray(open(src, "rb").read())
open(out + "/damaged.docx", "wb").write(data[:-30])
with zipfile.ZipFile(src) as z:
    info = z.getinfo("word/document.xml")
struct.pack_into("<I", data, info.header_offset + 22, 10)
central = data.index(b"PK\x01\x02")
while data[central + 46 : central + 46 + len(info.filename)] != info.filename.encode():
    central = data.index(b"PK\x01\x02", central + 4)
struct.pack_into("<I", data, central + 24, 10)
open(out + "/lying.docx", "wb").write(data)
EOF
for f in damaged lying; do
  type_css '[data-testid=compare-file]' "$HOME/out/$f.docx"
  # A fresh message each time: the one before is marked as seen.
  wait_js "$f file refused" "!!document.querySelector('[data-testid=compare-error]:not([data-seen])')"
  check_eq "$f file: the plain message" "\"That doesn't look like a Word document.\"" "$(js "$(tid compare-error).textContent")"
  js "$(tid compare-error).dataset.seen = '1'" >/dev/null
done

# The same export with a formula edited as Word would (a squared made a cube): the
# inline one (the first) or the displayed one (in its own maths paragraph).
edit_formula() {
  python3 - "$exported" "$HOME/out/$2.docx" "$1" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as a, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as b:
    for item in a.infolist():
        data = a.read(item.filename)
        if item.filename == "word/document.xml":
            xml = data.decode()
            start = xml.index(sys.argv[3])
            end = xml.index("</m:oMath>", start)
            data = (xml[:start] + xml[start:end].replace(">2</m:t>", ">3</m:t>", 1) + xml[end:]).encode()
        b.writestr(item, data)
EOF
}
edit_formula '<m:oMath>' "formula edited"
edit_formula '<m:oMathPara>' "display edited"
counts_js="$(tid compare-counts) && Array.from($(tid compare-counts).children).map(function (li) { return li.textContent; }).join('|')"
type_css '[data-testid=compare-file]' "$HOME/out/formula edited.docx"
wait_js "the formula's change counted" "($counts_js) === '1 paragraph reworded'"

# The displayed one brought in: the page shows the book's formula and the proposed one.
type_css '[data-testid=compare-file]' "$HOME/out/display edited.docx"
wait_js "the displayed formula's change counted" "($counts_js) === '1 paragraph reworded'"
click_css '[data-testid=compare-bring-in]'
wait_js "formula brought in" "$(tid compare-done)"
wait_for "proposed formula on disk" 100 grep -q '"suggested"' "$(scene_file "$folder" sc-1)"
wait_js "both formulas shown" "!!document.querySelector('[data-testid=editor] [data-testid=equation-change] [data-testid=equation-proposed][data-state=ready] svg') && !!document.querySelector('[data-testid=editor] [data-testid=equation-change] [data-testid=equation][data-state=ready] svg')" 300

type_css '[data-testid=compare-file]' "$WORK/Tides review.docx"
wait_js "the counts" "($counts_js) === '1 paragraph reworded|1 comment'"
check_eq "counts" '"1 paragraph reworded|1 comment"' "$(js "$counts_js")"
# Comparing writes nothing.
check_eq "scene untouched" 0 "$(count_in "$(scene_file "$folder" sc-1)" suggestionInsert)"

click_css '[data-testid=compare-bring-in]'
wait_js "brought in" "$(tid compare-done)"
check_contains "done message" "Open Review to accept or reject each change." "$(js "$(tid compare-done).textContent")"
wait_for "suggestions on disk" 100 grep -q suggestionInsert "$(scene_file "$folder" sc-1)"
wait_text "The tide rose over the quayharbour before dawn."

click_css '[data-testid=toolbar-tab-review]'
click_css '[data-testid=tool-changes]'
wait_js "the changes tab" "$(tid review-changes)"
wait_js "three suggestions listed" "document.querySelectorAll('[data-testid=review-suggestion]').length === 3"
# In the first window size the tree, the document panel and the review panel leave the page room.
check_eq "the window's first width" 800 "$(js 'innerWidth')"
check_eq "the page keeps room beside the panels" true "$(js "$(tid document-panel).getBoundingClientRect().width > 0 && document.querySelector('[data-testid=editor] .vn-page-scroll').clientWidth >= 240")"
check_eq "suggested words and formula" '"quay|harbour|x^2 + 1"' "$(js "Array.from(document.querySelectorAll('[data-testid=review-suggestion]')).map(function (e) { return e.textContent.indexOf('quay') >= 0 ? 'quay' : e.textContent.indexOf('harbour') >= 0 ? 'harbour' : e.querySelector('del').textContent; }).join('|')")"
# Accepting the formula alone: the book's equation holds the Word file's, the words still wait.
js "Array.from(document.querySelectorAll('[data-testid=review-suggestion]')).pop().querySelector('[data-testid=review-accept]').click()" >/dev/null
wait_js "one formula shown" "!document.querySelector('[data-testid=editor] [data-testid=equation-change]') && document.querySelectorAll('[data-testid=review-suggestion]').length === 2"
wait_for "accepted formula on disk" 100 sh -c "! grep -q -F -e '\"suggested\"' -e 'x^2 + 1' '$(scene_file "$folder" sc-1)'"
check_eq "the equation kept" 1 "$(count_in "$(scene_file "$folder" sc-1)" '"equation"')"
wait_js "its formula the file's" "(function () { var e = document.querySelector('[data-testid=editor] div[data-testid=equation][data-state=ready]'); return !!e && /3/.test(e.dataset.tex || ''); })()" 300
click_css '[data-testid=review-tab-comments]'
wait_js "the comment thread" "document.querySelector('[data-testid=comment-thread]')"
check_contains "comment body" "Which boats?" "$(js "document.querySelector('[data-testid=comment-body]').textContent")"
wait_for "comment stored" 100 grep -q "Which boats?" "$LIB/$folder/comments.json"

# A Word file another program wrote: pandoc, from an edited Markdown copy of the book as it is
# about to be (its formulas in other spellings, its figures as pictures with captions under
# them). Its edits: a line at the start, a paragraph after the table, a line at the end and the
# last paragraph gone. Exactly those show, and Accept all gives the edited text with every
# formula as the author typed it, every figure, caption, cross-reference and footnote in place.
if ! command -v pandoc >/dev/null 2>&1; then
  log "pandoc is not installed: the round trip through another program's Word file is left out"
  stop_program
  return 0
fi
mkdir -p "$WORK/pandoc"
python3 - "$WORK/pandoc" <<'EOF3'
import struct, sys, zlib
out = sys.argv[1]
def png(w, h):
    raw = b"".join(b"\x00" + b"\x80\x80\x80" * w for _ in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
for name in ["buoy", "chart", "flow"]:
    open(f"{out}/{name}.png", "wb").write(png(40, 20))
open(f"{out}/edited.md", "w").write(r"""# Tides

A word before we begin.

The tide rose over the quay before dawn.

The change $Δt$ is small, as Figure 2 shows.

![](buoy.png)

::: {custom-style="Caption"}
Figure 1. A buoy
:::

![](chart.png)

::: {custom-style="Caption"}
Figure 2. Tide heights
:::

$$f(t) = \frac{1}{2}\left(t\right)$$

| Port | Height |
|------|--------|
| Ayr  | 3      |

::: {custom-style="Caption"}
Table 1. High water
:::

A paragraph added after the table.

Boats waited in the harbour[^1] for the water.

![](flow.png)

::: {custom-style="Caption"}
Figure 3. Ebb and flow
:::

The area $\int_0^1 f(x)dx$ is one.

The end came slowly.

[^1]: Mostly so.
""")
EOF3
(cd "$WORK/pandoc" && pandoc edited.md -o "Harbour edited.docx") || fail "pandoc could not write the Word file"
harbour_js=$(sed "s/FOLDER/$folder/g" <<'EOF4' | tr '\n' ' '
var t = function (text) { return {type: 'text', text: text}; };
var p = function (text) { return {type: 'paragraph', content: [t(text)]}; };
var eq = function (tex) { return {type: 'inlineEquation', attrs: {tex: tex}}; };
var cell = function (kind, text) { return {type: kind, content: [p(text)]}; };
edIpc('write_scene', {folderName: 'FOLDER', scene: {schemaVersion: 1, id: 'sc-1', wordCount: 40, updatedAt: new Date().toISOString(),
  doc: {type: 'doc', content: [
    p('The tide rose over the quay before dawn.'),
    {type: 'paragraph', content: [t('The change '), eq('\\Delta t'), t(' is small, as '), {type: 'crossRef', attrs: {target: 'fig-2', show: 'number'}}, t(' shows.')]},
    {type: 'shape', attrs: {spec: {kind: 'ellipse', text: 'Buoy'}, caption: 'A buoy'}},
    {type: 'chart', attrs: {spec: {kind: 'bar', grid: [['', 'Height'], ['Ayr', '3']]}, caption: 'Tide heights', refId: 'fig-2'}},
    {type: 'equation', attrs: {tex: 'f(t) = \\frac{1}{2} (t)'}},
    {type: 'table', attrs: {caption: 'High water', refId: 'tab-1'}, content: [
      {type: 'tableRow', content: [cell('tableHeader', 'Port'), cell('tableHeader', 'Height')]},
      {type: 'tableRow', content: [cell('tableCell', 'Ayr'), cell('tableCell', '3')]}]},
    {type: 'paragraph', content: [t('Boats waited in the harbour'), {type: 'footnote', attrs: {text: 'Mostly so.'}}, t(' for the water.')]},
    {type: 'flowchart', attrs: {spec: {boxes: [{id: 'a', text: 'Ebb'}, {id: 'b', text: 'Flow', y: 150}], arrows: [{from: 'a', to: 'b'}]}, caption: 'Ebb and flow', refId: 'fig-3'}},
    {type: 'paragraph', content: [t('The area '), eq('\\int_0^1 f(x)\\,dx'), t(' is one.')]},
    p('Gulls circled above the sleeping town.')]}}})
.then(function () { return 'ok'; }).then(done, function (e) { done('error ' + e); });
EOF4
)
# Written from the home screen, with no editor open on the scene to save over it.
reload_home
check_eq "the book rewritten" '"ok"' "$(value_of "$(run_js "$ED_JS $harbour_js")")"
reload_home
open_book "$folder"
wait_text "The change"
wait_editor saved
js "$(tid document-panel) || $(tid workspace-document).click(), 1" >/dev/null
wait_js "the document panel" "$(tid document-panel)"
click_css '[data-testid=document-tab-compare]'
wait_js "the compare tab" "$(tid compare-tab)"
type_css '[data-testid=compare-file]' "$WORK/pandoc/Harbour edited.docx"
wait_js "the pandoc file's counts" "($counts_js) === '3 paragraphs added|1 paragraph removed'"
click_css '[data-testid=compare-bring-in]'
wait_js "brought in" "$(tid compare-done)"
wait_for "suggestions on disk" 100 grep -q suggestionInsert "$(scene_file "$folder" sc-1)"
click_css '[data-testid=toolbar-tab-review]'
click_css '[data-testid=tool-changes]'
wait_js "the changes tab" "$(tid review-changes)"
wait_js "four suggestions listed" "document.querySelectorAll('[data-testid=review-suggestion]').length === 4"
click_css '[data-testid=review-accept-all]'
wait_js "none left" "document.querySelectorAll('[data-testid=review-suggestion]').length === 0"
wait_for "accepted on disk" 100 sh -c "! grep -q -e suggestionInsert -e suggestionDelete '$(scene_file "$folder" sc-1)'"
accepted=$(python3 - "$(scene_file "$folder" sc-1)" <<'EOF5'
import json, sys
doc = json.load(open(sys.argv[1]))["doc"]
def text(n):
    return "".join(c.get("text", "") for c in n.get("content", []) if c["type"] == "text")
def walk(n, out):
    if n["type"] in ("inlineEquation", "equation"):
        out.append(n["attrs"]["tex"])
    if n["type"] == "crossRef":
        out.append("ref:" + n["attrs"]["target"])
    if n["type"] == "footnote":
        out.append("note:" + n["attrs"]["text"])
    for c in n.get("content", []):
        walk(c, out)
    return out
blocks = []
for n in doc["content"]:
    a = n.get("attrs") or {}
    blocks.append(text(n) if n["type"] == "paragraph" else n["type"] + (":" + a["caption"] if a.get("caption") else ""))
print(" | ".join(blocks))
print(" | ".join(walk(doc, [])))
EOF5
)
check_eq "the edited text, every block in place" "A word before we begin. | The tide rose over the quay before dawn. | The change  is small, as  shows. | shape:A buoy | chart:Tide heights | equation | table:High water | A paragraph added after the table. | Boats waited in the harbour for the water. | flowchart:Ebb and flow | The area  is one. | The end came slowly." "$(printf '%s\n' "$accepted" | sed -n 1p)"
check_eq "every formula as typed, the reference and the footnote" '\Delta t | ref:fig-2 | f(t) = \frac{1}{2} (t) | note:Mostly so. | \int_0^1 f(x)\,dx' "$(printf '%s\n' "$accepted" | sed -n 2p)"

# The book's own export with its title page, contents, lists of figures and tables and the
# references of a citation, rewritten by pandoc: its styles, the contents field and the captions'
# style are gone, and what the export wrote around the book is known by what it says.
matter_js=$(sed "s/FOLDER/$folder/g" <<'EOF6' | tr '\n' ' '
var t = function (text) { return {type: 'text', text: text}; };
var p = function (text) { return {type: 'paragraph', content: [t(text)]}; };
var cell = function (kind, text) { return {type: kind, content: [p(text)]}; };
Promise.all([
  edIpc('write_research_entry', {folderName: 'FOLDER', entry: {schemaVersion: 1, id: 'r-lee', sourceType: 'book', title: 'Tides of the North',
    revaro: 'Ada Lee', url: '', publicationDate: '2019-04-02', citation: '', notes: '', tags: [], images: []}}),
  edIpc('write_book_matter', {folderName: 'FOLDER', json: JSON.stringify({version: 1, enabled: {titlePage: true, contents: true, listOfFigures: true, listOfTables: true, references: true}})}),
  edIpc('write_scene', {folderName: 'FOLDER', scene: {schemaVersion: 1, id: 'sc-1', wordCount: 40, updatedAt: new Date().toISOString(),
  doc: {type: 'doc', content: [
    p('The tide rose over the quay before dawn.'),
    {type: 'paragraph', content: [t('The change '), {type: 'inlineEquation', attrs: {tex: '\\Delta t'}}, t(' is small, as '), {type: 'crossRef', attrs: {target: 'fig-2', show: 'number'}}, t(' shows.')]},
    {type: 'shape', attrs: {spec: {kind: 'ellipse', text: 'Buoy'}, caption: 'A buoy'}},
    {type: 'chart', attrs: {spec: {kind: 'bar', grid: [['', 'Height'], ['Ayr', '3']]}, caption: 'Tide heights', refId: 'fig-2'}},
    {type: 'equation', attrs: {tex: 'f(t) = \\frac{1}{2} (t)'}},
    {type: 'table', attrs: {caption: 'High water', refId: 'tab-1'}, content: [
      {type: 'tableRow', content: [cell('tableHeader', 'Port'), cell('tableHeader', 'Height')]},
      {type: 'tableRow', content: [cell('tableCell', 'Ayr'), cell('tableCell', '3')]}]},
    {type: 'paragraph', content: [t('Boats waited in the harbour'), {type: 'footnote', attrs: {text: 'Mostly so.'}}, t(' for the water.')]},
    {type: 'paragraph', content: [t('Tides rise twice a day, as '), {type: 'citation', attrs: {sources: JSON.stringify(['r-lee'])}}, t(' showed.')]},
    p('The end came slowly.')]}}})
]).then(function () { return 'ok'; }).then(done, function (e) { done('error ' + e); });
EOF6
)
reload_home
check_eq "the book and its pages rewritten" '"ok"' "$(value_of "$(run_js "$ED_JS $matter_js")")"
reload_home
open_book "$folder"
wait_text "Tides rise twice a day"
wait_editor saved
mkdir -p "$HOME/out2"
export_as docx Word
save_into "$HOME/out2"
wait_js "Word export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
check_eq "Word exported" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
own=$(ls "$HOME/out2"/*.docx 2>/dev/null | head -n 1)
[ -s "$own" ] || fail "no Word file ($(ls "$HOME/out2"))"
click_css '[data-testid=export-close]'
until_js "export window closed" "!$(tid export-window)"
pandoc -f docx -t docx -o "$WORK/Restyled.docx" "$own" || fail "pandoc could not rewrite the export"
for want in "Contents" "List of Figures" "List of Tables" "Figure 1. A buoy" "Table 1. High water" "Lee, A. (2019)"; do
  unzip -p "$WORK/Restyled.docx" word/document.xml | grep -q -F "$want" || fail "pandoc's file has no \"$want\""
done
js "$(tid document-panel) || $(tid workspace-document).click(), 1" >/dev/null
wait_js "the document panel" "$(tid document-panel)"
click_css '[data-testid=document-tab-compare]'
wait_js "the compare tab" "$(tid compare-tab)"
type_css '[data-testid=compare-file]' "$WORK/Restyled.docx"
wait_js "nothing to bring in from the rewritten file" "$(tid compare-nothing)"
check_eq "the rewritten file: no differences" '"No differences or new comments."' "$(js "$(tid compare-nothing).textContent")"

# Four edits in pandoc's file: a word at the start, a paragraph after the table, the last
# paragraph gone and the displayed formula changed.
python3 - "$WORK/Restyled.docx" "$WORK/Restyled edited.docx" <<'EOF7'
import re, sys, zipfile
def para_with(xml, text):
    # The last one: the list of tables names the caption first.
    at = xml.rindex(text)
    start = max(xml.rfind("<w:p>", 0, at), xml.rfind("<w:p ", 0, at))
    return xml[start:xml.index("</w:p>", at) + len("</w:p>")]
with zipfile.ZipFile(sys.argv[1]) as a, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as b:
    for item in a.infolist():
        data = a.read(item.filename)
        if item.filename == "word/document.xml":
            xml = data.decode()
            xml = xml.replace("over the quay before", "over the old quay before", 1)
            # The caption's words (its label is a run of its own).
            caption = para_with(xml, "High water")
            xml = xml.replace(caption, caption + '<w:p><w:r><w:t xml:space="preserve">A paragraph added after the table.</w:t></w:r></w:p>', 1)
            xml = xml.replace(para_with(xml, "The end came slowly."), "", 1)
            start = xml.index("<m:oMathPara")
            end = xml.index("</m:oMathPara>", start)
            shown = xml[start:end]
            assert ">2</m:t>" in shown, shown
            xml = xml[:start] + shown.replace(">2</m:t>", ">3</m:t>", 1) + xml[end:]
            data = xml.encode()
        b.writestr(item, data)
EOF7
[ -s "$WORK/Restyled edited.docx" ] || fail "could not edit pandoc's file"
type_css '[data-testid=compare-file]' "$WORK/Restyled edited.docx"
wait_js "the four edits counted" "($counts_js) === '2 paragraphs reworded|1 paragraph added|1 paragraph removed'"
click_css '[data-testid=compare-bring-in]'
wait_js "brought in" "$(tid compare-done)"
wait_for "suggestions on disk" 100 grep -q suggestionInsert "$(scene_file "$folder" sc-1)"
click_css '[data-testid=toolbar-tab-review]'
js "$(tid review-changes) || $(tid tool-changes).click(), 1" >/dev/null
wait_js "the changes tab" "$(tid review-changes)"
wait_js "suggestions listed" "document.querySelectorAll('[data-testid=review-suggestion]').length > 0"
click_css '[data-testid=review-accept-all]'
wait_js "none left" "document.querySelectorAll('[data-testid=review-suggestion]').length === 0"
wait_for "accepted on disk" 100 sh -c "! grep -q -e suggestionInsert -e suggestionDelete -e '\"suggested\"' '$(scene_file "$folder" sc-1)'"
accepted=$(python3 - "$(scene_file "$folder" sc-1)" <<'EOF8'
import json, sys
doc = json.load(open(sys.argv[1]))["doc"]
def text(n):
    return "".join(c.get("text", "") for c in n.get("content", []) if c["type"] == "text")
def walk(n, out):
    if n["type"] in ("inlineEquation", "equation"):
        out.append("formula")
    if n["type"] == "crossRef":
        out.append("ref:" + n["attrs"]["target"])
    if n["type"] == "footnote":
        out.append("note:" + n["attrs"]["text"])
    if n["type"] == "citation":
        out.append("cite:" + "".join(json.loads(n["attrs"]["sources"]) if isinstance(n["attrs"]["sources"], str) else n["attrs"]["sources"]))
    for c in n.get("content", []):
        walk(c, out)
    return out
blocks = []
for n in doc["content"]:
    a = n.get("attrs") or {}
    blocks.append(text(n) if n["type"] == "paragraph" else n["type"] + (":" + a["caption"] if a.get("caption") else ""))
print(" | ".join(blocks))
print(" | ".join(walk(doc, [])))
print([n["attrs"]["tex"] for n in doc["content"] if n["type"] == "equation"][0])
EOF8
)
check_eq "exactly the edited book" "The tide rose over the old quay before dawn. | The change  is small, as  shows. | shape:A buoy | chart:Tide heights | equation | table:High water | A paragraph added after the table. | Boats waited in the harbour for the water. | Tides rise twice a day, as  showed." "$(printf '%s\n' "$accepted" | sed -n 1p)"
check_eq "its formulas, reference, footnote and citation" 'formula | ref:fig-2 | formula | note:Mostly so. | cite:r-lee' "$(printf '%s\n' "$accepted" | sed -n 2p)"
check_contains "the formula as changed" "3" "$(printf '%s\n' "$accepted" | sed -n 3p)"
stop_program
