# A character made on the characters page is stored as it is typed (its scars
# under the key physical-scars-birthmarks) and is there when the book is opened
# again. Its shape kept as a template of one's own is offered after a restart;
# a character made from it has its role, sections and facts but none of its
# values; the template can be deleted, and the deletion undone.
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

# Her shape kept as a template: the antagonist's role, the communication section hidden, a fact of her own.
js "(function () { var s = document.querySelector('[data-testid=character-role]'); Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'antagonist'); s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
click_css '[data-testid=character-section][data-section=communication] h3 button'
wait_js "the section hidden" '!document.querySelector("[data-testid=character-section][data-section=communication] .cast-fields")'
click_css '[data-testid=character-keep-shape]'
click_css '[data-testid=character-template-name]'
xdotool type --delay 20 'Sea villain'
click_css '[data-testid=character-template-save]'
TEMPLATES="$LIB/custom_templates.json"
wait_start 50; while waiting; do grep -q 'Sea villain' "$TEMPLATES" 2>/dev/null && break; sleep 0.1; done
check_eq "kept in the library's templates" "Sea villain antagonist False True 5" "$(python3 -c 'import json,sys; t=json.load(open(sys.argv[1]))["characters"][0]; print(t["name"], t["role"], "communication" in t["sections"], "physical" in t["sections"], len(t["facts"]))' "$TEMPLATES")"
check_eq "no values in it" "0" "$(grep -c 'burn on the left hand\|Mara' "$TEMPLATES")"
wait_js "profile saved" 'document.querySelector("[data-testid=character-profile]").getAttribute("data-state") === "saved"'

# Opened again after a restart, the character is there, and so is the template.
click_css '[data-testid=go-home]'
wait_js "library shown" 'document.querySelector("[data-testid=screen-home]")'
stop_program
start_program
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-characters]'
wait_js "the character listed again" '(function () { var i = document.querySelector("[data-testid=cast-item]"); return !!i && i.textContent.indexOf("Mara Vell") >= 0; })()'
click_css '[data-testid=cast-item]'
wait_js "scars shown" '(function () { var f = document.querySelector("[data-testid=character-field][data-key=physical-scars-birthmarks]"); return !!f && f.value === "burn on the left hand"; })()'

# A new character from one's own template.
wait_js "the template offered" '(function () { var o = document.querySelector("[data-testid=cast-own-template]"); return !!o && o.textContent === "Sea villain"; })()'
tid=$(js 'document.querySelector("[data-testid=cast-own-template]").value' | tr -d '"')
js "(function () { var s = document.querySelector('[data-testid=cast-template]'); Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '$tid'); s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
wait_js "chosen, with its delete" 'document.querySelector("[data-testid=cast-template-delete]")'
click_css '[data-testid=cast-new]'
wait_js "the new profile open" "(function () { var p = document.querySelector('[data-testid=character-profile]'); return !!p && p.getAttribute('data-id') !== '$id'; })()"
id2=$(js 'document.querySelector("[data-testid=character-profile]").getAttribute("data-id")' | tr -d '"')
case "$id2" in ''|*[!A-Za-z0-9-]*) fail "second character's id: [$id2]" ;; esac
wait_start 50; while waiting; do [ -f "$LIB/$folder/characters/$id2.json" ] && break; sleep 0.1; done
check_eq "her shape, none of her values" "New Character antagonist True False $tid 0" "$(python3 -c '
import json, sys
c = json.load(open(sys.argv[1]))
hidden = {s["id"] for s in c["sectionState"] if s["hidden"]}
print(c["name"], c["role"], "communication" in hidden, "physical" in hidden, c["templateId"], sum(1 for f in c["fields"] + c["facts"] if f["value"]))' "$LIB/$folder/characters/$id2.json")"

# Deleted, then Undo.
js "(function () { var s = document.querySelector('[data-testid=cast-template]'); Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '$tid'); s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()" >/dev/null
click_css '[data-testid=cast-template-delete]'
wait_js "gone from the menu" '!document.querySelector("[data-testid=cast-own-template]")'
wait_start 50; while waiting; do grep -q 'Sea villain' "$TEMPLATES" || break; sleep 0.1; done
check_eq "gone from the file" "0" "$(grep -c 'Sea villain' "$TEMPLATES")"
click_xpath '//*[@data-testid="notice"][contains(., "Template deleted")]//button[contains(., "Undo")]'
wait_start 50; while waiting; do grep -q 'Sea villain' "$TEMPLATES" && break; sleep 0.1; done
wait_js "back in the menu" 'document.querySelector("[data-testid=cast-own-template]")'

# A profile opened from the list shows from its top, its name in view, however far down the
# one before was read.
js '(document.querySelector(".cast-profile").scrollTop = 100000, 1)' >/dev/null
click_xpath "//*[@data-testid=\"cast-item\"][@data-id=\"$id\"]"
wait_js "her profile open" "document.querySelector('[data-testid=character-profile]').getAttribute('data-id') === '$id'"
check_eq "the name field in view" true "$(js '(function () { var n = document.querySelector("[data-testid=character-name]").getBoundingClientRect(), b = document.querySelector(".cast-profile").getBoundingClientRect(); return n.top >= b.top && n.bottom <= b.bottom; })()')"
