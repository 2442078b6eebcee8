# Eras of a timeline's calendar edited by real clicks and keys: added, named,
# their years typed in full (a year counts once the field is left), an end
# before the start refused, and removed; the timeline document on disk follows
# each step.
. "$(dirname "$0")/cases/lore-helpers.inc"

editor_start
folder=$(make_book '{"title": "Ages", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Long ago."]}]}]}')
reload_home
open_book "$folder"
doc="$LIB/$folder/lore/_timeline.cfg"

open_lore_tab history
wait_js "timeline shown" 'document.querySelector("[data-testid=timeline]")'

# The first calendar's eras, as stored: [[name, start, end], ...].
stored_eras() {
  python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
print(json.dumps([[e.get("name"), e["start"], e["end"]] for e in d["timelines"][0]["calendars"][0]["eras"]]))' "$doc" 2>/dev/null
}
until_eras() { # name expected
  wait_start 100; while waiting; do [ "$(stored_eras)" = "$2" ] && break; sleep 0.1; done
  check_eq "$1" "$2" "$(stored_eras)"
}
era_field() { printf '[data-testid=timeline-calendar] [data-era=era-%s] [data-testid=%s]' "$1" "$2"; }
type_into() { # selector text: replaces the field's text by typing, then leaves the field
  click_css "$1"
  xdotool key ctrl+a
  xdotool type --delay 40 "$2"
  xdotool key Tab
}

focus_window
click_css '[data-testid=timeline-calendar] [data-testid=era-add]'
until_eras "a first era, still open" '[[null, 0, null]]'

type_into "$(era_field 1 era-name)" "Age of Ash"
until_eras "named" '[["Age of Ash", 0, null]]'
type_into "$(era_field 1 era-start)" "100"
until_eras "its first year, typed in full" '[["Age of Ash", 100, null]]'

# An end before the start is refused; the field shows the stored (open) end again.
type_into "$(era_field 1 era-end)" "50"
wait_js "refused end cleared" "document.querySelector('$(era_field 1 era-end)').value === ''"
check_eq "refused end not stored" '[["Age of Ash", 100, null]]' "$(stored_eras)"
type_into "$(era_field 1 era-end)" "250"
until_eras "its last year" '[["Age of Ash", 100, 250]]'

# A second era follows the first; removing the first leaves the second.
click_css '[data-testid=timeline-calendar] [data-testid=era-add]'
until_eras "a second era after the first" '[["Age of Ash", 100, 250], [null, 251, null]]'
click_css "$(era_field 1 era-remove)"
until_eras "the first era removed" '[[null, 251, null]]'
check_eq "the second era's row shown first" '"251"' "$(js "document.querySelector('$(era_field 1 era-start)').value")"
