# Keys go where the author sees them: with a window open over the book (the
# export window from Ctrl+P in the text, the audiobook and share windows, the
# cover designer's paperback dialog) the keys typed change nothing behind and
# Escape closes the window, the focus back in the text; after "Focus" the caret
# is in the page at once; and "Cover", clicked the moment the workspace shows,
# keeps its menu until "eBook cover" is chosen.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Held Keys", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["Begin here."]},
  {"id": "sc-2", "title": "Scene 2", "paras": ["Second scene."]}]}]}')
reload_home
open_book "$folder"
wait_text "Begin here."
wait_editor saved
before1=$(scene_body "$folder" sc-1)
before2=$(scene_body "$folder" sc-2)

tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }
in_text='(function () { var a = document.activeElement; return !!a && !!a.closest(".ProseMirror"); })()'
# Each burst ends with F9, so the page has taken every key before it when F9 arrives.
js '(window.__f9 = 0, window.addEventListener("keydown", function (e) { if (e.key === "F9") window.__f9++; }, true), 1)' >/dev/null
f9=0

# hostile_keys TESTID [EXPECTED EXPR]: with the window open and holding the focus, letters,
# select-all and deletions, cut and paste, undo (no space or Enter: they would
# press the button that has the focus); nothing of it reaches the book.
hostile_keys() {
  wait_js "$1 holds the focus" "(function () { var w = $(tid "$1"); return !!w && w.contains(document.activeElement); })()"
  xdotool type --delay 5 'lostwords'
  xdotool key ctrl+a BackSpace Delete ctrl+x ctrl+v ctrl+z F9
  f9=$((f9 + 1))
  wait_js "keys taken" "window.__f9 >= $f9"
  if [ -z "${2:-}" ]; then
    check_eq "$1: the text is as it was" '"Begin here."' "$(editor_text)"
    check_eq "$1: nothing to save" '"saved"' "$(js "$(ed_expr 'edState()')")"
  else
    check_eq "$1: the screen behind as it was" "$2" "$(js "$3")"
  fi
  check_eq "$1: still open" true "$(js "!!$(tid "$1")")"
  xdotool key Escape
  wait_js "$1 closed by Escape" "!$(tid "$1")"
}

focus_window
click_block "Begin here."
xdotool key ctrl+p
wait_js "export window open" "!!$(tid export-window)"
hostile_keys export-window
wait_js "the focus back in the text" "$in_text"

click_css '[data-testid=export-menu]'
click_xpath '//*[@data-testid="export-menu-list"]/button[normalize-space(.)="Audiobook"]'
hostile_keys audiobook-dialog

click_css '[data-testid=workspace-share]'
hostile_keys exchange-dialog

# Nothing typed above reached a scene file, even once flushed.
xdotool key ctrl+s
wait_js "saved notice" 'Array.from(document.querySelectorAll(".notice")).some(function (n) { return n.textContent.indexOf("Saved") >= 0; })'
check_eq "scene 1 unchanged" "$before1" "$(scene_body "$folder" sc-1)"
check_eq "scene 2 unchanged" "$before2" "$(scene_body "$folder" sc-2)"

# Focus mode: the caret goes back where it was, so typing at once lands in the page.
click_block "Begin here."
click_css '[data-testid=workspace-focus]'
wait_js "focus mode on" "!!$(tid focus-mode)"
wait_js "the caret in the page" "$in_text"
xdotool type --delay 5 ' Typed.'
wait_text "Begin here. Typed."
xdotool key Escape
wait_js "focus mode off" "!$(tid focus-mode)"
wait_saved_change

# "Cover" clicked the moment the workspace is shown keeps its menu open.
click_css '[data-testid=go-home]'
wait_js "home screen shown" "!!$(tid screen-home)"
click_css '[data-testid=book-tile] button'
wait_js "workspace shown" "!!$(tid workspace-cover)"
click_css '[data-testid=workspace-cover]'
click_css '[data-testid=workspace-cover-ebook]'
D='window.__vernacoCover'
wait_js "eBook cover designer open" "!!$(tid screen-covers) && !!$D && $D.objects().length === 2" 600
# The designer's own keys (Delete, the arrows, undo) stay behind its dialog.
click_css '[data-testid=cover-make-paperback]'
hostile_keys cover-make-dialog 2 "$D.objects().length"
