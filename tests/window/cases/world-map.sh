# A new world map entry: the generator finds nothing, makes a world, and the
# map file and its 640-pixel preview are written at once; opened again, the
# same world shows. A "tamsu:save" from another window is ignored. A stored map
# the generator cannot read shows the failure text and is never overwritten.
. "$(dirname "$0")/cases/lore-helpers.inc"

editor_start
folder=$(make_book '{"title": "World Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Far lands."]}]}]}')
mkdir -p "$LIB/$folder/lore"
cat > "$LIB/$folder/lore/broken-map.json" <<'JSON'
{"schemaVersion": 1, "id": "broken-map", "category": "map", "mapKind": "interactive", "title": "Broken", "notes": "", "fields": [], "images": []}
JSON
printf 'not a map at all' > "$LIB/$folder/lore/broken-map.fmgmap"
reload_home
open_book "$folder"

open_lore_tab map
click_css '[data-testid=lore-new-world]'
wait_js "world map frame shown" 'document.querySelector("[data-testid=world-map-frame]")'
lore_entry_id
map="$LIB/$folder/lore/$id.fmgmap"
snap="$LIB/$folder/lore/$id-snapshot.png"
wait_js "world made" 'document.querySelector("[data-testid=world-map-frame]").contentWindow.__world' 600
wait_start 100; while waiting; do [ -s "$map" ] && [ -s "$snap" ] && break; sleep 0.1; done
[ -s "$map" ] || fail "no map file after the new world"
[ -s "$snap" ] || fail "no preview after the new world"
check_eq "preview is 640 wide" "00000280" "$(dd if="$snap" bs=1 skip=16 count=4 2>/dev/null | od -An -tx1 | tr -d ' \n')"
wait_start 50; while waiting; do grep -q 'snapshot.png' "$LIB/$folder/lore/$id.json" && break; sleep 0.1; done
check_contains "preview is the entry's picture" "lore/$id-snapshot.png" "$(cat "$LIB/$folder/lore/$id.json")"
seed=$(js 'document.querySelector("[data-testid=world-map-frame]").contentWindow.__world.seed')
gen_ms=$(js 'Math.round(document.querySelector("[data-testid=world-map-frame]").contentWindow.__genMs)')
log "world-map generation: $gen_ms ms"
before=$(md5sum < "$map")

# The page's map writes and the saves that reach it from the frame are noted:
# a message is handled after those posted before it, so once the frame's own
# save has come (or been written) the one before it was handled too.
js 'window.__mapWrites || (function () { window.__mapWrites = []; window.__frameSaves = 0; var f = window.fetch; window.fetch = function (u, init) { if (String(u).indexOf("write_map_data") >= 0) { var b = init && init.body; if (typeof b !== "string") b = new TextDecoder().decode(b); window.__mapWrites.push(JSON.parse(b).mapData === "FORGED" ? "forged" : "map"); } return f.apply(this, arguments); }; window.addEventListener("message", function (e) { if (e.source !== window && e.data && e.data.type === "tamsu:save") setTimeout(function () { window.__frameSaves++; }, 0); }); })(), 1' >/dev/null
frame_window='document.querySelector("[data-testid=world-map-frame]").contentWindow'

# A save from the top window (not the frame) is ignored.
js "(window.postMessage({type: 'tamsu:save', mapData: 'FORGED'}, window.location.origin), $frame_window.postMessage({type: 'tamsu:flush-request'}, window.location.origin), 1)" >/dev/null
wait_js "the frame's own save written" 'window.__mapWrites.indexOf("map") >= 0'
check_eq "forged save not written" "-1" "$(js 'window.__mapWrites.indexOf("forged")')"
check_eq "forged save ignored" "$before" "$(md5sum < "$map")"

# Opened again, the same world.
click_css '[data-testid=lore-hub-tab][data-id=world]'
click_css '[data-testid=lore-hub-tab][data-id=map]'
click_css "[data-testid=lore-item][data-id=\\\"$id\\\"]"
wait_js "world loaded again" 'document.querySelector("[data-testid=world-map-frame]") && document.querySelector("[data-testid=world-map-frame]").contentWindow.__world' 600
check_eq "same world" "$seed" "$(js 'document.querySelector("[data-testid=world-map-frame]").contentWindow.__world.seed')"

# A stored map the generator cannot read.
click_css '[data-testid=lore-item][data-id=broken-map]'
wait_js "failure shown" '(function () { var s = document.querySelector("[data-testid=world-map-status]"); return !!s && s.textContent.indexOf("Saved map failed to load") === 0; })()' 600
js "(window.__mapWrites = [], window.__frameSaves = 0, $frame_window.postMessage({type: 'tamsu:flush-request'}, window.location.origin), 1)" >/dev/null
wait_js "the frame's save reached the page" 'window.__frameSaves > 0'
check_eq "nothing written over the broken map" '"[]"' "$(js 'JSON.stringify(window.__mapWrites)')"
check_eq "broken map kept" "not a map at all" "$(cat "$LIB/$folder/lore/broken-map.fmgmap")"
