# A character made on the characters page is stored as it is typed (its scars
# under the key physical-scars-birthmarks) and is there when the book is opened
# again.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Cast Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Mara came home."]}]}]}')
reload_home
open_book "$folder"

click_css '[data-testid=tree-page-characters]'
wait_js "characters page ready" '(function () { var p = document.querySelector("[data-testid=characters-page]"); return !!p && p.getAttribute("data-state") === "ready"; })()'
check_eq "no characters yet" '"0"' "$(js 'document.querySelector("[data-testid=characters-page]").getAttribute("data-count")')"

click_css '[data-testid=cast-new]'
wait_js "profile open" 'document.querySelector("[data-testid=character-profile]")'
id=$(js 'document.querySelector("[data-testid=character-profile]").getAttribute("data-id")' | tr -d '"')
case "$id" in ''|*[!A-Za-z0-9-]*) fail "new character's id: [$id]" ;; esac
file="$LIB/$folder/characters/$id.json"
wait_start 50; while waiting; do [ -f "$file" ] && break; sleep 0.1; done
[ -f "$file" ] || fail "no file for the new character"

focus_window
click_css '[data-testid=character-name]'
until_js "name field focused" 'document.activeElement && document.activeElement.getAttribute("data-testid") === "character-name"'
xdotool key ctrl+a
xdotool type --delay 20 'Mara Vell'
click_css '[data-testid=character-field][data-key=physical-scars-birthmarks]'
until_js "scars field focused" 'document.activeElement && document.activeElement.getAttribute("data-key") === "physical-scars-birthmarks"'
xdotool type --delay 20 'burn on the left hand'
wait_js "profile saved" '(function () { var p = document.querySelector("[data-testid=character-profile]"); return p.getAttribute("data-state") === "saved"; })()'
wait_start 50; while waiting; do grep -q 'burn on the left hand' "$file" && break; sleep 0.1; done
check_contains "name stored" '"name": "Mara Vell"' "$(cat "$file")"
check_contains "scars stored under their key" '"key": "physical-scars-birthmarks"' "$(grep -B3 -A3 'burn on the left hand' "$file")"

# Opened again, the character is there.
click_css '[data-testid=go-home]'
wait_js "library shown" 'document.querySelector("[data-testid=screen-home]")'
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-characters]'
wait_js "the character listed again" '(function () { var i = document.querySelector("[data-testid=cast-item]"); return !!i && i.textContent.indexOf("Mara Vell") >= 0; })()'
click_css '[data-testid=cast-item]'
wait_js "scars shown" '(function () { var f = document.querySelector("[data-testid=character-field][data-key=physical-scars-birthmarks]"); return !!f && f.value === "burn on the left hand"; })()'
