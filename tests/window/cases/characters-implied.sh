# Implied relationships on the map: two children of one parent are offered
# as siblings and a parent's parent as a grandparent; keeping one stores it as
# a relationship (which may imply more), dismissing one stores its key so it
# is not offered again, and each has its notice.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Family Book", "chapters": [{"id": "ch-1", "title": "Chapter 1", "scenes": [{"id": "sc-1", "title": "Scene 1", "paras": ["Text."]}]}]}')
rels="$LIB/$folder/relationships.json"
char() { printf '{"schemaVersion": 1, "id": "%s", "name": "%s", "fields": [], "portraitPath": null, "order": %s}' "$1" "$2" "$3"; }
r=$(value_of "$(run_js "$ED_JS Promise.all([
    edIpc('write_character', {folderName: '$folder', character: $(char ann Ann 0)}),
    edIpc('write_character', {folderName: '$folder', character: $(char bo Bo 1)}),
    edIpc('write_character', {folderName: '$folder', character: $(char cai Cai 2)}),
    edIpc('write_character', {folderName: '$folder', character: $(char dee Dee 3)}),
    edIpc('write_relationships', {folderName: '$folder', document: {schemaVersion: 1, positions: {}, dismissed: [], relationships: [
      {id: 'r1', a: 'ann', b: 'bo', bond: 'parent'}, {id: 'r2', a: 'ann', b: 'cai', bond: 'parent'},
      {id: 'r3', a: 'bo', b: 'dee', bond: 'parent'}]}})
  ]).then(function () { done('ok'); }, function (e) { done('error ' + e); });")")
check_eq "cast written" '"ok"' "$r"
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-characters]'
wait_js "characters page ready" '(function () { var p = document.querySelector("[data-testid=characters-page]"); return !!p && p.getAttribute("data-count") === "4"; })()'
click_css '[data-testid=cast-tab-map]'
# Bo and Cai are siblings (children of Ann); Ann is Dee's grandparent.
wait_js "two implied" 'document.querySelector("[data-testid=relationship-map]").getAttribute("data-implied") === "2"'
click_css '[data-testid=map-implied]'
wait_js "the suggestions listed" 'document.querySelectorAll("[data-testid=implied-item]").length === 2'
check_contains "the siblings say why" "Both are children of Ann." "$(js 'document.querySelector("[data-testid=implied-panel]").textContent')"

check_eq "the siblings come first" '"implied:sibling:bo|cai"' "$(js 'document.querySelector("[data-testid=implied-item]").getAttribute("data-key")')"
click_css '[data-testid=implied-item]:first-child [data-testid=implied-keep]'
wait_js "kept" "$(notice_seen 'Kept' '1 relationship')"
# Kept, it implies more: Cai is now an aunt or uncle of Bo's child Dee.
wait_js "the sibling drawn, a new one implied" 'document.querySelector("[data-testid=relationship-map]").getAttribute("data-shown") === "4" && document.querySelectorAll("[data-testid=implied-item]").length === 2'
check_eq "the grandparent first" '"implied:grandparent:ann>dee"' "$(js 'document.querySelector("[data-testid=implied-item]").getAttribute("data-key")')"
wait_start 50; while waiting; do grep -q '"sibling"' "$rels" && break; sleep 0.1; done
check_contains "the kept sibling bond stored" '"bond": "sibling"' "$(cat "$rels")"

click_css '[data-testid=implied-item]:first-child [data-testid=implied-dismiss]'
wait_js "dismissed" "$(notice_seen 'Dismissed')"
wait_js "one left" 'document.querySelector("[data-testid=relationship-map]").getAttribute("data-implied") === "1"'
wait_start 50; while waiting; do grep -q 'implied:grandparent:ann>dee' "$rels" && break; sleep 0.1; done
check_contains "the dismissed key stored" 'implied:grandparent:ann>dee' "$(cat "$rels")"

# Opened again, the dismissed one stays away.
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-characters]'
wait_js "characters page ready again" '(function () { var p = document.querySelector("[data-testid=characters-page]"); return !!p && p.getAttribute("data-count") === "4"; })()'
click_css '[data-testid=cast-tab-map]'
wait_js "the dismissed one stays away" '(function () { var m = document.querySelector("[data-testid=relationship-map]"); return !!m && m.getAttribute("data-drawn") === "true" && m.getAttribute("data-shown") === "4" && m.getAttribute("data-implied") === "1"; })()'
