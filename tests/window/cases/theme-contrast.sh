# Every text the studio shows is readable in the default dark theme, the dark
# and the light theme: on the home screen, each page of the workspace (the
# manuscript, the outline with its canvas, characters with the relationship
# map, lore) and each settings section, no visible text has a contrast under
# 3:1 with the background it is drawn on (colours as the page computes them,
# half-transparent backgrounds laid over what lies beneath).
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Contrast Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-one", "title": "Scene 1", "paras": ["Ann meets Bo at the harbour."]}]}]}')
char() { printf '{"schemaVersion": 1, "id": "%s", "name": "%s", "fields": [], "portraitPath": null, "order": %s}' "$1" "$2" "$3"; }
r=$(value_of "$(run_js "$ED_JS Promise.all([
    edIpc('write_character', {folderName: '$folder', character: $(char ann Ann 0)}),
    edIpc('write_character', {folderName: '$folder', character: $(char bo Bo 1)}),
    edIpc('write_relationships', {folderName: '$folder', document: {schemaVersion: 1, positions: {}, dismissed: [], relationships: [
      {id: 'r1', a: 'ann', b: 'bo', bond: 'rival'}]}}),
    edIpc('write_freeform', {folderName: '$folder', document: {schemaVersion: 1, tags: [], canvases: [{id: 'cv', name: 'Plans', colour: '#a78bfa',
      cards: [{id: 'k1', text: 'Storm', x: 40, y: 40, tagIds: [], color: null, kind: 'note'}, {id: 'k2', text: 'Harbour', x: 300, y: 40, tagIds: [], color: '#f59e0b', kind: 'event'}],
      links: [{id: 'l1', from: 'k1', to: 'k2', direction: 'forward', label: 'leads to'}], viewport: {x: 0, y: 0, zoom: 1}}]}})
  ]).then(function () { done('ok'); }, function (e) { done('error ' + e); });")")
check_eq "book written" '"ok"' "$r"

# The texts under 3:1 on the screen as it is, one per line ("" when none).
SWEEP='(function () {
  function rgba(s) {
    var m = /rgba?\(([^)]+)\)/.exec(s || "");
    if (!m) return null;
    var p = m[1].split(/[ ,\/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  }
  function over(top, under) {
    var a = top[3];
    return [top[0] * a + under[0] * (1 - a), top[1] * a + under[1] * (1 - a), top[2] * a + under[2] * (1 - a), 1];
  }
  function lum(c) {
    var v = c.slice(0, 3).map(function (x) { x /= 255; return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4); });
    return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
  }
  // The background an element is drawn on, or null where a picture or gradient lies beneath.
  function ground(el) {
    var layers = [];
    for (var e = el; e; e = e.parentElement) {
      var cs = getComputedStyle(e);
      if (cs.backgroundImage && cs.backgroundImage !== "none") return null;
      var c = rgba(cs.backgroundColor);
      if (c && c[3] > 0) { layers.push(c); if (c[3] >= 1) break; }
    }
    var base = rgba(getComputedStyle(document.body).backgroundColor) || [255, 255, 255, 1];
    if (base[3] < 1) base = over(base, [255, 255, 255, 1]);
    var g = base;
    for (var i = layers.length - 1; i >= 0; i--) g = over(layers[i], g);
    return g;
  }
  var bad = [], seen = new Set();
  var walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (var n = walk.nextNode(); n; n = walk.nextNode()) {
    var el = n.parentElement, text = n.textContent.trim();
    if (!el || !text || seen.has(el)) continue;
    seen.add(el);
    if (el.closest("[disabled], [aria-disabled=true], [aria-hidden=true], option, select, iframe, .ex-preview")) continue;
    var r = el.getBoundingClientRect();
    if (!el.getClientRects().length || r.width < 1 || r.bottom < 0 || r.top > innerHeight || r.right < 0 || r.left > innerWidth) continue;
    var faded = false;
    for (var e = el; e; e = e.parentElement) {
      var s = getComputedStyle(e);
      if (s.visibility === "hidden" || Number(s.opacity) < 1) { faded = true; break; }
    }
    if (faded) continue;
    var cs = getComputedStyle(el);
    var fg = rgba(el instanceof SVGElement ? cs.fill : cs.color);
    var bg = ground(el);
    if (!fg || !bg) continue;
    if (fg[3] < 1) fg = over(fg, bg);
    var a = lum(fg), b = lum(bg), ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < 3) bad.push("\"" + text.slice(0, 40) + "\" (" + (el.getAttribute("data-testid") || el.className.baseVal || el.className || el.tagName) + ") " + ratio.toFixed(2) + ":1");
  }
  return bad.slice(0, 12).join("\n");
})()'
LOW=""
sweep() { # where
  for theme in vernaco dark light; do
    js "(document.documentElement.setAttribute('data-theme', '$theme'), window.__framed = false, requestAnimationFrame(function () { requestAnimationFrame(function () { window.__framed = true; }); }), 1)" >/dev/null
    until_js "the $theme theme drawn" 'window.__framed'
    found=$(js "$SWEEP" | sed 's/^"//; s/"$//')
    if [ -n "$found" ]; then LOW="$LOW
on $1 in the $theme theme:
$(printf '%b' "$found")"; else log "ok   [$CASE] $1 readable in the $theme theme"; fi
  done
}

reload_home
sweep "the home screen"

open_book "$folder"
wait_editor saved
sweep "the manuscript"
click_css '[data-testid=tree-page-outline]'
until_js "outline shown" "document.querySelector('[data-testid=tree-page-outline]').classList.contains('active')"
sweep "the outline's board"
click_css '[data-testid=outline-freeform-button]'
wait_js "canvas drawn" 'document.querySelectorAll(".react-flow__node").length === 2'
sweep "the freeform canvas"
click_css '[data-testid=tree-page-characters]'
wait_js "characters page ready" '(function () { var p = document.querySelector("[data-testid=characters-page]"); return !!p && p.getAttribute("data-count") === "2"; })()'
sweep "the characters page"
click_css '[data-testid=cast-tab-map]'
wait_js "map drawn" 'document.querySelectorAll("[data-testid=map-node]").length === 2'
sweep "the relationship map"
click_css '[data-testid=tree-page-lore]'
wait_js "lore page ready" '(function () { var p = document.querySelector("[data-testid=lore-page]"); return !!p && p.getAttribute("data-state") === "ready"; })()'
sweep "the lore page"

click_css '[data-testid=go-home]'
wait_js "home again" 'document.querySelector("[data-testid=screen-home]")'
click_css '[data-testid=home-settings]'
wait_js "settings shown" 'document.querySelector("[data-testid^=settings-nav-]")'
for section in $(js 'Array.from(document.querySelectorAll("[data-testid^=settings-nav-]")).map(function (e) { return e.dataset.testid; }).join(" ")' | tr -d '"'); do
  click_css "[data-testid=$section]"
  until_js "$section shown" "document.querySelector('[data-testid=$section]').getAttribute('aria-current') === 'true'"
  sweep "settings, ${section#settings-nav-}"
done

[ -z "$LOW" ] || fail "text under 3:1 against its background:$LOW"
