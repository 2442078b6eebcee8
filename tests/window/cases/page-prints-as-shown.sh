# Non-fiction: the writing page and the PDF set the same columns and the same
# box placed by hand. A run of two ruled columns with a column break reads down
# the first column (Alpha, Bravo), then the second (Charlie, Delta), on the page
# and in the PDF alike, a heading across all under them and two even columns
# after it; a run that is not even fills its first column first; a box over the text, placed 0.294 of the text width in
# and 45 points down, stands there on the page and in the PDF (by its pixels),
# with the paragraph after it not moved. A chapter the book sets in three
# columns reads down them in turn on the page and in the PDF. VERNACO_KEEP=DIR
# keeps screenshots and the PDF's pages there.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Printed Page", "bookType": "nonfiction", "document": {"columns": {"chapters": {"ch-two": {"count": 3}}}},
  "chapters": [{"id": "ch-one", "title": "Layout", "scenes": [{"id": "sec-1", "title": "Section 1", "paras": ["Placeholder."]}]},
  {"id": "ch-two", "title": "Three", "scenes": [{"id": "sec-2", "title": "Section 2", "paras": ["Golf one.", "Hotel two.", "India three.", "Juliet four.", "Kilo five.", "Lima six.", "Mike seven.", "November eight.", "Oscar nine."]}]}]}')
long="Echo words that run on under the box placed over them, long enough to fill several lines of the page"
long="$long. $long. $long. $long."
book_js=$(sed "s/FOLDER/$folder/g; s/LONG/$long/g" <<'EOF' | tr '\n' ' '
var p = function (t) { return {type: 'paragraph', content: [{type: 'text', text: t}]}; };
edIpc('write_scene', {folderName: 'FOLDER', scene: {schemaVersion: 1, id: 'sec-1', wordCount: 90, updatedAt: new Date().toISOString(),
  doc: {type: 'doc', content: [
    p('Above the columns.'),
    {type: 'columns', attrs: {count: 2, rule: true}, content: [p('Alpha first.'), p('Bravo second.'), {type: 'columnBreak'}, p('Charlie third.'), p('Delta fourth.'),
      {type: 'heading', attrs: {level: 2, span: true}, content: [{type: 'text', text: 'Across all'}]}, p('Kappa first.'), p('Lambda second.')]},
    p('Between the columns and the box.'),
    {type: 'callout', attrs: {type: 'note', share: 0.35, free: true, over: true, fx: 0.294, fy: 45}, content: [p('Boxed words.')]},
    p('LONG'),
    {type: 'columns', attrs: {count: 2, balance: false}, content: [p('Romeo first.'), p('Sierra second.')]}]}}})
.then(function () { return 'ok'; }).then(done, function (e) { done('error ' + e); });
EOF
)
check_eq "the book written" '"ok"' "$(value_of "$(run_js "$ED_JS $book_js")")"
reload_home
open_book "$folder"
wait_text "Delta fourth."
wait_editor saved

# The page: where each paragraph starts, across the text (0 to 1) and down (points from the run's top).
page_js='(function () {
  var pm = document.querySelector("[data-testid=editor] .ProseMirror"), r = pm.getBoundingClientRect(), cs = getComputedStyle(pm);
  var left = r.left + parseFloat(cs.paddingLeft), w = r.width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  var at = function (word) {
    var ps = pm.querySelectorAll("p, h2"), el = null;
    for (var i = 0; i < ps.length; i++) if (ps[i].textContent.indexOf(word) === 0) el = ps[i];
    var range = document.createRange(); range.setStart(el.firstChild, 0); range.setEnd(el.firstChild, word.length);
    return range.getBoundingClientRect();
  };
  var a = at("Alpha"), out = [];
  ["Alpha", "Bravo", "Charlie", "Delta", "Across", "Kappa", "Lambda", "Romeo", "Sierra"].forEach(function (word) { var b = at(word); out.push(word, ((b.left - left) / w).toFixed(3), ((b.top - a.top) * 0.75).toFixed(1)); });
  var box = pm.querySelector(".vn-callout").getBoundingClientRect(), echo = at("Echo");
  out.push("box", ((box.left - left) / w).toFixed(3), ((box.top - echo.top) * 0.75).toFixed(1), "echo", ((echo.left - left) / w).toFixed(3));
  return out.join(" "); })()'
wait_js "the columns laid out" "$page_js.indexOf('Charlie') >= 0"
page=$(js "$page_js" | tr -d '"')
log "page: $page"
if [ -n "${VERNACO_KEEP:-}" ]; then
  mkdir -p "$VERNACO_KEEP"
  js 'document.querySelector("[data-testid=editor] .vn-callout").scrollIntoView({block: "center"}), 1' >/dev/null
  import -display "$DISPLAY" -window root "$VERNACO_KEEP/page.png" 2>/dev/null || true
fi

# The line between the columns: a column rule on the page.
check_eq "the page rules its columns" '"solid"' "$(js 'getComputedStyle(document.querySelector("[data-testid=editor] .vn-columns")).columnRuleStyle')"

# The chapter in three columns: each paragraph's column, in reading order, on the page.
open_chapter ch-two
wait_text "Oscar nine."
three_js='(function () {
  var pm = document.querySelector("[data-testid=editor] .ProseMirror"), r = pm.getBoundingClientRect(), cs = getComputedStyle(pm);
  var left = r.left + parseFloat(cs.paddingLeft), w = r.width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  return Array.prototype.map.call(pm.querySelectorAll("p"), function (p) { var g = document.createRange(); g.selectNodeContents(p.firstChild); var b = g.getClientRects()[0]; return p.textContent.split(" ")[0] + " " + ((b.left - left) / w).toFixed(3) + " " + (b.top * 0.75).toFixed(1); }).join(" "); })()'
wait_js "the chapter laid out in columns" "$three_js.indexOf('Oscar') >= 0"
page_three=$(js "$three_js" | tr -d '"')
log "page, three columns: $page_three"
[ -z "${VERNACO_KEEP:-}" ] || import -display "$DISPLAY" -window root "$VERNACO_KEEP/page-three.png" 2>/dev/null || true

mkdir -p "$HOME/out"
export_as pdf PDF

save_into "$HOME/out"
wait_js "export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
check_eq "status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
click_css '[data-testid=export-close]'
until_js "export window closed" "!$(tid export-window)"
pdf="$HOME/out/Printed Page.pdf"
pdftotext -bbox -f 1 -l 1 "$pdf" "$HOME/out/words.html"
pdftoppm -r 72 -f 1 -l 1 -singlefile "$pdf" "$HOME/out/page"
[ -z "${VERNACO_KEEP:-}" ] || pdftoppm -r 72 -f 1 -l 1 -singlefile -png "$pdf" "$VERNACO_KEEP/pdf"
# The PDF the same way: the text is 468 points wide from 72 on a US Letter page (one pixel a point);
# the box found by its ground and bar.
printed=$(python3 - "$HOME/out/words.html" "$HOME/out/page.ppm" <<'EOF'
import re, sys
words = [(float(m[1]), float(m[2]), m[3]) for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>', open(sys.argv[1]).read())]
at = {t: (x, y) for x, y, t in reversed(words)}
out = []
for w in ["Alpha", "Bravo", "Charlie", "Delta", "Across", "Kappa", "Lambda", "Romeo", "Sierra"]:
    out += [w, "%.3f" % ((at[w][0] - 72) / 468), "%.1f" % (at[w][1] - at["Alpha"][1])]
data = open(sys.argv[2], "rb").read()
fields, i = [], 0
while len(fields) < 4:
    j = i
    while data[j] not in b" \n": j += 1
    if j > i: fields.append(data[i:j])
    i = j + 1
W, H = int(fields[1]), int(fields[2])
px = data[i:]
xs, ys = [], []
for y in range(H):
    for x in range(W):
        c = px[(y * W + x) * 3:(y * W + x) * 3 + 3]
        if any(all(abs(c[k] - col[k]) <= 4 for k in range(3)) for col in [(0x5b, 0x8d, 0xef), (0xee, 0xf3, 0xfd)]):
            xs.append(x); ys.append(y)
out += ["box", "%.3f" % ((min(xs) - 72) / 468), "%.1f" % (min(ys) - at["Echo"][1]), "echo", "%.3f" % ((at["Echo"][0] - 72) / 468)]
print(" ".join(out))
EOF
)
log "PDF:  $printed"

# Same columns, same order: each paragraph in the same column (within 0.03 of the text width),
# the second column starting level with the first (within 2 points), each below the one before
# in its column; the box at the same place (within 0.02 across, 8 points down) and the text after it at the margin.
python3 - "$page" "$printed" <<'EOF' || fail "the page and the PDF differ: page [$page] PDF [$printed]"
import sys
def read(s):
    t = s.split()
    return {t[i]: [float(v) for v in t[i + 1:i + 3]] for i in range(0, len(t), 3) if t[i] != "echo"} | {"echo": [float(t[-1])]}
page, pdf = read(sys.argv[1]), read(sys.argv[2])
bad = []
for name, got in (("page", page), ("PDF", pdf)):
    col = {w: 0 if got[w][0] < 0.45 else 1 for w in ["Alpha", "Bravo", "Charlie", "Delta"]}
    if [col["Alpha"], col["Bravo"], col["Charlie"], col["Delta"]] != [0, 0, 1, 1]: bad.append(f"{name} columns {col}")
    if abs(got["Charlie"][1]) > 2: bad.append(f"{name}: Charlie not level with Alpha")
    if not (got["Bravo"][1] > 5 and got["Delta"][1] > got["Charlie"][1] + 5): bad.append(f"{name}: not read down the columns")
    if abs(got["box"][0] - 0.294) > 0.02: bad.append(f"{name}: box not at 0.294 across")
    if abs(got["echo"][0]) > 0.01: bad.append(f"{name}: the text after the box moved")
    # Across all: the heading over both columns, below them; the run after it even again.
    if not (got["Across"][0] < 0.1 and got["Across"][1] > max(got["Bravo"][1], got["Delta"][1])): bad.append(f"{name}: the heading is not across, below the columns")
    if not (got["Kappa"][0] < 0.45 <= got["Lambda"][0] and abs(got["Kappa"][1] - got["Lambda"][1]) <= 2 and got["Kappa"][1] > got["Across"][1]): bad.append(f"{name}: the run after the heading is not two even columns")
    # Not even: the first column takes both before the second.
    if not (got["Romeo"][0] < 0.45 and got["Sierra"][0] < 0.45 and got["Sierra"][1] > got["Romeo"][1]): bad.append(f"{name}: the filled run does not fill its first column first")
for w in ["Alpha", "Bravo", "Charlie", "Delta", "Kappa", "Lambda", "Romeo", "Sierra"]:
    if abs(page[w][0] - pdf[w][0]) > 0.03: bad.append(f"{w} across: page {page[w][0]} PDF {pdf[w][0]}")
if abs(page["box"][0] - pdf["box"][0]) > 0.02: bad.append("box across")
if abs(page["box"][1] - pdf["box"][1]) > 8: bad.append(f"box down: page {page['box'][1]} PDF {pdf['box'][1]}")
if bad:
    print("; ".join(bad), file=sys.stderr)
    sys.exit(1)
EOF

# The chapter's three columns in the PDF: its paragraphs' first words on the chapter's page.
pdftotext -bbox "$pdf" "$HOME/out/all.html"
pdf_three=$(python3 - "$HOME/out/all.html" <<'EOF'
import re, sys
for page in open(sys.argv[1]).read().split("<page ")[1:]:
    words = [(float(m[1]), float(m[2]), m[3]) for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>', page)]
    first = {t: (x, y) for x, y, t in reversed(words)}
    if "Golf" in first:
        print(" ".join("%s %.3f %.1f" % (t, (first[t][0] - 72) / 468, first[t][1]) for t in ["Golf", "Hotel", "India", "Juliet", "Kilo", "Lima", "Mike", "November", "Oscar"]))
        break
EOF
)
log "PDF, three columns: $pdf_three"
[ -z "${VERNACO_KEEP:-}" ] || pdftoppm -r 72 -f 2 -l 2 -singlefile -png "$pdf" "$VERNACO_KEEP/pdf-three"
# Both read down the first column, then the second, then the third: all three used, each
# paragraph in the column of the one before or the next, the columns' first lines level.
python3 - "$page_three" "$pdf_three" <<'EOF' || fail "the chapter's three columns differ: page [$page_three] PDF [$pdf_three]"
import sys
bad = []
for name, s in (("page", sys.argv[1]), ("PDF", sys.argv[2])):
    t = s.split()
    rows = [(t[i], float(t[i + 1]), float(t[i + 2])) for i in range(0, len(t), 3)]
    cols = [min(2, int(x * 3 + 0.1)) for _, x, _ in rows]
    if len(rows) != 9 or sorted(set(cols)) != [0, 1, 2] or cols != sorted(cols):
        bad.append(f"{name}: columns {cols}")
        continue
    tops = [next(y for (_, _, y), c in zip(rows, cols) if c == k) for k in range(3)]
    if max(tops) - min(tops) > 2: bad.append(f"{name}: the columns start at {tops}")
if bad:
    print("; ".join(bad), file=sys.stderr)
    sys.exit(1)
EOF

stop_program
