# CTest timeout: 900
# The tours of the cover designers, picture books and painted maps in the real
# window, each walked step by step with real clicks (a step whose element never
# shows, so that its tooltip falls back to the middle, fails the case). The
# picture-book tour comes from the offer in the author's own picture book and
# brings the author back to that book when it ends; the designers and the
# painted-map sample start their tours by themselves when replayed.
. "$(dirname "$0")/cases/editor-helpers.inc"

# Elements these screens do not have: the picture-book editor has no Guide
# button, the map painter no frame section.
NOT_HERE=" editor-toolbar-guide pm-section-frame "
. "$(dirname "$0")/cases/tours-helpers.inc"

start_program
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
wait_js "splash gone" '!document.getElementById("splash")' 300
xdotool windowsize "$(window_id)" 1260 980
wait_js "window enlarged" 'window.innerWidth >= 1200 && window.innerHeight >= 900'
click_css '[data-testid=welcome-no]'
wait_js "welcome card gone" '!document.querySelector("[data-testid=welcome-card]")'
seen() { js "localStorage.getItem(\"tamsu:tutorialSeen:$1\")"; }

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
click_css '[data-testid=go-home]'

# ---- the cover designers, from the settings
replay covers-ebook
wait_js "eBook designer open" 'document.querySelector("[data-testid=screen-covers][data-kind=ebook]")' 600
wait_js "eBook cover tour started" '!!document.querySelector("[data-testid=tour][data-tour=covers-ebook]")' 300
walk_tour covers-ebook 7 "1"
check_eq "eBook cover tour seen" '"true"' "$(seen covers-ebook)"
click_css '[data-testid=cover-close]'
wait_js "home again" 'document.querySelector("[data-testid=screen-home]")' 300

replay covers-paperback
wait_js "paperback designer open" 'document.querySelector("[data-testid=screen-covers][data-kind=paperback]")' 600
wait_js "paperback cover tour started" '!!document.querySelector("[data-testid=tour][data-tour=covers-paperback]")' 300
walk_tour covers-paperback 6 "1"
check_eq "paperback cover tour seen" '"true"' "$(seen covers-paperback)"
click_css '[data-testid=cover-close]'
wait_js "home once more" 'document.querySelector("[data-testid=screen-home]")' 300

# ---- the painted-map sample, from the settings: its map opens and runs the tour
replay painted-map
wait_js "the sample map open" 'document.querySelector("[data-testid=painted-map]")' 600
wait_js "painted-map tour started" '!!document.querySelector("[data-testid=tour][data-tour=painted-map]")' 300
walk_tour painted-map 14 "1"
check_eq "painted-map tour seen" '"true"' "$(seen painted-map)"
stop_program
