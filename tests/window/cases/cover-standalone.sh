# The standalone cover designer from the home screen: a design saved as a ".tcc"
# file and opened again (a file that is no cover project refused), and a
# paperback's page count estimated from real manuscript files (PDF pages and
# size, a Word document's paragraphs, files it can't read).
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

command -v python3 >/dev/null 2>&1 || fail "python3 makes the manuscript files"
mkdir -p "$HOME/in" "$HOME/out"
python3 - "$HOME/in" <<'EOF'
import sys, zipfile
out = sys.argv[1]
def pdf(path, pages, w, h):
    objs = ["<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (3 + i) for i in range(pages)), pages)]
    objs += ["<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %s %s] >>" % (w, h)] * pages
    objs.append("<< /Title (Lantern Road) /Author (Ada Quill) >>")
    body, offsets = b"%PDF-1.4\n", []
    for i, o in enumerate(objs):
        offsets.append(len(body))
        body += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o.encode())
    xref = len(body)
    body += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    body += b"".join(b"%010d 00000 n \n" % off for off in offsets)
    body += b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, len(objs), xref)
    open(path, "wb").write(body)
pdf(out + "/lantern.pdf", 149, 368.64, 562.32)   # 5.12 x 7.81 in: no preset
pdf(out + "/harbour.pdf", 163, 442.08, 663.12)   # 6.14 x 9.21 in
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
def docx(path, paras):
    z = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
    z.writestr("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels", '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr("word/document.xml", '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="%s"><w:body>%s</w:body></w:document>'
               % (W, "".join('<w:p><w:r><w:t>%s</w:t></w:r></w:p>' % p for p in paras)))
    z.close()
# 1000 paragraphs of 130 characters: three lines each at 60 characters a line.
line = ("The lantern swung on its hook as the cart went down the road " * 3)[:129] + "."
docx(out + "/road.docx", [line] * 1000)
docx(out + "/short.docx", ["Only a few words here."] * 20)
open(out + "/notes.txt", "w").write("plain words\n")
open(out + "/broken.tcc", "w").write("{ this is not a cover")
EOF

editor_start
D='window.__vernacoCover'
# feed TESTID FILE [NAME]: FILE handed to the file field TESTID as the author's choice.
feed() {
  b64=$(base64 -w0 "$2")
  js "(function () { var b = atob('$b64'), bytes = new Uint8Array(b.length);
    for (var i = 0; i < b.length; i++) bytes[i] = b.charCodeAt(i);
    var dt = new DataTransfer(); dt.items.add(new File([bytes], '${3:-$(basename "$2")}', {type: 'application/octet-stream'}));
    var input = document.querySelector('[data-testid=$1]');
    input.files = dt.files; input.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
}
status() { js "document.querySelector('[data-testid=cover-status]').textContent"; }
# The welcome card of a first start sits under the splash until the splash has gone.
wait_js "splash gone" "!document.getElementById('splash')"
click_css '[data-testid=welcome-no]'

click_css '[data-testid=home-covers]'
wait_js "the start screen" "document.querySelector('[data-testid=cover-start]') && document.querySelector('[data-testid=cover-open-project]')"

# ---- a file that is no cover project
feed cover-open-project "$HOME/in/broken.tcc"
wait_js "refused" "document.querySelector('[data-testid=cover-error]') && document.querySelector('[data-testid=cover-error]').textContent === \"That file isn't a valid cover project.\""
check_eq "still on the start screen" "true" "$(js "!!document.querySelector('[data-testid=cover-start]')")"

# ---- a new eBook design saved as a project file
click_css '[data-testid=cover-new-ebook]'
wait_js "eBook designer" "document.querySelector('[data-testid=screen-covers]').dataset.kind === 'ebook' && $D && $D.objects().length === 2" 600
click_css '[data-testid=cover-save-project]'
save_into "$HOME/out" "Save cover project"
tcc="$HOME/out/cover.tcc"
poll 300 test -s "$tcc" || fail "no project file at $tcc ($(ls "$HOME/out"))"
wait_js "saved" "document.querySelector('[data-testid=cover-status]').dataset.state === 'saved'"
check_eq "the file holds the design" "ebook 2 YOUR TITLE" "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["kind"], len(d["canvas"]["objects"]), d["canvas"]["objects"][0]["text"])' "$tcc")"

# The title changed in the file, then the file opened again.
sed -i 's/YOUR TITLE/LANTERN ROAD/' "$tcc"
click_css '[data-testid=cover-close]'
wait_js "home again" "document.querySelector('[data-testid=screen-home]')"
click_css '[data-testid=home-covers]'
wait_js "the start screen again" "document.querySelector('[data-testid=cover-open-project]')"
feed cover-open-project "$tcc"
wait_js "the project opened" "document.querySelector('[data-testid=screen-covers]').dataset.kind === 'ebook' && $D && $D.objects().length === 2 && $D.objects()[0].text === 'LANTERN ROAD'" 600
check_eq "status" '"Opened cover.tcc"' "$(status)"

# ---- page counts of a new paperback from manuscript files
click_css '[data-testid=cover-close]'
wait_js "home again" "document.querySelector('[data-testid=screen-home]')"
click_css '[data-testid=home-covers]'
click_css '[data-testid=cover-new-paperback]'
wait_js "paperback designer" "document.querySelector('[data-testid=screen-covers]').dataset.kind === 'paperback' && $D && $D.wrap" 600
check_eq "the count before" "200" "$(js "$D.doc.pages")"
# file | pages | trim | counted (false) or estimated (true)
# A PDF gives its own count, rounded up to even, and its trim when its page matches one;
# the Word document on that trim: 130 characters at 61.68 a line are three lines,
# 3000 lines at 36.42 a page 82.4 pages, so 84.
for row in "lantern.pdf|150|6x9|false" "harbour.pdf|164|6.14x9.21|false" "road.docx|84|6.14x9.21|true"; do
  IFS='|' read -r name pages trim auto <<ROW
$row
ROW
  feed cover-estimate-file "$HOME/in/$name"
  poll 300 js_true "$D.doc.pages === $pages && $D.doc.trimId === '$trim' && $D.doc.pagesAuto === $auto && document.querySelector('[data-testid=cover-status]').textContent === 'Page count: $pages'" ||
    fail "$name: $(js "[$D.doc.pages, $D.doc.trimId, $D.doc.pagesAuto].join(' ')") \"$(status)\", not $pages $trim $auto"
done
for row in "short.docx|Could not read the manuscript text – enter the page count." "notes.txt|Unsupported file type: .txt"; do
  name=${row%%|*}; want=${row#*|}
  feed cover-estimate-file "$HOME/in/$name"
  wait_js "$name refused" "document.querySelector('[data-testid=cover-status]').textContent === '$want'"
  check_eq "$name leaves the count" "84" "$(js "$D.doc.pages")"
done
stop_program
