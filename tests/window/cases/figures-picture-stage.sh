# Non-fiction: "Adjust picture" on a large picture draws the whole picture and
# every handle of its crop frame inside the stage, at the window's default
# 800 × 600 and at a smaller and a larger size, and the crop frame covers the
# picture exactly.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Stage Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Harbour", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Above the picture."]}]}]}')

# A 1200 × 800 picture in the book, after the paragraph.
store_picture_after_paragraph "$folder" 1200 800 '#2f7d32'

reload_home
open_book "$folder"
wait_text "Above the picture."
wait_editor saved
check_contains "the window's default size" '[800,600]' "$(value_of "$(run_js 'done([innerWidth, innerHeight]);')")"

focus_window
click_css '[data-testid=editor] [data-type=manuscriptImage]'
click_css '[data-testid=toolbar-tab-insert]'
wait_js "adjust offered" "!document.querySelector('[data-testid=tool-adjustPicture]').disabled"
click_css '[data-testid=tool-adjustPicture]'
wait_js "the picture drawn on the stage" "(function () { var i = document.querySelector('[data-testid=adjust-dialog] .vn-adjust-stage img'); return !!i && i.complete && i.naturalWidth > 0; })()" 300

# What lies outside the stage (one per line, "" when nothing): the picture, the
# crop frame off the picture, each handle.
GEOMETRY='(function () {
  var out = [];
  function rect(sel) { return document.querySelector("[data-testid=adjust-dialog] " + sel).getBoundingClientRect(); }
  function inside(r, s) { return r.left >= s.left - 0.5 && r.top >= s.top - 0.5 && r.right <= s.right + 0.5 && r.bottom <= s.bottom + 0.5; }
  function show(r) { return [r.left, r.top, r.right, r.bottom].map(Math.round).join(","); }
  var stage = rect(".vn-adjust-stage"), pic = rect(".vn-adjust-stage img"), crop = rect("[data-testid=adjust-crop]");
  if (pic.width < 50) out.push("the picture is drawn " + Math.round(pic.width) + " px wide");
  if (!inside(pic, stage)) out.push("the picture " + show(pic) + " outside the stage " + show(stage));
  if (stage.left < 0 || stage.right > innerWidth) out.push("the stage " + show(stage) + " outside the window");
  if (["left", "top", "right", "bottom"].some(function (k) { return Math.abs(crop[k] - pic[k]) > 1; })) out.push("the crop frame " + show(crop) + " is not the picture " + show(pic));
  ["n", "s", "e", "w", "ne", "nw", "se", "sw"].forEach(function (h) {
    var r = rect("[data-testid=adjust-handle-" + h + "]");
    if (!inside(r, stage)) out.push("handle " + h + " " + show(r) + " outside the stage " + show(stage));
  });
  return out.join("\n");
})()'
check_stage() { # label
  found=$(js "$GEOMETRY" | sed 's/^"//; s/"$//')
  [ -z "$found" ] || fail "at $1: $(printf '%b' "$found")"
  log "ok   [$CASE] at $1 the picture and every handle are inside the stage"
}

check_stage "800 × 600"
# The window's frame may take a little of the size asked for.
for size in "640 480" "1260 980"; do
  set -- $size
  xdotool windowsize "$(window_id)" "$1" "$2"
  until_js "the window near $1 × $2" "Math.abs(innerWidth - $1) < 40 && Math.abs(innerHeight - $2) < 60"
  js "(window.__framed = false, requestAnimationFrame(function () { requestAnimationFrame(function () { window.__framed = true; }); }), 1)" >/dev/null
  until_js "drawn at $1 × $2" 'window.__framed'
  check_stage "$(js '[innerWidth, innerHeight].join(" × ")' | tr -d '"')"
done
click_css '[data-testid=adjust-cancel]'
until_js "dialog closed" "!document.querySelector('[data-testid=adjust-dialog]')"
stop_program
