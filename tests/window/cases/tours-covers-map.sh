# CTest timeout: 1200
# The tours of the two cover designers and of painted maps in the real window,
# replayed from the settings and walked step by step with real clicks (a step
# whose element never shows, so that its tooltip falls back to the middle,
# fails the case); each screen starts its own tour by itself. A book's first
# paperback starts from the designer's welcome panel, where its tour starts too.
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

# ---- a book's first paperback, once it has an eBook cover: the designer welcomes
# it with its import panel, and the tour starts there by itself in that variant;
# its first step waits for one of the panel's buttons.
folder=$(make_book '{"title": "Salt Roads", "chapters": [{"id": "ch-one", "title": "The Road", "scenes": [{"id": "sc-1", "title": "Scene 1", "paras": ["The road ran down to the salt flats under a white sky."], "repeat": 40}]}]}')
reload_home
open_book "$folder"
D='window.__vernacoCover'
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-ebook]'
wait_js "the book's eBook designer" "document.querySelector('[data-testid=screen-covers][data-kind=ebook]') && $D && $D.objects().length === 2" 600
wait_js "the eBook design saved" "document.querySelector('[data-testid=cover-status]').dataset.state === 'saved'"
click_css '[data-testid=cover-close]'
wait_js "the workspace again" 'document.querySelector("[data-testid=screen-workspace]")' 300
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-paperback]'
wait_js "the paperback welcome panel" 'document.querySelector("[data-testid=screen-covers] [data-tour-id=paperback-welcome]")' 600
[ ! -e "$LIB/$folder/cover/paperback.tcc" ] || fail "the welcome panel stored a paperback before it was asked to"
wait_js "paperback cover tour started on the panel" '!!document.querySelector("[data-testid=tour][data-tour=covers-paperback]")' 300
check_contains "the welcome variant's first step" "|pb-start|" "|$(tour_now | cut -d'|' -f3)|"
walk_tour covers-paperback 6 "1"
check_eq "paperback cover tour seen" '"true"' "$(seen covers-paperback)"
wait_js "the paperback made from the eBook cover" "document.querySelector('[data-testid=screen-covers][data-kind=paperback]') && $D && $D.wrap && $D.objects().some(function (o) { return o.text === 'SALT ROADS'; })" 600
poll 600 test -s "$LIB/$folder/cover/paperback.tcc" || fail "the paperback made from the panel was never stored"
click_css '[data-testid=cover-close]'
wait_js "the workspace once more" 'document.querySelector("[data-testid=screen-workspace]")' 300
click_css '[data-testid=go-home]'
wait_js "home after the book" 'document.querySelector("[data-testid=screen-home]")' 300

# ---- replayed from the settings, the standalone designer has no eBook cover to
# bring: the editor variant, its first step centred by design.
replay covers-paperback
wait_js "paperback designer open" 'document.querySelector("[data-testid=screen-covers][data-kind=paperback]")' 600
wait_js "paperback cover tour replayed" '!!document.querySelector("[data-testid=tour][data-tour=covers-paperback]")' 300
check_contains "the editor variant's first step" "|pb-welcome|" "|$(tour_now | cut -d'|' -f3)|"
walk_tour covers-paperback 6 "1"
click_css '[data-testid=cover-close]'
wait_js "home once more" 'document.querySelector("[data-testid=screen-home]")' 300

# ---- the painted-map sample, from the settings: its map opens and runs the tour
replay painted-map
wait_js "the sample map open" 'document.querySelector("[data-testid=painted-map]")' 600
wait_js "painted-map tour started" '!!document.querySelector("[data-testid=tour][data-tour=painted-map]")' 300
walk_tour painted-map 14 "1"
check_eq "painted-map tour seen" '"true"' "$(seen painted-map)"
stop_program
