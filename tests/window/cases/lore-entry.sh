# A lore entry made on the lore page is stored as it is typed, a name of another
# entry in its text is offered as a link and becomes one on a click, and the
# entry is there when the book is opened again.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Lore Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Varn stood."]}]}]}')
mkdir -p "$LIB/$folder/lore"
cat > "$LIB/$folder/lore/city-a.json" <<'JSON'
{"schemaVersion": 1, "id": "city-a", "category": "world", "title": "Varnholm", "notes": "", "fields": [], "images": []}
JSON
reload_home
open_book "$folder"

click_css '[data-testid=tree-page-lore]'
wait_js "lore page ready" '(function () { var p = document.querySelector("[data-testid=lore-page]"); return !!p && p.getAttribute("data-state") === "ready"; })()'
check_eq "one entry" '"1"' "$(js 'document.querySelector("[data-testid=lore-page]").getAttribute("data-count")')"

click_css '[data-testid=lore-new]'
wait_js "entry open" 'document.querySelector("[data-testid=lore-entry]")'
id=$(js 'document.querySelector("[data-testid=lore-entry]").getAttribute("data-id")' | tr -d '"')
case "$id" in ''|*[!A-Za-z0-9-]*) fail "new entry's id: [$id]" ;; esac
file="$LIB/$folder/lore/$id.json"
wait_start 50; while waiting; do [ -f "$file" ] && break; sleep 0.1; done
[ -f "$file" ] || fail "no file for the new entry"
check_contains "title of a new world entry" '"title": "New Section"' "$(cat "$file")"

focus_window
click_css '[data-testid=lore-title]'
until_js "title focused" 'document.activeElement && document.activeElement.getAttribute("data-testid") === "lore-title"'
xdotool key ctrl+a
xdotool type --delay 20 'Tides of Ost'
click_css '[data-testid=lore-body] .ProseMirror'
until_js "body focused" 'document.activeElement && document.activeElement.classList.contains("ProseMirror")'
xdotool type --delay 20 'The tides reach varnholm twice a day.'
wait_js "suggestion shown" 'document.querySelector("[data-testid=lore-body] .lore-suggest[data-suggest=city-a]")'
click_css '[data-testid=lore-body] .lore-suggest'
wait_js "link made" 'document.querySelector("[data-testid=lore-body] .lore-link[data-entry-id=city-a]")'
wait_js "entry saved" '(function () { var e = document.querySelector("[data-testid=lore-entry]"); return e.getAttribute("data-state") === "saved"; })()'
wait_start 50; while waiting; do grep -q '"entryId": "city-a"' "$file" && break; sleep 0.1; done
check_contains "title stored" '"title": "Tides of Ost"' "$(cat "$file")"
check_contains "link stored" '"type": "loreLink"' "$(cat "$file")"
check_contains "text stored" 'twice a day' "$(cat "$file")"

# Opened again, the entry and its link are there.
click_css '[data-testid=go-home]'
wait_js "library shown" 'document.querySelector("[data-testid=screen-home]")'
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-lore]'
wait_js "the entry listed again" '(function () { var i = document.querySelectorAll("[data-testid=lore-item]"); for (var k = 0; k < i.length; k++) if (i[k].textContent.indexOf("Tides of Ost") >= 0) return true; return false; })()'
js '(function () { var i = document.querySelectorAll("[data-testid=lore-item]"); for (var k = 0; k < i.length; k++) if (i[k].textContent.indexOf("Tides of Ost") >= 0) i[k].click(); return 1; })()' >/dev/null
wait_js "link shown again" 'document.querySelector("[data-testid=lore-body] .lore-link[data-entry-id=city-a]")'
