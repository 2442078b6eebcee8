# CTest timeout: 1200
# A book from someone else whose every attribute that reaches a page holds a
# hostile value (styles that fetch from a server or cover the window, classes,
# links, numbers far out of range) and whose formulas use the TeX commands
# that reach outside a formula. Written by hand in a second library, sent
# through an exchange file and opened in the window: a server on 127.0.0.1
# that logs every request is never asked for anything while the book is open,
# previewed and exported to every format; every control stays clickable; the
# values read as their defaults on the page while the stored scene keeps what
# came; the EPUB passes epubcheck; and a picture address put into a style by
# hand is refused by the page's policy.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

INVOKE="$(dirname "$PROG")/vernaco-invoke"
[ -x "$INVOKE" ] || fail "no harness at $INVOKE"
FIXTURE="$(dirname "$0")/../../interface/tests/fixtures/hostileScene.json"
[ -f "$FIXTURE" ] || fail "no hostile scene at $FIXTURE"

# The server nothing may ask: it logs every request line it gets.
HITS="$WORK/hits.log"
: >"$HITS"
SPY_PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$WORK/spy.py" <<'PY'
import http.server, sys
port, hits = int(sys.argv[1]), sys.argv[2]
class Spy(http.server.BaseHTTPRequestHandler):
    def log_any(self):
        with open(hits, "a") as f:
            f.write("%s %s\n" % (self.command, self.path))
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", "0")
        self.end_headers()
    do_GET = do_POST = do_HEAD = do_OPTIONS = do_PUT = log_any
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Spy).serve_forever()
PY
python3 "$WORK/spy.py" "$SPY_PORT" "$HITS" >"$WORK/spy.log" 2>&1 &
PIDS="$PIDS $!"
# The server answers (and logs) before the book is made; that request is taken off the log.
wait_for "the spy server answers" 100 curl -s -o /dev/null "http://127.0.0.1:$SPY_PORT/ready"
: >"$HITS"

# The book, written by hand in another library and sent as an exchange file.
DROP="$WORK/drop"
HOME_B="$WORK/home-b"
mkdir -p "$DROP" "$HOME_B/Documents" "$HOME_B/.config"
echo 'XDG_DOCUMENTS_DIR="$HOME/Documents"' >"$HOME_B/.config/user-dirs.dirs"
sent="$DROP/Hostile values - for Mia.vernacoshare"
cat >"$WORK/send.py" <<'PY'
import json, os, subprocess
def call(cmd, args):
    line = json.dumps({"cmd": cmd, "args": args}) + "\n"
    r = subprocess.run([os.environ["INVOKE"]], input=line.encode(), capture_output=True, check=True)
    reply = json.loads(r.stdout.decode().strip().splitlines()[-1])
    if "err" in reply:
        raise SystemExit("%s failed: %s" % (cmd, reply["err"]))
    return reply["ok"]
doc = json.loads(open(os.environ["FIXTURE"]).read().replace("HOST", os.environ["HOSTPORT"]))["doc"]
m, folder = call("create_project", {"title": "Hostile values", "subtitle": "", "revaro": "Ann", "synopsis": "", "bookType": "nonfiction"})
first = m["structure"][0]["scenes"][0]["id"]
call("write_scene", {"folderName": folder, "scene": {"schemaVersion": 1, "id": "sc-hostile", "wordCount": 40, "updatedAt": "2026-01-01T00:00:00Z", "doc": doc}})
m["structure"] = [{"id": "ch-hostile", "title": "Every attribute", "scenes": [{"id": "sc-hostile", "title": "Scene 1"}]}]
m["lastEditPosition"] = {"chapterId": "ch-hostile", "sceneId": "sc-hostile"}
call("write_manifest", {"folderName": folder, "manifest": m})
call("delete_scene", {"folderName": folder, "sceneId": first})
call("exchange_create", {"folderName": folder, "myName": "Ann", "partnerName": "Mia", "role": "cowriter", "dest": os.environ["SENT"]})
print("sent")
PY
out=$(HOME="$HOME_B" INVOKE="$INVOKE" FIXTURE="$FIXTURE" HOSTPORT="127.0.0.1:$SPY_PORT" SENT="$sent" python3 "$WORK/send.py" 2>&1) || fail "the sending library: $out"
check_eq "the book was sent" "sent" "$out"

# The window's library opens the file with the program's own command, before the window starts.
opened=$(printf '{"cmd": "exchange_open", "args": {"path": "%s"}}\n' "$(json_str "$sent")" | "$INVOKE" 2>&1 | tail -n 1)
case "$opened" in '{"ok":'*'"kind":"new"'*) ;; *) fail "opening the exchange file: $opened" ;; esac
folder=$(printf '%s' "$opened" | sed 's/.*"folder":"\([^"]*\)".*/\1/')
editor_start
[ -d "$LIB/$folder" ] || fail "no book folder [$folder] from $opened"
stored="$(scene_file "$folder" sc-hostile)"
check_contains "the exchange carried the document as it was" "position: fixed" "$(cat "$stored")"
before=$(sha256sum "$stored")

# Any request the page's policy refuses is counted too: a value that slipped past its reader.
WATCH_REFUSED='window.__refused || (window.__refused = [], document.addEventListener("securitypolicyviolation", function (e) { window.__refused.push(e.violatedDirective + " " + e.blockedURI); })), 1'
reload_home
js "$WATCH_REFUSED" >/dev/null
open_book "$folder"
wait_text "The end of the hostile scene."
wait_editor saved
wait_js "the formulas answered" "document.querySelectorAll('[data-testid=editor] .vn-equation, [data-testid=editor] .vn-inline-equation').length >= 4" 300

# The page draws the defaults: no block is taken out of the text's flow, nothing covers the window.
check_eq "no block of the page is fixed or has a picture behind it" "0" "$(js "Array.from(document.querySelectorAll('[data-testid=editor] .ProseMirror *')).filter(function (e) { var s = getComputedStyle(e); return s.position === 'fixed' || s.backgroundImage !== 'none'; }).length")"
check_eq "the huge list starts at the highest start" '"32767"' "$(js "document.querySelector('[data-testid=editor] .ProseMirror ol').getAttribute('start')")"
check_eq "no address from the book in a link" "0" "$(js "Array.from(document.querySelectorAll('[data-testid=editor] a[href]')).filter(function (a) { return /javascript:|127\\.0\\.0\\.1/.test(a.getAttribute('href')); }).length")"
# Controls take real clicks: the page's text, then the export window from the keyboard.
click_css '[data-testid=editor] .ProseMirror p'
focus_window
xdotool key ctrl+p
wait_js "export window open" "$(tid export-window) && $(tid export-window).dataset.ready === 'true'"

# The printed page's preview, drawn from the PDF beside the interface.
click_css '[data-testid=export-purpose-print]'
wait_js "advanced window" "$(tid export-window).dataset.purpose === 'print'"
click_css '[data-testid=export-preview-page]'
wait_js "preview drawn" "$(tid export-preview-pdf) && $(tid export-preview-pdf).dataset.state === 'shown'" 900

# Every format, each written where the save dialog is pointed (Markdown with the figures' pictures is a zip).
mkdir -p "$HOME/out"
for f in pdf epub docx md html; do
  target="$HOME/out/Hostile values.$f"
  [ "$f" != md ] || target="$HOME/out/Hostile values.zip"
  click_css "[data-testid=export-format-$f]"
  wait_js "$f chosen" "$(tid "export-format-$f").dataset.selected === 'true'"
  click_css '[data-testid=export-run]'
  save_into "$HOME/out" "Export: advanced"
  wait_for "the $f file written" 900 test -s "$target"
  wait_js "$f export finished" "$(tid export-status) && ['done', 'failed'].indexOf($(tid export-status).dataset.state) >= 0" 900
  check_eq "$f status" '"Exported ✓"' "$(js "$(tid export-status).textContent")"
done

command -v pdftotext >/dev/null 2>&1 || fail "pdftotext is missing: scripts/install-deps.sh installs poppler-utils"
check_contains "the PDF numbers from the highest start" "32767." "$(pdftotext "$HOME/out/Hostile values.pdf" - | tr '\n' ' ')"
check_contains "the web page numbers from the highest start" '<ol start="32767"' "$(cat "$HOME/out/Hostile values.html")"
check_contains "the Markdown numbers from the highest start" "32767. Huge start" "$(unzip -p "$HOME/out/Hostile values.zip" '*.md')"
check_contains "Word numbers from the highest start" '<w:start w:val="32767"/>' "$(unzip -p "$HOME/out/Hostile values.docx" word/numbering.xml)"
[ -f /usr/share/java/epubcheck.jar ] || fail "epubcheck is missing: scripts/install-deps.sh installs it"
verdict=$(java -jar /usr/share/java/epubcheck.jar --quiet "$HOME/out/Hostile values.epub" 2>&1 | grep -E '^(ERROR|FATAL)' || true)
check_eq "the EPUB passes epubcheck" "" "$verdict"
check_eq "the EPUB's pages carry no address of the book's" "" "$(unzip -p "$HOME/out/Hostile values.epub" 'OEBPS/*.xhtml' | grep -oE '(src|href|style)="[^"]*(127\.0\.0\.1|javascript:|url\()[^"]*"' || true)"

# Closed again, the page behind the window takes a click.
xdotool key Escape
wait_js "export window closed" "!$(tid export-window)" 120
click_css '[data-testid=editor] .ProseMirror p'

check_eq "nothing refused by the page's policy" "[]" "$(js 'window.__refused')"
# The page's own policy stands behind the readers: a picture address put straight into a
# style is refused, not fetched.
js "(function () { var d = document.createElement('div'); d.id = 'policy-probe'; d.style.cssText = 'width: 10px; height: 10px; background-image: url(http://127.0.0.1:$SPY_PORT/policy.png)'; document.body.appendChild(d); return 1; })()" >/dev/null
wait_js "the policy refused the picture" "window.__refused.some(function (r) { return r.indexOf('policy.png') >= 0; })"
js "document.getElementById('policy-probe').remove(), 1" >/dev/null
check_eq "the server was never asked" "" "$(cat "$HITS")"
check_eq "the stored scene is as it came" "$before" "$(sha256sum "$stored")"
stop_program
