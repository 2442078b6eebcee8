# An opened stack: "Take out" on its last book leaves the shelf order as it
# was (the book stays right after its stack-mates), and a name typed with real
# keys is kept when Escape closes the stack. Then two books are stacked with
# the keyboard alone. Screen and disk are both checked.
. "$(dirname "$0")/cases/library-helpers.inc"

start_home
wait_js "welcome card" "document.querySelector('[data-testid=welcome-no]')"
click_css '[data-testid=welcome-no]'
for t in Alpha Beta Gamma Delta; do
  check_contains "create $t" '"200 [' "$(ipc create_project "{title:'$t',subtitle:'',revaro:'',synopsis:'',bookType:'fiction'}")"
done
stop_program
start_home
wait_js "four books" "document.querySelectorAll('[data-testid=book-tile]').length === 4"
set -- $(tiles)
A=$1 B=$2 C=$3 D=$4
check_contains "stack saved" '"200' "$(ipc save_library_stacks "{stacks:[{id:'trio',books:['$(id_of "$A")','$(id_of "$B")','$(id_of "$C")'],front:'$(id_of "$A")',name:'',followLast:false}]}")"
stop_program
start_home
wait_js "one stack and one book" "document.querySelectorAll('[data-testid=stack-tile]').length === 1 && document.querySelectorAll('[data-testid=book-tile]').length === 1"

click_css '[data-testid=stack-tile] button.tile'
wait_js "stack opened" "document.querySelectorAll('[data-testid=stack-dialog] .list-row').length === 3"
# The third row is the stack's last book; "Take out" is its last button.
click_css '[data-testid=stack-dialog] .list-row:nth-child(4) button:last-child'
wait_js "taken out on screen" "document.querySelectorAll('[data-testid=stack-dialog] .list-row').length === 2 && document.querySelectorAll('[data-testid=book-tile]').length === 2"
wait_js "take-out notice" "$(notice_seen 'out of the stack')"
check_eq "shelf after taking out" "$A $C $D" "$(tiles)"
check_eq "order on disk unchanged" "$A $B $C $D" "$(stored_order)"
check_contains "two left in the stack" "\"books\":[\"$(id_of "$A")\",\"$(id_of "$B")\"]" "$(tr -d ' \n' <"$LIB/library_stacks.json")"

# Name the stack with real keys and close it with Escape.
focus_window
click_css '[data-testid=stack-dialog] input'
xdotool type --delay 40 'Pair'
wait_js "name typed" "document.querySelector('[data-testid=stack-dialog] input').value === 'Pair'"
xdotool key Escape
wait_js "stack closed" "!document.querySelector('[data-testid=stack-dialog]')"
wait_js "name on the tile" "document.querySelector('[data-testid=stack-tile] .tile-title').textContent === 'Pair'"
check_contains "name on disk" '"name":"Pair"' "$(tr -d ' \n' <"$LIB/library_stacks.json")"

# Keyboard stacking: Space on the last book's handle, Enter on the book before it.
js "document.querySelector('[data-folder=\"$D\"] [data-testid=stack-handle]').focus()" >/dev/null
xdotool key space
wait_js "picking hint" "(document.querySelector('[data-testid=stack-picking]') || {}).textContent === 'Choose the book or stack to put \u201cDelta\u201d with, or the archive box. Esc cancels.'"
js "document.querySelector('[data-folder=\"$C\"] button.tile').focus()" >/dev/null
xdotool key Return
wait_js "two stacks on screen" "document.querySelectorAll('[data-testid=stack-tile]').length === 2 && document.querySelectorAll('[data-testid=book-tile]').length === 0"
check_eq "still home" "true" "$(js "!!document.querySelector('[data-testid=screen-home]')")"
check_contains "keyboard stack on disk" "\"books\":[\"$(id_of "$C")\",\"$(id_of "$D")\"]" "$(tr -d ' \n' <"$LIB/library_stacks.json")"
stop_program
