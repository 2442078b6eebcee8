# A font asked for by name in the cover designer: looked up in the web-font
# service (the test service plays it), checked as a font, registered and kept
# in IndexedDB (not local storage); a missing family and a file that is not a
# font are refused with their messages.
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/cloud-helpers.inc"

editor_start
js "localStorage.setItem('vernaco.cover.fontService', '$VERNACO_CLOUD_URL'), 1" >/dev/null
reload_home
click_css '[data-testid=home-covers]'
wait_js "start screen" 'document.querySelector("[data-testid=cover-start]")'
click_css '[data-testid=cover-new-ebook]'
D='window.__vernacoCover'
wait_js "designer open" "$D && $D.objects().length === 2" 600
js "(function () { var d = $D, o = d.objects()[0]; d.canvas.setActiveObject(o); d.canvas.fire('selection:created', {selected: [o]}); return 1; })()" >/dev/null
wait_js "text panel" 'document.querySelector("[data-testid=cover-font-name]")'

ask_font() { # name
  js "(function () { var i = document.querySelector('[data-testid=cover-font-name]'); i.focus(); return 1; })()" >/dev/null
  click_css '[data-testid=cover-font-name]'
  xdotool key --delay 30 ctrl+a BackSpace
  xdotool type --delay 30 "$1"
  until_js "typed [$1]" "document.querySelector('[data-testid=cover-font-name]').value === '$1'"
  js "window.__coverStatusBefore = document.querySelector('[data-testid=cover-status]').textContent, 1" >/dev/null
  click_css '[data-testid=cover-font-find]'
  wait_js "an answer for [$1]" "document.querySelector('[data-testid=cover-status]').textContent !== window.__coverStatusBefore" 300
  js "document.querySelector('[data-testid=cover-status]').textContent"
}

focus_window
check_eq "found" '"Font \"Lobster Two\" added."' "$(ask_font "Lobster Two")"
check_eq "used by the selected text" '"Lobster Two"' "$(js "$D.objects()[0].fontFamily")"
check_eq "registered with the page" "true" "$(js "document.fonts.check('40px \"Lobster Two\"')")"
check_eq "nothing kept in local storage" "0" "$(js "Object.keys(localStorage).filter(function (k) { return (localStorage.getItem(k) || '').indexOf('data:font') >= 0 || /googleFonts/.test(k); }).length")"
r=$(value_of "$(run_js "indexedDB.open('vernaco-cover-fonts').onsuccess = function (e) { var q = e.target.result.transaction('fonts').objectStore('fonts').getAll(); q.onsuccess = function () { done(q.result.map(function (f) { return f.family + ':' + f.bytes.length; }).join(',')); }; };")")
check_contains "kept in IndexedDB" "Lobster Two:" "$r"
check_eq "missing family" '"\"Missing Face\" wasn'"'"'t found on Google Fonts."' "$(ask_font "Missing Face")"
check_eq "not a font" '"Could not read that font."' "$(ask_font "Broken Face")"
stop_program
