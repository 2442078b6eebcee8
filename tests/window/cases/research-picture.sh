# A picture added to a research source is stored beside the source in the
# book's research folder, recorded on the source, and shown again after the
# page restarts.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Sources Book", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Section 1", "paras": ["Text."]}]}]}')
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-research]'
wait_js "research page ready" '(function () { var p = document.querySelector("[data-testid=research-page]"); return !!p && p.getAttribute("data-state") === "ready"; })()'
click_css '[data-testid=research-new]'
wait_js "source open" 'document.querySelector("[data-testid=research-entry]")'
id=$(js 'document.querySelector("[data-testid=research-entry]").getAttribute("data-id")' | tr -d '"')
[ -n "$id" ] || fail "no source id"
file="$LIB/$folder/research/$id.json"
wait_start 50; while waiting; do [ -f "$file" ] && break; sleep 0.1; done
[ -f "$file" ] || fail "no file for the new source"

# A real PNG of one pixel, handed to the file field as the user's choice.
js '(function () {
  var b = atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
  var bytes = new Uint8Array(b.length); for (var i = 0; i < b.length; i++) bytes[i] = b.charCodeAt(i);
  var dt = new DataTransfer(); dt.items.add(new File([bytes], "map.PNG", {type: "image/png"}));
  var input = document.querySelector("[data-testid=research-picture-file]");
  input.files = dt.files; input.dispatchEvent(new Event("change", {bubbles: true})); return 1; })()' >/dev/null
wait_js "the picture shown" '(function () { var i = document.querySelector("[data-testid=research-picture]"); return !!i && i.src.indexOf("data:image/png;base64,") === 0; })()'
wait_start 50; while waiting; do grep -q '"images"' "$file" && break; sleep 0.1; done
path=$(sed -n 's/.*"\(research\/[^"]*\.png\)".*/\1/p' "$file" | head -n1)
[ -n "$path" ] || fail "the source does not record its picture: $(cat "$file")"
case "$path" in "research/$id-"*.png) ;; *) fail "picture stored as $path" ;; esac
[ -s "$LIB/$folder/$path" ] || fail "no picture file at $path"

# After a restart of the page the picture is still there.
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-research]'
wait_js "the source listed again" "(function () { var i = document.querySelector('[data-testid=research-item]'); return !!i && i.getAttribute('data-id') === '$id'; })()"
click_css '[data-testid=research-item]'
wait_js "the picture shown again" "(function () { var i = document.querySelector('[data-testid=research-picture]'); return !!i && i.getAttribute('data-path') === '$path'; })()"
