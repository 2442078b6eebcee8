# The picture-book sample opens in the picture-book editor. A page is added, a
# picture dropped on it, text typed, the layout changed and undone; after a
# restart the page is as it was. The real renderer's pixels put a picture into
# the bleed on the outer side only, and the page is read aloud with a test voice
# while its sentences are highlighted in turn.
# CTest timeout: 900
. "$(dirname "$0")/cases/editor-helpers.inc"

use_test_voice

editor_start
folder="Vernaco Picture Book Sample.tamsuproj"
file="$LIB/$folder/picturebook.json"
reload_home
open_picture_book_sample
check_eq "no manuscript editor" 'true' "$(js '!document.querySelector("[data-testid=editor]")')"
sample_pages=$(js 'document.querySelector("[data-testid=pb-editor]").dataset.pages' | tr -d '"')
check_eq "the sample's pages are in the strip" "$sample_pages" "$(js 'document.querySelectorAll("[data-testid=pb-thumb]").length')"

# Add a page after the last one.
click_css "[data-testid=pb-strip] > :nth-child($sample_pages)"
click_css '[data-testid=pb-add-page]'
new=$sample_pages
wait_js "the new page is open" "document.querySelector('[data-testid=pb-editor]').dataset.index === '$new'"
wait_js "saved" 'document.querySelector("[data-testid=pb-save-state]").dataset.state === "saved"' 300
pages_on_disk() { [ "$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["pages"]))' "$file")" = "$1" ]; }
wait_for "the new page on disk" 100 pages_on_disk $((sample_pages + 1))

# Drop a picture (a 64 × 64 red PNG drawn here) onto the stage.
r=$(value_of "$(run_js '
  var c = document.createElement("canvas"); c.width = 64; c.height = 64;
  var x = c.getContext("2d"); x.fillStyle = "#ff0000"; x.fillRect(0, 0, 64, 64);
  c.toBlob(function (b) {
    var dt = new DataTransfer(); dt.items.add(new File([b], "red.png", { type: "image/png" }));
    var stage = document.querySelector("[data-testid=pb-stage]"); var r = stage.getBoundingClientRect();
    var at = { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
    stage.dispatchEvent(new DragEvent("dragover", at)); stage.dispatchEvent(new DragEvent("drop", at)); done("dropped");
  }, "image/png");')")
check_eq "the picture was dropped" '"dropped"' "$r"
wait_js "the picture shows on the page" 'document.querySelector("[data-testid=pb-stage] [data-testid=pb-picture] img")' 300
picture=$(js 'document.querySelector("[data-testid=pb-stage] [data-testid=pb-picture]").dataset.path' | tr -d '"')
check_contains "the picture is stored in the book" "manuscript/" "$picture"
[ -f "$LIB/$folder/$picture" ] || fail "no picture file at $picture"

# Type the page's text.
click_css '[data-testid=pb-inspector-text]'
click_css '[data-testid=pb-box-text]'
focus_window
xdotool type --delay 20 'The fox ran home. The moon rose.'
wait_js "the text shows on the stage" '(function () { var s = document.querySelectorAll("[data-testid=pb-stage] [data-testid=pb-sentence]"); return s.length === 2 && s[1].textContent === "The moon rose."; })()' 300

# Text only, then undo: the picture is back. The layout change must be a step
# of its own: changes within 500 ms of each other are one step, and on a busy
# machine the last typed words may land just before the click. The save comes
# 600 ms after the last change, so once it is saved the typing step is closed.
wait_js "the typed text saved" 'document.querySelector("[data-testid=pb-save-state]").dataset.state === "saved"' 300
click_css '[data-testid=pb-inspector-page]'
click_css '[data-testid=pb-layout-text]'
wait_js "the text-only layout hides the picture" '!document.querySelector("[data-testid=pb-stage] [data-testid=pb-picture]") && document.querySelector("[data-testid=pb-layout-text]").getAttribute("aria-pressed") === "true"'
click_css '[data-testid=pb-undo]'
wait_js "undo brings the full page back" 'document.querySelector("[data-testid=pb-stage] [data-testid=pb-picture]") && document.querySelector("[data-testid=pb-layout-full]").getAttribute("aria-pressed") === "true"'
wait_js "saved" 'document.querySelector("[data-testid=pb-save-state]").dataset.state === "saved"' 300
page_json() { python3 -c 'import json,sys; p=json.load(open(sys.argv[1]))["pages"][int(sys.argv[2])]; print(p["layout"], p["image"]["path"], p["textBoxes"][0]["text"])' "$file" "$new"; }
check_eq "the page on disk" "full $picture The fox ran home. The moon rose." "$(page_json)"

# The real renderer at 20 dpi with bleed (170 px of trim, 3 px of bleed): a
# fill picture on the left half runs into the left bleed only where the left is
# the outer side (page 1); on page 0 the left is the spine and the canvas starts
# at the trim, so the picture ends at 85 px there and at 3 + 85 on page 1.
px='(function (index) { var pg = { id: "px", layout: "full", bgColor: "#ffffff", beat: "", brief: "", sceneId: "",
  image: { path: "'"$picture"'", fit: "fill", frame: { x: 0, y: 0, w: 50, h: 100 }, naturalW: 64, naturalH: 64 }, textBoxes: [] };
  window.__vernacoPictureBook.pixels(pg, { dpi: 20, bleed: true, pageIndex: index }, [[1, 100], [86, 100], [150, 100], [1, 0]]).then(function (r) { done(JSON.stringify(r)); }, function (e) { done("error " + e); }); })'
r0=$(value_of "$(run_js "$px(0)")")
check_contains "page 0 is trim plus one bleed wide, two bleeds high" '\"width\":173,\"height\":176' "$r0"
check_contains "page 0: the picture stops at the spine-side trim" '[[255,0,0,255],[255,255,255,255],[255,255,255,255],[255,0,0,255]]' "$r0"
r1=$(value_of "$(run_js "$px(1)")")
check_contains "page 1: the picture runs into the outer bleed" '[[255,0,0,255],[255,0,0,255],[255,255,255,255],[255,0,0,255]]' "$r1"

# Restart: the page is as it was.
stop_program
start_program
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
wait_js "splash gone" '!document.getElementById("splash")' 300
open_picture_book_sample
click_css "[data-testid=pb-strip] > :nth-child($((new + 1)))"
wait_js "the page is open again" "document.querySelector('[data-testid=pb-editor]').dataset.index === '$new'"
wait_js "its picture and text are back" "(function () { var p = document.querySelector('[data-testid=pb-stage] [data-testid=pb-picture]'); var s = document.querySelectorAll('[data-testid=pb-stage] [data-testid=pb-sentence]'); return p && p.dataset.path === '$picture' && s.length === 2; })()" 300
check_eq "still the full layout" '"true"' "$(js 'document.querySelector("[data-testid=pb-layout-full]").getAttribute("aria-pressed")')"

# Read the page aloud: each sentence is highlighted while it is heard.
js '(function () { window.__lit = []; var stage = document.querySelector("[data-testid=pb-stage]");
  new MutationObserver(function () { var c = stage.querySelector(".pb-sentence--current");
    if (c && window.__lit[window.__lit.length - 1] !== c.dataset.sentence) window.__lit.push(c.dataset.sentence); })
    .observe(stage, { subtree: true, attributes: true, attributeFilter: ["class"], childList: true }); return 1; })()' >/dev/null
click_css '[data-testid=pb-read-start]'
wait_js "reading ends" '(function () { var r = document.querySelector("[data-testid=pb-reading]"); return window.__lit.length >= 2 && r.dataset.phase === "idle"; })()' 600
check_eq "both sentences were highlighted in order" '"0,1"' "$(js 'window.__lit.join(",")')"
check_eq "no error shown" 'true' "$(js '!document.querySelector("[data-testid=pb-read-error]")')"
