# CTest timeout: 900
# A zip of a long Markdown report and its pictures imported through the book form in the real
# window, where the Markdown is read in its worker and its HTML parsed a piece at a time (the
# text's own HTML, a comment and subscripts, among it): every chapter arrives whole and in order
# (each is the same text under its own title, so each must come out the same), and a picture
# used in every chapter is stored once.
. "$(dirname "$0")/cases/library-helpers.inc"
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

python3 - "$WORK/Field Report.zip" <<'EOF'
import base64, sys, zipfile
words = "the report data model figure table measure value field source method budget".split()
def text(n, seed):
    return " ".join(words[(seed * 7 + i * 3) % len(words)] for i in range(n))
def chapter(n):
    out = ["# Chapter %d" % n, "", "<!-- draft -->", ""]
    for s in range(1, 6):
        out += ["## Section %d" % s, ""]
        for p in range(3):
            out += ["%s *%s* **%s** `code` [link](https://example.com/) H<sub>2</sub>O %s." % (text(60, s + p), text(2, s), text(2, p), text(60, p)), ""]
        out += ["- %s" % text(5, s), "- %s" % text(4, s), "", "| A | B |", "|---|--:|", "| %s | %d |" % (text(2, s), s), ""]
        out += ["> %s" % text(20, s), "", "```", "first", "", "after a blank line", "```", ""]
        out += ["![Plan](img/plan.png)", "", "Figure %d: %s" % (s, text(4, s)), ""]
    return "\n".join(out)
md = "\n".join(chapter(n) for n in range(1, 13))
# Large enough that its HTML comes in several pieces.
assert len(md) > 150000, len(md)
png = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("report/report.md", md)
    z.writestr("report/img/plan.png", png)
EOF
[ -s "$WORK/Field Report.zip" ] || fail "could not write the zip"

start_program
wait_js "splash gone" "!document.getElementById('splash')"
wait_js "welcome card" "$(tid welcome-no)"
click_css '[data-testid=welcome-no]'
click_css '[data-testid=create-book]'
click_css '[data-testid=details-mode-import]'
wait_js "import mode" "$(tid book-details) && $(tid book-details).dataset.mode === 'import'"
click_css '[data-testid=details-type-nonfiction]'
wait_js "non-fiction chosen" "$(tid details-type-nonfiction).getAttribute('aria-pressed') === 'true'"
type_css '[data-testid=details-import-file]' "$WORK/Field Report.zip"
wait_js "title from the file name" "$(tid details-title).value === 'Field Report'"
click_css '[data-testid=details-submit]'
wait_js "the imported book opens" "$(tid screen-workspace) && $(tid screen-workspace).dataset.folder" 1200
folder=$(js "$(tid screen-workspace).dataset.folder" | tr -d '"')

# What reached the disk, read back in the manifest's order: each chapter's blocks as their types
# and words, with the ids each block gets anew left out.
summary=$(python3 - "$LIB/$folder" <<'EOF'
import json, os, sys
book = sys.argv[1]
m = json.load(open(os.path.join(book, "manifest.json")))
def strip(node):
    if isinstance(node, dict):
        return {k: strip(v) for k, v in node.items() if k not in ("sectionId", "refId")}
    if isinstance(node, list):
        return [strip(v) for v in node]
    return node
titles, bodies, paths, counts = [], set(), set(), []
for ch in m["structure"]:
    titles.append(ch["title"])
    for sc in ch["scenes"]:
        s = json.load(open(os.path.join(book, "scenes", sc["id"] + ".json")))
        bodies.add(json.dumps(strip(s["doc"]), sort_keys=True))
        counts.append(s["wordCount"])
        for b in s["doc"]["content"]:
            if b["type"] == "manuscriptImage":
                paths.add(b["attrs"]["path"] + (":ok" if os.path.getsize(os.path.join(book, b["attrs"]["path"])) else ":empty"))
doc = json.loads(next(iter(bodies)))
kinds = sorted(set(b["type"] for b in doc["content"]))
print("chapters: " + ", ".join(titles))
print("different chapter texts: %d; scenes: %d; words a scene: %s" % (len(bodies), len(counts), " ".join(sorted(set(str(c) for c in counts)))))
marks = sorted(set(k["type"] for b in doc["content"] if b["type"] == "paragraph" for t in b.get("content", []) for k in t.get("marks", [])))
print("blocks: " + " ".join(kinds) + "; marks: " + " ".join(marks))
stored = [f for f in os.listdir(os.path.join(book, "manuscript")) if f.endswith(".png")]
print("pictures: %d named, %d stored, %s" % (len(paths), len(stored), " ".join(sorted(set(p.rsplit(":", 1)[1] for p in paths)))))
EOF
)
log "$summary"
check_eq "chapters in order" "chapters: $(seq -s ', ' -f 'Chapter %g' 1 12)" "$(echo "$summary" | sed -n 1p)"
check_contains "every chapter the same text" "different chapter texts: 1; scenes: 12;" "$(echo "$summary" | sed -n 2p)"
check_eq "the blocks of a chapter" "blocks: blockquote bulletList codeBlock heading manuscriptImage paragraph table; marks: bold code italic link subscript" "$(echo "$summary" | sed -n 3p)"
check_eq "the picture stored once" "pictures: 1 named, 1 stored, ok" "$(echo "$summary" | sed -n 4p)"
stop_program
