# CTest timeout: 900
# The book form in the real window: an empty shelf, a book created from the
# form that opens and stays on the shelf across a restart, a book joined to a
# new series, and deletion with and without "Undo".
. "$(dirname "$0")/cases/library-helpers.inc"

# Closes the notices in the corner (they sit over the form's lower right).
close_notices() {
  log "closing notices: $(js "Array.from(document.querySelectorAll('[data-testid=notice]')).map(function(n){return n.textContent;}).join(' | ')")"
  js "(Array.from(document.querySelectorAll('[data-testid=notice] .notice-close')).forEach(function(b){b.click();}), 1)" >/dev/null
  wait_js "notices closed" "document.querySelectorAll('[data-testid=notice]').length === 0"
}
flat() { tr -d ' \n' <"$1"; }
# (click_css puts the selector into JSON as it is, so its quotes are escaped.)
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

start_home
wait_js "welcome card" "document.querySelector('[data-testid=welcome-no]')"
click_css '[data-testid=welcome-no]'
wait_js "empty shelf" "$(tid shelf-empty) && $(tid shelf-empty).textContent.indexOf('Your shelf is empty') >= 0"
check_contains "empty shelf text" "Every book you write lives here" "$(js "$(tid shelf-empty).textContent")"

# A book from the form opens in the workspace.
watch_notices
click_css '[data-testid=create-book]'
wait_js "the form" "$(tid book-details) && $(tid book-details).dataset.mode === 'create'"
type_css '[data-testid=details-title]' 'Harbour Lights'
type_css '[data-testid=details-revaro]' 'Ada Quill'
click_css '[data-testid=details-submit]'
wait_js "the new book opens" "$(tid screen-workspace) && $(tid screen-workspace).dataset.folder"
folder=$(js "$(tid screen-workspace).dataset.folder" | tr -d '"')
[ -f "$LIB/$folder/manifest.json" ] || fail "no manifest for $folder"
check_contains "title on disk" '"title":"HarbourLights"' "$(flat "$LIB/$folder/manifest.json")"
check_contains "name on disk" '"revaro":"AdaQuill"' "$(flat "$LIB/$folder/manifest.json")"
wait_js "first-book notice" "$(notice_seen 'Your first book')"

# After a restart the book is on the shelf.
stop_program
start_home
wait_js "book on the shelf after a restart" "document.querySelector('[data-testid=book-tile][data-folder=\"$folder\"]')"

# A second book joins a new series from the form; its details show the series.
click_css '[data-testid=create-book]'
wait_js "the form again" "$(tid details-title)"
type_css '[data-testid=details-title]' 'Second Tide'
click_css '[data-testid=details-series]'
click_css '[data-testid=details-submit]'
wait_js "the unnamed series is refused" "$(tid details-error) && $(tid details-error).textContent === 'Give the new series a name, or untick \"This book is part of a series\".'"
type_css '[data-testid=details-series-new-name]' 'Tide Saga'
click_css '[data-testid=details-submit]'
wait_js "the series book opens" "$(tid screen-workspace) && $(tid screen-workspace).dataset.folder && $(tid screen-workspace).dataset.folder !== '$folder'"
second=$(js "$(tid screen-workspace).dataset.folder" | tr -d '"')
check_contains "series on disk" '"series":{"seriesId":' "$(flat "$LIB/$second/manifest.json")"
click_css '[data-testid=go-home]'
wait_js "both on the shelf" "document.querySelectorAll('[data-testid=book-tile]').length === 2"

# With motion on, a book grows from its cover into the window and shrinks back
# into it going home, over 480 ms, while the screens change at once (the tiles
# stay clickable); with reduced motion the screen just changes.
js 'localStorage.setItem("tamsu:motion", "full"), window.__moves = [], (function () {
  var animate = Element.prototype.animate;
  var what = function (e) { return e.matches("main.screen") ? "window" : e.classList.contains("book-motion-ghost") ? "ghost" : e.className; };
  Element.prototype.animate = function (frames, o) {
    var a = animate.call(this, frames, o), e = this, rec = {on: what(e), ms: o && o.duration, at: null};
    var cover = document.querySelector("[data-testid=book-tile][data-folder=\"" + window.__moveFolder + "\"] .tile-cover");
    /* Where the moving picture stands at its start (opening) or its end (closing), against the cover. */
    a.pause(); a.currentTime = rec.on === "window" ? 0 : o.duration - 1;
    var r = e.getBoundingClientRect(), c = rec.on === "window" ? window.__coverBox : cover && cover.getBoundingClientRect();
    rec.at = c ? Math.max(Math.abs(r.left - c.left), Math.abs(r.top - c.top), Math.abs(r.width - c.width), Math.abs(r.height - c.height)) < 3 : "no cover";
    a.currentTime = 0; a.play();
    a.finished.then(function () { rec.done = true; });
    window.__moves.push(rec);
    return a;
  };
})(), 1' >/dev/null
js "window.__moveFolder = \"$folder\", 1" >/dev/null
moved() { js "window.__moves.map(function (r) { return [r.on, r.ms, r.at, !!r.done].join(' '); }).join(' | ')"; }
# The cover where the book starts from, before the shelf goes.
js "window.__coverBox = document.querySelector('[data-testid=book-tile][data-folder=\"$folder\"] .tile-cover').getBoundingClientRect(), 1" >/dev/null
click_css "[data-testid=book-tile][data-folder=\\\"$folder\\\"] button.tile"
wait_js "the book opened with motion" "$(tid screen-workspace) && window.__moves.length === 1 && window.__moves[0].done"
click_css '[data-testid=go-home]'
wait_js "home again with motion" "window.__moves.length === 2 && window.__moves[1].done && !document.querySelector('.book-motion-ghost')"
check_eq "the book grew from its cover and went back into it" '"window 480 true true | ghost 480 true true"' "$(moved)"
# The shelf takes a click at once, the book perhaps still shrinking into it.
click_css "[data-testid=book-tile][data-folder=\\\"$folder\\\"] button.tile"
wait_js "the book opened again" "$(tid screen-workspace) && window.__moves.length === 3"
click_css '[data-testid=go-home]'
wait_js "home with motion once more" "window.__moves.length === 4 && document.querySelectorAll('[data-testid=book-tile]').length === 2"
js 'localStorage.setItem("tamsu:motion", "reduced"), 1' >/dev/null
click_css "[data-testid=book-tile][data-folder=\\\"$folder\\\"] button.tile"
wait_js "the book opened" "$(tid screen-workspace)"
click_css '[data-testid=go-home]'
wait_js "home without motion" "document.querySelectorAll('[data-testid=book-tile]').length === 2"
check_eq "no motion when reduced" 4 "$(js 'window.__moves.length')"
js 'localStorage.removeItem("tamsu:motion"), 1' >/dev/null
click_css "[data-testid=book-tile][data-folder=\\\"$second\\\"] .tile-actions button"
wait_js "details reopened with the series" "$(tid details-series) && $(tid details-series).checked && $(tid details-series-select) && $(tid details-series-select).selectedOptions[0].textContent === 'Tide Saga'"
click_css '[data-testid=details-back]'

# Delete from the details, then "Undo": the book comes back.
wait_js "home" "$(tid shelf)"
click_css "[data-testid=book-tile][data-folder=\\\"$folder\\\"] .tile-actions button"
wait_js "details of the first book" "$(tid details-delete)"
close_notices
click_css '[data-testid=details-delete]'
wait_js "book deleted notice" "Array.from(document.querySelectorAll('[data-testid=notice]')).some(function(n){return n.textContent.indexOf('Book deleted')>=0 && n.textContent.indexOf('\"Harbour Lights\" was removed')>=0;})"
[ -d "$LIB/$folder" ] && fail "the deleted book's folder is still in the library"
click_css '[data-testid=notice] button.notice-action'
wait_js "restored on the shelf" "document.querySelector('[data-testid=book-tile][data-folder=\"$folder\"]')"
[ -f "$LIB/$folder/manifest.json" ] || fail "the restored book is not back on disk"
log "ok   [$CASE] undo brings the book back"
wait_js "the deleted notice leaves after Undo" "!Array.from(document.querySelectorAll('[data-testid=notice]')).some(function(n){return n.textContent.indexOf('Book deleted')>=0;})" 50

# Delete again and let the undo window pass: the book stays in the trash.
click_css "[data-testid=book-tile][data-folder=\\\"$folder\\\"] .tile-actions button"
wait_js "details again" "$(tid details-delete)"
close_notices
click_css '[data-testid=details-delete]'
wait_js "gone from the shelf" "$(tid shelf) && !document.querySelector('[data-testid=book-tile][data-folder=\"$folder\"]')"
# The notice offers Undo for its 10 s and then leaves: that is the window passing.
wait_js "the notice has gone" "!Array.from(document.querySelectorAll('[data-testid=notice]')).some(function(n){return n.textContent.indexOf('Book deleted')>=0;})" 200
[ -d "$LIB/$folder" ] && fail "the book came back without Undo"
found=""
for d in "$LIB/.trash/"*"__$folder"; do [ -f "$d/manifest.json" ] && found=$d; done
[ -n "$found" ] || fail "no trash entry for $folder in $(ls -a "$LIB/.trash" 2>&1)"
log "ok   [$CASE] the book is in the trash: $(basename "$found")"
stop_program
