# CTest timeout: 1200
# The picture-book tour in the real window, walked step by step with real
# clicks (a step whose element never shows, so that its tooltip falls back to
# the middle, fails the case): the author's own picture book offers it, it runs
# in the sample, and when it ends the author is back in their own book. There
# the Tools menu's "Reading voice…" opens the reading-voice menu.
. "$(dirname "$0")/cases/editor-helpers.inc"

. "$(dirname "$0")/cases/tours-helpers.inc"

tours_start
# ---- the author's own picture book offers its tour
check_contains "a picture book of the author's own" "200 " "$(ipc create_project '{"title":"Moss and Pebble","subtitle":"","revaro":"","synopsis":"","bookType":"children"}')"
reload_home
click_css '[data-testid=book-tile] button'
wait_js "the own picture book is open" 'document.querySelector("[data-testid=pb-editor][data-state=ready]")' 600
own=$(js 'document.querySelector("[data-testid=screen-workspace]").getAttribute("data-folder")' | tr -d '"')
wait_js "the offer shows" 'document.querySelector("[data-testid=tour-offer][data-tour=children]")'
check_contains "the offer's text" "When it ends you'll come straight back to your book." "$(js 'document.querySelector("[data-testid=tour-offer]").textContent')"
click_css '[data-testid=tour-offer-yes]'
wait_js "the sample opened for the tour" "(function () { var w = document.querySelector('[data-testid=screen-workspace]'); return !!w && w.getAttribute('data-folder') === 'Vernaco Picture Book Sample.tamsuproj'; })()" 300
wait_js "the picture-book tour started" '!!document.querySelector("[data-testid=tour][data-tour=children]")' 300
walk_tour children 21 "1"
check_eq "picture-book tour seen" '"true"' "$(seen children)"
check_eq "the export dialog closed with the last step" true "$(js '!document.querySelector("[data-tour-id=pb-export-kinds]")')"
wait_js "back in the author's own book" "(function () { var w = document.querySelector('[data-testid=screen-workspace]'); return !!w && w.getAttribute('data-folder') === '$own'; })()" 300
wait_js "its editor ready" 'document.querySelector("[data-testid=pb-editor][data-state=ready]")' 600
check_eq "no second offer" true "$(js '!document.querySelector("[data-testid=tour-offer]")')"
click_css '[data-testid=pb-tools-menu]'
check_eq "the Tools menu" '"Reading voice…"' "$(js 'document.querySelector("[data-testid=pb-reading-voice]").textContent')"
click_css '[data-testid=pb-reading-voice]'
wait_js "the reading-voice menu open" 'document.querySelector("[data-testid=reading-voice][aria-label=\"Reading voice\"]")'
stop_program
