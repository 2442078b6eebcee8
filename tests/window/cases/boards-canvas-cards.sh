# Cards on the freeform canvas: "Add card" puts the focus in the new card's text
# every time (a space typed then is text, not another card), each new card lands
# clear of the one before, and words typed fast and clicked away from at once are
# all kept and stored (how fast the keys arrive is measured by
# bench/canvas-typing.sh).
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Card Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["It begins."]}]}]}')
reload_home
open_book "$folder"
click_css '[data-testid=tree-page-outline]'
click_css '[data-testid=outline-freeform-button]'
wait_js "canvas ready" '(function () { var c = document.querySelector("[data-testid=freeform-canvas]"); return !!c && c.getAttribute("data-state") === "ready"; })()'
FILE="$LIB/$folder/freeform.json"
TEXT_FOCUSED='document.activeElement && document.activeElement.getAttribute("data-testid") === "freeform-card-text"'
page_origin
# A real click on the canvas's name field: it comes after the keys sent before it, as the user's does.
click_name() {
  set -- $(centre '[data-testid=freeform-canvas-name]')
  xdotool mousemove --window "$WID" "$1" "$2" click 1
  wait_js "the name field focused" 'document.activeElement === document.querySelector("[data-testid=freeform-canvas-name]")'
}

click_css '[data-testid=freeform-add-card]'
wait_js "first card's text focused" "$TEXT_FOCUSED"
# The field's row has a size of its own (so a key lays out nothing else): three lines of text
# show, and the kind and Done lie wholly inside it, none cut off.
fit=$(js '(function () {
  var t = document.querySelector("[data-testid=freeform-card-text]"), row = t.parentElement.getBoundingClientRect();
  var cs = getComputedStyle(t);
  var lines = Math.floor((t.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom)) / parseFloat(cs.lineHeight));
  var inside = [t, document.querySelector("[data-testid=freeform-card-kind]"), t.parentElement.lastElementChild].every(function (e) {
    var r = e.getBoundingClientRect();
    return r.width > 20 && r.top >= row.top - 0.5 && r.bottom <= row.bottom + 0.5 && r.left >= row.left - 0.5 && r.right <= row.right + 0.5;
  });
  return lines + " " + inside;
})()')
check_eq "the field shows three lines and its row holds the kind and Done" '"3 true"' "$fit"
focus_window
xdotool type --delay 30 'The harbour burns. Decide whether the storm comes first.'
wait_js "every key in the card" 'document.querySelector("[data-testid=freeform-card-text]").value === "The harbour burns. Decide whether the storm comes first."'
# Away at once: the field's text goes into the canvas as it loses the focus.
click_name
wait_start 80; while waiting; do grep -q 'Decide whether the storm comes first.' "$FILE" 2>/dev/null && break; sleep 0.1; done
check_contains "the whole text stored" '"text": "The harbour burns. Decide whether the storm comes first."' "$(cat "$FILE" 2>/dev/null)"
check_eq "nothing typed went to the name" '"Canvas 1"' "$(js 'document.querySelector("[data-testid=freeform-canvas-name]").value')"

click_css '[data-testid=freeform-add-card]'
wait_js "second card's text focused" "$TEXT_FOCUSED"
check_eq "the second card's field is empty" '""' "$(js 'document.querySelector("[data-testid=freeform-card-text]").value')"
focus_window
xdotool type --delay 30 ' Second'
wait_js "the space went into the text" 'document.querySelector("[data-testid=freeform-card-text]").value === " Second"'
check_eq "two cards, no more" '"2"' "$(js 'document.querySelector("[data-testid=freeform-canvas]").getAttribute("data-cards")')"
wait_js "both cards drawn" 'document.querySelectorAll(".react-flow__node").length === 2'
overlap=$(js '(function () {
  var n = document.querySelectorAll(".react-flow__node"), a = n[0].getBoundingClientRect(), b = n[1].getBoundingClientRect();
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
})()')
check_eq "the new card does not cover the last" false "$overlap"
click_name
wait_start 80; while waiting; do grep -q '" Second"' "$FILE" 2>/dev/null && break; sleep 0.1; done
check_contains "the second card stored" '"text": " Second"' "$(cat "$FILE")"
