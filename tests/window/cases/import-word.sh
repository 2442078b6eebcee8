# CTest timeout: 900
# A Word document imported through the book form in the real window: Heading 1
# starts chapters, "###" starts a scene, fiction keeps bold and italic only, a
# PNG picture is stored with its caption and a GIF is left out with a notice.
. "$(dirname "$0")/cases/library-helpers.inc"
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

python3 - "$WORK/Tidewater.docx" <<'EOF'
import base64, sys, zipfile
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
def run(t, props=""):
    rpr = "<w:rPr>" + props + "</w:rPr>" if props else ""
    return '<w:r>' + rpr + '<w:t xml:space="preserve">' + t + '</w:t></w:r>'
def para(runs, style=None):
    props = '<w:pPr><w:pStyle w:val="%s"/></w:pPr>' % style if style else ""
    return "<w:p>" + props + runs + "</w:p>"
def pic(rid):
    return ('<w:p><w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">'
            '<wp:docPr id="1" name="P"/><a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
            '<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
            '<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:blipFill>'
            f'<a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="{rid}"/>'
            '</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>')
body = "".join([
    para(run("The Harbour"), "Heading1"),
    para(run("The tide was ") + run("high", "<w:b/>") + run(" and ") + run("cold", '<w:u w:val="single"/>')),
    para(run("###")),
    para(run("Gulls came at dawn.")),
    para(run("The Lighthouse"), "Heading1"),
    pic("rPng"),
    para(run("Figure 1: The lamp room"), "Caption"),
    pic("rGif"),
    para(run("Its beam swept the bay.")),
])
png = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
gif = base64.b64decode("R0lGODlhAQABAAAAACwAAAAAAQABAAA=")
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
               '<Default Extension="gif" ContentType="image/gif"/>'
               '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    z.writestr("word/_rels/document.xml.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               f'<Relationship Id="rStyles" Type="{rel}styles" Target="styles.xml"/>'
               f'<Relationship Id="rPng" Type="{rel}image" Target="media/lamp.png"/>'
               f'<Relationship Id="rGif" Type="{rel}image" Target="media/old.gif"/></Relationships>')
    z.writestr("word/styles.xml", f'<?xml version="1.0"?><w:styles {W}>'
               '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/></w:style>'
               '<w:style w:type="paragraph" w:styleId="Caption"><w:name w:val="caption"/></w:style></w:styles>')
    z.writestr("word/media/lamp.png", png)
    z.writestr("word/media/old.gif", gif)
    z.writestr("word/document.xml", f'<?xml version="1.0"?><w:document {W}><w:body>{body}</w:body></w:document>')
EOF
[ -s "$WORK/Tidewater.docx" ] || fail "could not write the Word document"

start_program
wait_js "splash gone" "!document.getElementById('splash')"
wait_js "welcome card" "$(tid welcome-no)"
click_css '[data-testid=welcome-no]'
click_css '[data-testid=create-book]'
click_css '[data-testid=details-mode-import]'
wait_js "import mode" "$(tid book-details) && $(tid book-details).dataset.mode === 'import'"
type_css '[data-testid=details-import-file]' "$WORK/Tidewater.docx"
wait_js "title from the file name" "$(tid details-title).value === 'Tidewater'"
click_css '[data-testid=details-submit]'
wait_js "the imported book opens" "$(tid screen-workspace) && $(tid screen-workspace).dataset.folder"
wait_js "pictures-left-out notice" "$(notice_seen 'Some pictures were left out')"
folder=$(js "$(tid screen-workspace).dataset.folder" | tr -d '"')

# What reached the disk, read back with the manifest's order.
summary=$(python3 - "$LIB/$folder" <<'EOF'
import json, os, sys
book = sys.argv[1]
m = json.load(open(os.path.join(book, "manifest.json")))
out = []
for ch in m["structure"]:
    scenes = []
    for sc in ch["scenes"]:
        s = json.load(open(os.path.join(book, "scenes", sc["id"] + ".json")))
        blocks = []
        for b in s["doc"].get("content", []):
            if b["type"] == "imagePage":
                path = b["attrs"]["path"]
                ok = os.path.getsize(os.path.join(book, path)) > 0
                blocks.append("picture:%s:%s:%s" % (path.split("/")[0], path.rsplit(".", 1)[1], b["attrs"].get("caption", "")) + ("" if ok else ":missing"))
            else:
                blocks.append("".join(t["text"] + "".join("*" + k["type"] for k in t.get("marks", [])) for t in b.get("content", [])))
        scenes.append("%s=%d[%s]" % (sc["title"], s["wordCount"], "|".join(blocks)))
    out.append(ch["title"] + ": " + " ; ".join(scenes))
files = sorted(os.listdir(os.path.join(book, "scenes")))
out.append("scene files: %d" % len(files))
print("\n".join(out))
EOF
)
check_eq "chapters, scenes and pictures" "The Harbour: Scene 1=6[The tide was high*bold and cold] ; Scene 2=4[Gulls came at dawn.]
The Lighthouse: Scene 1=5[picture:manuscript:png:The lamp room|Its beam swept the bay.]
scene files: 3" "$summary"
stop_program
