# The shelf with a real mouse: a drag reorders the books and the order stays
# after a restart; a drag of the stacking handle stacks two books, and
# "Unstack" is undone with "Undo". Screen and disk are both checked.
. "$(dirname "$0")/cases/library-helpers.inc"

start_home
wait_js "welcome card" "document.querySelector('[data-testid=welcome-no]')"
click_css '[data-testid=welcome-no]'
for t in Alpha Beta Gamma; do
  check_contains "create $t" '"200 [' "$(ipc create_project "{title:'$t',subtitle:'',revaro:'',synopsis:'',bookType:'fiction'}")"
done
stop_program
start_home
wait_js "three books" "document.querySelectorAll('[data-testid=book-tile]').length === 3"
set -- $(tiles)
A=$1 B=$2 C=$3
check_eq "shelf in creation order" "$A $B $C" "$(tiles)"

# Where the page's (0, 0) is inside the X window.
page_origin
log "page offset in the window: $OX $OY"

# Drag the first book onto the third place.
drag "[data-folder=\"$A\"] .tile-cover" "[data-folder=\"$C\"] .tile-cover"
wait_js "reordered on screen" "Array.from(document.querySelectorAll('[data-testid=book-tile]')).map(function(e){return e.dataset.folder;}).join(' ') === '$B $C $A'"
check_eq "order on disk" "$B $C $A" "$(stored_order)"
check_eq "the drag opened nothing" "true" "$(js "!!document.querySelector('[data-testid=screen-home]')")"
stop_program
start_home
wait_js "order kept after a restart" "Array.from(document.querySelectorAll('[data-testid=book-tile]')).map(function(e){return e.dataset.folder;}).join(' ') === '$B $C $A'"

# Stack: the first book's handle onto the last book.
focus_window
WID=$(window_id)
drag "[data-folder=\"$B\"] .stack-handle" "[data-folder=\"$A\"] .tile-cover"
wait_js "one stack on screen" "document.querySelectorAll('[data-testid=stack-tile]').length === 1 && document.querySelectorAll('[data-testid=book-tile]').length === 1"
check_eq "shelf after stacking" "$C $A" "$(tiles)"
stacks=$(tr -d ' \n' <"$LIB/library_stacks.json")
idA=$(sed -n 's/^  "id": "\(.*\)",$/\1/p' "$LIB/$A/manifest.json")
idB=$(sed -n 's/^  "id": "\(.*\)",$/\1/p' "$LIB/$B/manifest.json")
check_contains "stack on disk" "\"books\":[\"$idA\",\"$idB\"]" "$stacks"

# Unstack, then undo it.
click_css '[data-testid=stack-tile] button.tile'
wait_js "stack opened" "document.querySelector('[data-testid=stack-dialog]')"
click_css '[data-testid=stack-dialog] .dialog-actions button:nth-child(2)'
wait_js "unstacked on screen" "document.querySelectorAll('[data-testid=stack-tile]').length === 0 && document.querySelectorAll('[data-testid=book-tile]').length === 3"
check_eq "no stack on disk" "[]" "$(tr -d ' \n' <"$LIB/library_stacks.json")"
wait_js "unstacked notice" "$(notice_seen 'Unstacked')"
click_css '[data-testid=notice] button.notice-action'
wait_js "stacked again" "document.querySelectorAll('[data-testid=stack-tile]').length === 1"
check_contains "stack back on disk" "\"books\":[\"$idA\",\"$idB\"]" "$(tr -d ' \n' <"$LIB/library_stacks.json")"
stop_program
start_home
wait_js "stack kept after a restart" "document.querySelectorAll('[data-testid=stack-tile]').length === 1 && document.querySelectorAll('[data-testid=book-tile]').length === 1"
stop_program
