# CTest timeout: 1200
# The tours of the two cover designers and of painted maps in the real window,
# replayed from the settings and walked step by step with real clicks (a step
# whose element never shows, so that its tooltip falls back to the middle,
# fails the case); each screen starts its own tour by itself.
. "$(dirname "$0")/cases/editor-helpers.inc"

. "$(dirname "$0")/cases/tours-helpers.inc"

tours_start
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
