# Every text the studio shows is readable in the default dark theme, the dark
# and the light theme: on the home screen, each page of the workspace (the
# manuscript, the outline with its canvas, characters with the relationship
# map, lore) and each settings section, no visible text has a contrast under
# 3:1 with the background it is drawn on (colours as the page computes them,
# half-transparent backgrounds laid over what lies beneath). A non-fiction
# page with a chart and striped and shaded tables, a picked figure's bar, and
# the dialogs and pop-overs of figures (the flowchart's canvas too), equations,
# pictures, boxes and styles keep
# their text at 4.5:1 or more, and what a figure draws (its lines, marks and
# words) at 3:1 or more.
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

# The texts under MIN:1 within ROOT (a selector; the whole page when null) on
# the screen as it is, one per line ("" when none): called as SWEEP(ROOT, MIN).
# What a figure draws (its SVG) needs 3:1 only, its lines and marks too.
SWEEP='(function (rootSel, min) {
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
  function ratioOf(fg, bg) {
    if (fg[3] < 1) fg = over(fg, bg);
    var a = lum(fg), b = lum(bg);
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  }
  var bad = [], seen = new Set();
  var root = rootSel ? document.querySelector(rootSel) : document.body;
  if (!root) return "nothing at " + rootSel;
  // The marks and lines of drawn figures (grid lines and white separators are the drawing'"'"'s own).
  Array.from(root.querySelectorAll("svg path, svg circle, svg rect, svg polygon, svg ellipse")).forEach(function (m) {
    if (!m.closest("[data-testid=figure-drawing], [data-testid=figure-preview]")) return;
    var r = m.getBoundingClientRect();
    if (r.width < 1 || r.height < 1 || r.bottom < 0 || r.top > innerHeight) return;
    var cs = getComputedStyle(m), bg = ground(m.closest("svg"));
    if (!bg) return;
    [cs.fill, cs.stroke].forEach(function (paint) {
      var c = rgba(paint);
      if (!c || c[3] === 0 || (c[0] === 255 && c[1] === 255 && c[2] === 255)) return;
      var ratio = ratioOf(c, bg);
      if (ratio < 3) bad.push("a figure'"'"'s " + m.tagName + " " + paint + " " + ratio.toFixed(2) + ":1");
    });
  });
  var walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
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
    var ratio = ratioOf(fg, bg);
    if (ratio < (el.closest("svg") ? 3 : min)) bad.push("\"" + text.slice(0, 40) + "\" (" + (el.getAttribute("data-testid") || el.getAttribute("class") || el.tagName) + ") " + ratio.toFixed(2) + ":1");
  }
  return bad.slice(0, 12).join("\n");
})'
LOW=""
sweep() { # where [root-selector [least-ratio]]
  for theme in vernaco dark light; do
    js "(document.documentElement.setAttribute('data-theme', '$theme'), window.__framed = false, requestAnimationFrame(function () { requestAnimationFrame(function () { window.__framed = true; }); }), 1)" >/dev/null
    until_js "the $theme theme drawn" 'window.__framed'
    found=$(js "$SWEEP(${2:-null}, ${3:-3})" | sed 's/^"//; s/"$//')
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

# A non-fiction book: a chart, a striped table with a shaded header, a picture.
nf=$(make_book '{"title": "Figures Book", "bookType": "nonfiction", "chapters": [{"id": "ch-nf", "title": "Tides", "scenes": [
  {"id": "sec-nf", "title": "Section 1", "paras": ["Words before the figures."]}]}]}')
cell() { printf "{type: '%s', content: [{type: 'paragraph', content: [{type: 'text', text: '%s'}]}]}" "$1" "$2"; }
row() { printf "{type: 'tableRow', content: [%s, %s]}" "$(cell "$1" "$2")" "$(cell "$1" "$3")"; }
nf_js=$(cat <<EOF | tr '\n' ' '
(function () {
  var c = document.createElement('canvas'); c.width = 300; c.height = 200;
  var g = c.getContext('2d'); g.fillStyle = '#1d5fbf'; g.fillRect(0, 0, 300, 200);
  return new Promise(function (res) { c.toBlob(res, 'image/png'); })
    .then(function (b) { return b.arrayBuffer(); })
    .then(function (buf) { return edIpc('import_manuscript_image_bytes', {folderName: '$nf', extension: 'png', bytes: Array.from(new Uint8Array(buf))}); })
    .then(function (path) {
      return edIpc('write_scene', {folderName: '$nf', scene: {schemaVersion: 1, id: 'sec-nf', wordCount: 12, updatedAt: new Date().toISOString(),
        doc: {type: 'doc', content: [{type: 'paragraph', content: [{type: 'text', text: 'Words before the figures.'}]},
          {type: 'chart', attrs: {spec: {kind: 'bar', grid: [['', 'Sales'], ['Q1', '12'], ['Q2', '18'], ['Q3', '-4']], color: '#2a78d6', values: true}, caption: 'Sales'}},
          {type: 'table', attrs: {tableStyle: 'shaded', striped: true, caption: 'Rates'}, content: [$(row tableHeader Month Rate), $(row tableCell May 4.1), $(row tableCell June 4.3), $(row tableCell July 4.6)]},
          {type: 'manuscriptImage', attrs: {path: path, share: 0.4, caption: 'Blue'}},
          {type: 'paragraph', content: [{type: 'text', text: 'Words after the figures.'}]}]}}});
    });
})().then(function () { done('ok'); }, function (e) { done('error ' + e); });
EOF
)
check_eq "non-fiction book written" '"ok"' "$(value_of "$(run_js "$ED_JS $nf_js")")"
reload_home
wait_js "its tile on the shelf" "document.querySelector('[data-testid=book-tile][data-folder=\"$nf\"] button')"
click_css "[data-testid=book-tile][data-folder=\\\"$nf\\\"] button"
wait_js "non-fiction workspace open" "(function () { var w = document.querySelector('[data-testid=screen-workspace]'); return !!w && w.getAttribute('data-folder') === '$nf'; })()"
wait_js "the figures drawn" "document.querySelector('[data-testid=editor] [data-testid=figure][data-type=chart] svg') && document.querySelector('[data-testid=editor] table')" 300
js "$(ed_expr 'edWatch()')" >/dev/null
wait_editor saved
sweep "the non-fiction page" "'[data-testid=editor]'" 4.5

focus_window
click_css '[data-testid=editor] [data-testid=figure][data-type=chart] [data-testid=figure-drawing]'
wait_js "the chart picked" "document.querySelector('[data-testid=block-bar][data-block=chart]') && document.querySelector('[data-testid=editor] .vn-figure.picked')"
sweep "a picked chart and its bars" "'[data-testid=editor]'" 4.5
click_css '[data-testid=editor] [data-testid=figure] [data-testid=figure-edit]'
wait_js "the chart editor open" "document.querySelector('[data-testid=figure-editor][data-kind=chart] [data-testid=figure-preview] svg')" 300
sweep "the chart editor" "'[data-testid=figure-editor]'" 4.5
click_css '[data-testid=figure-cancel]'
until_js "chart editor closed" "!document.querySelector('[data-testid=figure-editor]')"

click_block "Words after the figures."
click_css '[data-testid=toolbar-tab-insert]'
click_css '[data-testid=tool-chart]'
wait_js "Add a chart open" "document.querySelector('[data-testid=figure-editor][data-kind=chart] [data-testid=figure-preview] svg')" 300
sweep "Add a chart" "'[data-testid=figure-editor]'" 4.5
click_css '[data-testid=figure-cancel]'
until_js "Add a chart closed" "!document.querySelector('[data-testid=figure-editor]')"

click_block "Words after the figures."
click_css '[data-testid=toolbar-tab-insert]'
click_css '[data-testid=tool-flowchart]'
wait_js "Add a flowchart open" "document.querySelector('[data-testid=figure-editor][data-kind=flowchart] .vn-flow-box')" 300
# The boxes' words on the canvas (the preview's pale fills are the drawing's own, framed by their lines).
sweep "the flowchart editor's canvas" "'[data-testid=figure-editor] .vn-flow-canvas'" 4.5
click_css '[data-testid=figure-cancel]'
until_js "Add a flowchart closed" "!document.querySelector('[data-testid=figure-editor]')"

click_block "Words after the figures."
click_css '[data-testid=toolbar-tab-insert]'
click_css '[data-testid=tool-box]'
wait_js "the Box pop-over open" "document.querySelector('[data-testid=page-panel-box] [data-box=pullquote]')"
sweep "the Box pop-over" "'[data-testid=page-panel-box]'" 4.5
xdotool key Escape
until_js "the Box pop-over closed" "!document.querySelector('[data-testid=page-panel-box]')"

click_block "Words after the figures."
click_css '[data-testid=toolbar-tab-insert]'
click_css '[data-testid=tool-equation]'
wait_js "Add an equation open" "document.querySelector('[data-testid=equation-editor] [data-testid=equation-field]')" 300
sweep "Add an equation" "'[data-testid=equation-editor]'" 4.5
click_css '[data-testid=equation-cancel]'
until_js "Add an equation closed" "!document.querySelector('[data-testid=equation-editor]')"

click_block "Words after the figures."
click_css '[data-testid=toolbar-tab-text]'
click_css '[data-testid=tool-styles]'
wait_js "the Styles pop-over open" "document.querySelector('[data-testid=page-panel-styles]')"
sweep "the Styles pop-over" "'[data-testid=page-panel-styles]'" 4.5
xdotool key Escape
until_js "the Styles pop-over closed" "!document.querySelector('[data-testid=page-panel-styles]')"

click_css '[data-testid=editor] [data-type=manuscriptImage]'
click_css '[data-testid=toolbar-tab-insert]'
wait_js "adjust offered" "!document.querySelector('[data-testid=tool-adjustPicture]').disabled"
click_css '[data-testid=tool-adjustPicture]'
wait_js "Adjust picture open" "(function () { var i = document.querySelector('[data-testid=adjust-dialog] img'); return !!i && i.complete && !!document.querySelector('[data-testid=adjust-preview-canvas]'); })()" 300
sweep "Adjust picture" "'[data-testid=adjust-dialog]'" 4.5
click_css '[data-testid=adjust-cancel]'
until_js "Adjust picture closed" "!document.querySelector('[data-testid=adjust-dialog]')"

[ -z "$LOW" ] || fail "text or figures under their least contrast against their background:$LOW"
