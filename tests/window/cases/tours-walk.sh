# CTest timeout: 1200
# The guided tours in the real window: the welcome card starts the main tour,
# which is walked step by step with real clicks (a step whose element never
# shows, so that its tooltip falls back to the middle, fails the case); the
# steps that moved to another screen show no Back; the card shows once. Then
# the export tours walked from the settings, and closing the export window in
# the middle of its tour ends the tour at once and marks it seen.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/tours-helpers.inc"

# A voice, so that the audiobook window shows its whole form to the tour.
use_test_voice
start_program
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
wait_js "splash gone" '!document.getElementById("splash")' 300
# Room for the tooltip beside each element, as on a usual screen.
xdotool windowsize "$(window_id)" 1260 980
wait_js "window enlarged" 'window.innerWidth >= 1200 && window.innerHeight >= 900'
wait_js "welcome card on the first run" 'document.querySelector("[data-testid=welcome-card]")'
check_contains "the card's offer" "using a short example book, not any of your own." "$(js 'document.querySelector("[data-testid=welcome-card]").textContent')"
click_css '[data-testid=welcome-yes]'
wait_js "main tour started" '!!document.querySelector("[data-testid=tour][data-tour=main]")'
walk_tour main 34 "1 3 4 7 33"
check_eq "main tour marked seen" '"true"' "$(js 'localStorage.getItem("tamsu:tutorialSeen")')"

# The card shows once: not after a reload.
reload_page
wait_js "home again" 'document.readyState === "complete" && document.querySelector("[data-testid=screen-home]")'
wait_js "splash gone again" '!document.getElementById("splash")' 300
js 'window.__noCard = 0, window.__noCardTimer = setInterval(function () { if (!document.querySelector("[data-testid=welcome-card]")) window.__noCard++; }, 50), 1' >/dev/null
wait_js "a second of home without the card" 'window.__noCard >= 20 && !document.querySelector("[data-testid=welcome-card]")'

# Context tours from the settings.
replay export-publish
wait_js "export window opened by the replay" 'document.querySelector("[data-testid=export-window][data-purpose=publish]")'
wait_js "export tour started" '!!document.querySelector("[data-testid=tour][data-tour=export-publish]")'
walk_tour export-publish 6 "1"
js 'document.querySelector("[data-testid=export-close]").click(), 1' >/dev/null
wait_js "export window closed" '!document.querySelector("[data-testid=export-window]")'
click_css '[data-testid=go-home]'

replay export-submission
wait_js "submission window opened" 'document.querySelector("[data-testid=export-window][data-purpose=submission]")'
wait_js "submission tour started" '!!document.querySelector("[data-testid=tour][data-tour=export-submission]")'
walk_tour export-submission 5 "1"
check_eq "submission tour seen" '"true"' "$(js 'localStorage.getItem("tamsu:tutorialSeen:export-submission")')"

# Opening the window again after its tour was seen starts no tour.
js 'document.querySelector("[data-testid=export-close]").click(), 1' >/dev/null
wait_js "closed" '!document.querySelector("[data-testid=export-window]")'
click_css '[data-testid=export-menu]'
click_xpath '//*[@data-testid="export-menu-list"]//button[contains(., "Agents")]'
wait_js "submission window again" 'document.querySelector("[data-testid=export-window][data-purpose=submission][data-ready=true]")'
js 'window.__tourSeenAgain = false, window.__tourWatch = new MutationObserver(function () { if (document.querySelector("[data-testid=tour]")) window.__tourSeenAgain = true; }), window.__tourWatch.observe(document.body, {childList: true, subtree: true}), 1' >/dev/null
wait_js "the window's sections shown" 'document.querySelector("[data-tour-id=export-footer]")'
check_eq "no tour the second time" false "$(js 'window.__tourSeenAgain || !!document.querySelector("[data-testid=tour]")')"
js 'document.querySelector("[data-testid=export-close]").click(), 1' >/dev/null
wait_js "closed again" '!document.querySelector("[data-testid=export-window]")'
click_css '[data-testid=go-home]'

# Closing the export window in the middle of its tour ends the tour at once.
replay export-submission
wait_js "submission tour replayed" '!!document.querySelector("[data-testid=tour][data-tour=export-submission]")'
click_css '[data-testid=tour-next]'
wait_js "on the second step" 'document.querySelector("[data-testid=tour][data-step-index=\"1\"]")'
js 'window.__tourGoneAfter = null, (function () { var t0 = performance.now(); var w = new MutationObserver(function () { if (!document.querySelector("[data-testid=tour]")) { window.__tourGoneAfter = performance.now() - t0; w.disconnect(); } }); w.observe(document.body, {childList: true, subtree: true}); document.querySelector("[data-testid=export-close]").click(); })(), 1' >/dev/null
wait_js "tour ended with the window" 'window.__tourGoneAfter !== null'
gone=$(js 'Math.round(window.__tourGoneAfter)')
log "     [$CASE] the tour ended ${gone} ms after the close"
[ "$gone" -le 500 ] || fail "the tour took ${gone} ms to end after its window closed"
check_eq "the ended tour counts as seen" '"true"' "$(js 'localStorage.getItem("tamsu:tutorialSeen:export-submission")')"
click_css '[data-testid=go-home]'

# The advanced export's tour, its illustrated theme picked with a real click on
# the tall ship: the book's theme becomes that one.
replay export-advanced
wait_js "advanced export window opened" 'document.querySelector("[data-testid=export-window][data-purpose=print]")'
wait_js "advanced export tour started" '!!document.querySelector("[data-testid=tour][data-tour=export-advanced]")'
walk_tour export-advanced 19 "1"
check_eq "advanced export tour seen" '"true"' "$(js 'localStorage.getItem("tamsu:tutorialSeen:export-advanced")')"
check_eq "the tall ship picked in the tour" '"tall-ship"' "$(js 'document.querySelector("[data-testid=export-theme]").value')"
check_eq "its button pressed" '"true"' "$(js 'document.querySelector("[data-tour-id=theme-tall-ship]").getAttribute("aria-pressed")')"
js 'document.querySelector("[data-testid=export-close]").click(), 1' >/dev/null
wait_js "advanced window closed" '!document.querySelector("[data-testid=export-window]")'
click_css '[data-testid=go-home]'

# The audiobook window's tour: each step on its part of the form, the book as
# it will be read shown with one narrator as well as in cast mode.
replay export-audiobook
wait_js "audiobook window opened" 'document.querySelector("[data-testid=audiobook-dialog]")'
wait_js "the window shows its form" 'document.querySelector("[data-tour-id=audiobook-make]")' 300
check_eq "one narrator by default" true "$(js 'document.querySelector("[data-testid=audiobook-mode-single]").checked')"
wait_js "audiobook tour started" '!!document.querySelector("[data-testid=tour][data-tour=export-audiobook]")'
walk_tour export-audiobook 7 "1"
check_eq "audiobook tour seen" '"true"' "$(js 'localStorage.getItem("tamsu:tutorialSeen:export-audiobook")')"

# Escape leaves a tour and marks it seen, as Skip does.
focus_window
xdotool key Escape
wait_js "audiobook window closed" '!document.querySelector("[data-testid=audiobook-dialog]")'
js 'localStorage.removeItem("tamsu:tutorialSeen:export-publish"), 1' >/dev/null
click_css '[data-testid=export-menu]'
click_xpath '//*[@data-testid="export-menu-list"]//button[contains(., "Print")]'
wait_js "export tour started by itself" '!!document.querySelector("[data-testid=tour][data-tour=export-publish]")'
focus_window
xdotool key Escape
wait_js "Escape ended the tour" '!document.querySelector("[data-testid=tour]")'
check_eq "the tour left with Escape counts as seen" '"true"' "$(js 'localStorage.getItem("tamsu:tutorialSeen:export-publish")')"
check_eq "the export window stays open" true "$(js '!!document.querySelector("[data-testid=export-window]")')"
# Without a tour, Escape closes the export window as it closes the others.
xdotool key Escape
wait_js "Escape closed the export window" '!document.querySelector("[data-testid=export-window]")'
stop_program
