# A non-fiction section of many formulas, most of them below the view: every
# one is typeset in the page, a formula with a TeX mistake shows its message,
# the typesetter keeps what it made in the formula store, and the section
# opened again after a reload shows every formula.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Many Formulas", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Sums", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Placeholder."]}]}]}')
book_js=$(sed "s/FOLDER/$folder/g" <<'EOF' | tr '\n' ' '
var content = [];
for (var i = 1; i <= 60; i++) {
  content.push({type: 'paragraph', content: [{type: 'text', text: 'Formula ' + i + ' follows.'}]});
  content.push({type: 'equation', attrs: {tex: i === 30 ? '\\frac{a}' : '\\sum_{k=1}^{' + i + '} k^2 + \\sqrt{' + i + '}'}});
}
content.push({type: 'paragraph', content: [{type: 'text', text: 'The last paragraph.'}]});
edIpc('write_scene', {folderName: 'FOLDER', scene: {schemaVersion: 1, id: 'sec-1', wordCount: 180, updatedAt: new Date().toISOString(),
  doc: {type: 'doc', content: content}}})
.then(function () { return 'ok'; }).then(done, function (e) { done('error ' + e); });
EOF
)
check_eq "book written" '"ok"' "$(value_of "$(run_js "$ED_JS $book_js")")"

EQS="document.querySelectorAll('[data-testid=editor] [data-testid=equation]')"
all_shown="(function () { var e = $EQS; return e.length === 60 && Array.prototype.every.call(e, function (x) { return x.dataset.state === 'error' || (x.dataset.state === 'ready' && !!x.querySelector('svg')); }); })()"
# How many formulas the store holds, read into window.__kept.
COUNT_KEPT="window.__countKept = function () { var q = indexedDB.open('vernaco-formulas'); q.onsuccess = function () { var db = q.result;
  try { var c = db.transaction('svg').objectStore('svg').count(); c.onsuccess = function () { window.__kept = c.result; db.close(); }; } catch (e) { db.close(); } }; }, 1"

reload_home
open_book "$folder"
wait_text "The last paragraph."
wait_js "every formula typeset" "$all_shown" 600
check_eq "all but the mistake drawn" 59 "$(js "document.querySelectorAll('[data-testid=editor] [data-testid=equation][data-state=ready] svg').length")"
check_eq "the mistake shows its message" '"Missing argument for \\frac"' "$(js "document.querySelector('[data-testid=editor] [data-testid=equation][data-state=error]').textContent")"
js "$(printf '%s' "$COUNT_KEPT" | tr '\n' ' ')" >/dev/null
until_js "the typeset formulas kept" "(window.__countKept(), window.__kept === 59)"

reload_home
open_book "$folder"
wait_text "The last paragraph."
wait_js "every formula shown again" "$all_shown" 600
check_eq "the mistake still shows its message" '"Missing argument for \\frac"' "$(js "document.querySelector('[data-testid=editor] [data-testid=equation][data-state=error]').textContent")"
stop_program
