# The relationship map shows a relationship only in the chapters where it
# holds (ended at chapter 3, friends again from chapter 7) and leaves out the
# relationships of a deleted character.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
chapters=""
for n in 1 2 3 4 5 6 7 8; do
  chapters="$chapters${chapters:+,}{\"id\": \"ch-$n\", \"title\": \"Chapter $n\", \"scenes\": [{\"id\": \"sc-$n\", \"title\": \"Scene 1\", \"paras\": [\"Part $n.\"]}]}"
done
folder=$(make_book "{\"title\": \"Map Book\", \"chapters\": [$chapters]}")
char() { printf '{"schemaVersion": 1, "id": "%s", "name": "%s", "fields": [], "portraitPath": null, "order": %s}' "$1" "$2" "$3"; }
r=$(value_of "$(run_js "$ED_JS Promise.all([
    edIpc('write_character', {folderName: '$folder', character: $(char ann Ann 0)}),
    edIpc('write_character', {folderName: '$folder', character: $(char bo Bo 1)}),
    edIpc('write_relationships', {folderName: '$folder', document: {schemaVersion: 1, positions: {}, dismissed: [], relationships: [
      {id: 'r1', a: 'ann', b: 'bo', bond: 'rival', changes: [{id: 'x1', chapterId: 'ch-3', ended: true}, {id: 'x2', chapterId: 'ch-7', bond: 'friend'}]},
      {id: 'r2', a: 'ann', b: 'gone', bond: 'enemy'}]}})
  ]).then(function () { done('ok'); }, function (e) { done('error ' + e); });")")
check_eq "cast written" '"ok"' "$r"
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-characters]'
wait_js "characters page ready" '(function () { var p = document.querySelector("[data-testid=characters-page]"); return !!p && p.getAttribute("data-count") === "2"; })()'
click_css '[data-testid=cast-tab-map]'
wait_js "map drawn" 'document.querySelectorAll("[data-testid=map-node]").length === 2'

# at CHAPTER-ID EXPECTED-LINES
at() {
  js "(function () { var s = document.querySelector('[data-testid=map-chapter]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '$1');
    s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
  wait_js "$2 relationships shown at [$1]" "document.querySelector('[data-testid=relationship-map]').getAttribute('data-shown') === '$2' && document.querySelector('[data-testid=map-lines]').getAttribute('data-count') === '$2'"
}
at "" 1
check_contains "the start shows rivals" "Rivals" "$(js 'document.querySelector("[data-testid=relationship-map]").textContent')"
at ch-2 1
at ch-3 0
at ch-6 0
at ch-7 1
check_contains "chapter 7 shows friends" "Friends" "$(js 'document.querySelector("[data-testid=relationship-map]").textContent')"
at ch-8 1
