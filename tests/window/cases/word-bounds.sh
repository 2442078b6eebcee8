# CTest timeout: 900
# Word files small on disk and huge once read, imported and compared in the
# real window: five million empty paragraphs, two million one-letter ones, one
# run of 170 MB of text, and a "picture" that is a PNG's first chunk and 240 MB
# of zeros. Each is answered (the import's or the comparison's refusal, or for
# the picture a book of its words without the picture), and the web process's
# peak memory (VmHWM, reset before each file) stays under 1 GB above where it
# started. How long each answer took is logged.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/library-helpers.inc"
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

python3 - "$WORK" <<'EOF'
import sys, zipfile
out = sys.argv[1]
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
PIC = ('<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">'
       '<wp:docPr id="1" name="P"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
       '<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
       '<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:blipFill>'
       '<a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rPic"/>'
       '</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>')
def para(t):
    return "<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>"
def write(name, pieces, media=None):
    with zipfile.ZipFile(f"{out}/{name}.docx", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{REL}officeDocument" Target="word/document.xml"/></Relationships>')
        rels = f'<Relationship Id="rPic" Type="{REL}image" Target="media/image1.png"/>' if media else ""
        z.writestr("word/_rels/document.xml.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' + rels + '</Relationships>')
        # Written a piece at a time: nothing of the size it unpacks to is held here.
        with z.open("word/document.xml", "w", force_zip64=True) as f:
            f.write(f'<?xml version="1.0"?><w:document {W}><w:body>'.encode())
            for piece in pieces:
                f.write(piece)
            f.write(b"</w:body></w:document>")
        if media:
            with z.open("word/media/image1.png", "w", force_zip64=True) as f:
                for piece in media:
                    f.write(piece)
def repeat(text, times, per=100_000):
    chunk = (text * per).encode()
    for _ in range(times // per):
        yield chunk
write("Empty paragraphs", repeat("<w:p/>", 5_000_000))
write("One-letter paragraphs", repeat("<w:p><w:r><w:t>a</w:t></w:r></w:p>", 2_000_000))
write("One long run", [b"<w:p><w:r><w:t>", *repeat("word ", 34_000_000), b"</w:t></w:r></w:p>"])
import base64
head = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABAQMAAAAl21bK")
zeros = bytes(1024 * 1024)
write("Zero picture", [para("Before the picture.").encode(), PIC.encode(), para("After the picture.").encode()], [head] + [zeros] * 240)
EOF
for f in "Empty paragraphs" "One-letter paragraphs" "One long run" "Zero picture"; do
  [ -s "$WORK/$f.docx" ] || fail "could not write $f.docx"
  [ "$(stat -c %s "$WORK/$f.docx")" -lt 1048576 ] || fail "$f.docx is not small ($(stat -c %s "$WORK/$f.docx") bytes)"
done

. "$(dirname "$0")/processes.inc"
# Starts a file's measure: the peak is reset to what the process holds now, and a timer on the
# page notes the longest stretch it was held up (logged, not checked: a loaded machine stretches it).
GAP_JS='(function () { clearInterval(window.__gapTimer); window.__gap = 0; window.__gapLast = performance.now(); window.__gapTimer = setInterval(function () { var n = performance.now(); window.__gap = Math.max(window.__gap, n - window.__gapLast); window.__gapLast = n; }, 10); return 1; })()'
measure_from() { js "$GAP_JS" >/dev/null; echo 5 >"/proc/$WEB/clear_refs" 2>/dev/null || true; START_KB=$(mem "$WEB" VmRSS); read -r T0 _ </proc/uptime; }
# Checks the peak since measure_from, and logs it with the time the answer took.
measured() { # what
  peak=$(mem "$WEB" VmHWM)
  read -r T1 _ </proc/uptime
  grew=$(( (peak - START_KB) / 1024 ))
  gap=$(js "Math.round(window.__gap)")
  log "     [$CASE] $1: answered in $(awk -v a="$T0" -v b="$T1" 'BEGIN { printf "%.1f", b - a }') s, the web process's peak $grew MB above its start, the page held up $gap ms at most"
  [ "$grew" -lt 1024 ] || fail "$1: the web process grew by $grew MB"
}

editor_start
folder=$(make_book '{"title": "Tides", "bookType": "nonfiction", "chapters": [
  {"id": "ch-1", "title": "Tides", "scenes": [
    {"id": "sc-1", "title": "Section 1", "paras": ["Before the picture.", "Boats waited in the harbour for the water.", "After the picture."]}]}]}')
# Loaded again: the shelf lists the book, and the welcome card (now seen) is gone.
reload_home
WEB=$(web_pid)
[ -n "$WEB" ] || fail "no web process found"

IMPORT_REFUSAL="This Word document is too long to import in one go (over 100,000 paragraphs or 20 million characters). Import one part at a time."
COMPARE_REFUSAL="This document is too long to compare in one go. Compare one part at a time."

# Imported: refused, or for the picture a book of its words without the picture.
for f in "Empty paragraphs" "One-letter paragraphs" "One long run" "Zero picture"; do
  click_css '[data-testid=create-book]'
  click_css '[data-testid=details-mode-import]'
  wait_js "import mode" "$(tid book-details) && $(tid book-details).dataset.mode === 'import'"
  type_css '[data-testid=details-import-file]' "$WORK/$f.docx"
  wait_js "title from the file name" "$(tid details-title).value === '$f'"
  measure_from
  click_css '[data-testid=details-submit]'
  if [ "$f" != "Zero picture" ]; then
    wait_js "$f: refused" "$(tid details-error) && $(tid details-error).textContent.length > 0" 600
    measured "$f imported"
    check_eq "$f: the import's refusal" "\"$IMPORT_REFUSAL\"" "$(js "$(tid details-error).textContent")"
    click_css '[data-testid=details-back]'
    wait_js "home again" "$(tid screen-home)"
  else
    wait_js "$f: the book opens" "$(tid screen-workspace) && $(tid screen-workspace).dataset.folder && $(tid screen-workspace).dataset.folder !== '$folder'" 600
    measured "$f imported"
    pictured=$(js "$(tid screen-workspace).dataset.folder" | tr -d '"')
    wait_js "pictures-left-out notice" "$(notice_seen 'Some pictures were left out')"
    [ ! -d "$LIB/$pictured/manuscript" ] || [ -z "$(ls -A "$LIB/$pictured/manuscript")" ] || fail "the non-picture was stored: $(ls -l "$LIB/$pictured/manuscript")"
    check_contains "the words kept" "Before the picture." "$(cat "$LIB/$pictured"/scenes/*.json)"
    check_contains "the words after it kept" "After the picture." "$(cat "$LIB/$pictured"/scenes/*.json)"
    click_css '[data-testid=go-home]'
    wait_js "home again" "$(tid screen-home)"
  fi
done
# No book was made of the refused files.
check_eq "books on the shelf" 2 "$(ls -d "$LIB"/*.tamsuproj | wc -l | tr -d ' ')"

# Compared: refused, or for the picture its paragraphs lined up with the book's.
reload_home
WEB=$(web_pid)
wait_js "book on the shelf" "document.querySelector('[data-testid=book-tile][data-folder=\"$folder\"] button')"
click_css "[data-testid=book-tile][data-folder=\\\"$folder\\\"] button"
wait_js "workspace open" "$(tid screen-workspace) && $(tid screen-workspace).dataset.folder === '$folder'"
click_css '[data-testid=workspace-document]'
wait_js "the document panel" "$(tid document-panel)"
click_css '[data-testid=document-tab-compare]'
wait_js "the compare tab" "$(tid compare-tab)"
for f in "Empty paragraphs" "One-letter paragraphs" "One long run" "Zero picture"; do
  measure_from
  type_css '[data-testid=compare-file]' "$WORK/$f.docx"
  if [ "$f" != "Zero picture" ]; then
    wait_js "$f: refused" "!!document.querySelector('[data-testid=compare-error]:not([data-seen])')" 600
    measured "$f compared"
    check_eq "$f: the comparison's refusal" "\"$COMPARE_REFUSAL\"" "$(js "$(tid compare-error).textContent")"
    js "$(tid compare-error).dataset.seen = '1'" >/dev/null
  else
    wait_js "$f: compared" "!!$(tid compare-tab).querySelector('[data-testid=compare-nothing],[data-testid=compare-counts],[data-testid=compare-error]:not([data-seen])')" 600
    measured "$f compared"
    check_contains "$f: a comparison, not a failure" "removed" "$(js "$(tid compare-tab).textContent")"
  fi
done
stop_program
