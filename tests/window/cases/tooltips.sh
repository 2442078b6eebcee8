# Every icon-only button on the studio's screens (its text holds no letter or
# digit) has a tooltip, which is also its accessible name when it has no
# label of its own: home, the workspace with each toolbar tab and book page,
# and each settings section. Every symbol a toolbar icon types is in a font the
# install script puts on the desktop (drawn icons need none).
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Tooltip Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-one", "title": "Scene 1", "paras": ["Some words."]}]}]}')

# The visible icon-only controls without a tooltip, one per line.
SWEEP='(function () {
  var bad = [];
  document.querySelectorAll("button, [role=button], a[href]").forEach(function (b) {
    if (!b.getClientRects().length || getComputedStyle(b).visibility === "hidden") return;
    var text = (b.innerText || "").trim();
    if (/[\p{L}\p{N}]/u.test(text)) return;
    if ((b.getAttribute("title") || "").trim()) return;
    bad.push(b.outerHTML.replace(/\s+/g, " ").slice(0, 140));
  });
  return bad.join("\n");
})()'
MISSING=""
GLYPHS=""
sweep() {
  found=$(js "$SWEEP" | sed 's/^"//; s/"$//')
  if [ -n "$found" ]; then MISSING="$MISSING
on $1: $found"; else log "ok   [$CASE] tooltips on $1"; fi
}

reload_home
sweep "the home screen"

open_book "$folder"
wait_editor saved
for tab in $(js 'Array.from(document.querySelectorAll(".vn-tab")).map(function (t, i) { return i; }).join(" ")' | tr -d '"'); do
  js "document.querySelectorAll('.vn-tab')[$tab].click(), 1" >/dev/null
  until_js "toolbar tab $tab shown" "document.querySelectorAll('.vn-tab')[$tab].classList.contains('vn-tab-on')"
  sweep "the workspace, toolbar tab $tab"
  GLYPHS="$GLYPHS$(js 'Array.from(document.querySelectorAll(".vn-tool-icon")).map(function (e) { return e.textContent; }).join("")' | sed 's/^"//; s/"$//')"
done
log "ok   [$CASE] toolbar symbols: $(printf "%s" "$GLYPHS" | wc -m) characters"
for cp in $(printf '%s' "$GLYPHS" | python3 -c 'import sys; print(" ".join(sorted({"%X" % ord(c) for c in sys.stdin.read() if ord(c) > 127})))'); do
  fc-list ":charset=$cp" family | grep -q 'DejaVu\|Liberation' || MISSING="$MISSING
a toolbar icon uses U+$cp, which no installed DejaVu or Liberation face has"
done
for page in $(js 'Array.from(document.querySelectorAll("[data-testid^=tree-page-]")).map(function (e) { return e.dataset.testid; }).join(" ")' | tr -d '"'); do
  click_css "[data-testid=$page]"
  until_js "$page shown" "document.querySelector('[data-testid=$page]').classList.contains('active')"
  sweep "the workspace's ${page#tree-page-} page"
done

click_css '[data-testid=go-home]'
wait_js "home again" 'document.querySelector("[data-testid=screen-home]")'
click_css '[data-testid=home-settings]'
wait_js "settings shown" 'document.querySelector("[data-testid^=settings-nav-]")'
for section in $(js 'Array.from(document.querySelectorAll("[data-testid^=settings-nav-]")).map(function (e) { return e.dataset.testid; }).join(" ")' | tr -d '"'); do
  click_css "[data-testid=$section]"
  until_js "$section shown" "document.querySelector('[data-testid=$section]').getAttribute('aria-current') === 'true'"
  sweep "settings, ${section#settings-nav-}"
done

[ -z "$MISSING" ] || fail "icon-only controls without a tooltip:$MISSING"
