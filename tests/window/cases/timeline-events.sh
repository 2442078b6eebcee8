# History events made from the timeline: while an event is open its
# "Timeline" button shows the timeline again; with events a year apart the
# ruler names each year once, and the first and last events are drawn whole
# inside the timeline.
. "$(dirname "$0")/cases/lore-helpers.inc"

editor_start
folder=$(make_book '{"title": "Years", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-1", "title": "Scene 1", "paras": ["In 1912."]}]}]}')
reload_home
open_book "$folder"
open_lore_tab history
wait_js "timeline shown" 'document.querySelector("[data-testid=timeline]")'

n=0
for ev in "Launch of the ship:1912" "The long storm:1912" "Rescue at last:1913"; do
  n=$((n + 1))
  click_css '[data-testid=timeline-new-event]'
  wait_js "event $n open" 'document.querySelector("[data-testid=lore-entry]") && !document.querySelector("[data-testid=timeline]")'
  # The title and year set as a field's own input would set them.
  js "(function () {
    function put(id, v) { var f = document.querySelector('[data-testid=' + id + ']');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, v);
      f.dispatchEvent(new Event('input', {bubbles: true})); }
    put('lore-title', '${ev%:*}'); put('lore-year', '${ev#*:}'); return 1; })()" >/dev/null
  wait_js "event $n dated" "document.querySelector('[data-testid=lore-year]').value === '${ev#*:}' && document.querySelector('[data-testid=lore-title]').value === '${ev%:*}'"
  click_css '[data-testid=lore-history-timeline]'
  wait_js "the timeline shown again from event $n" "document.querySelector('[data-testid=timeline]') && document.querySelector('[data-testid=timeline]').getAttribute('data-count') === '$n'"
done

check_eq "each year on the ruler once" '"Year 1912|Year 1913"' "$(js 'Array.from(document.querySelectorAll(".timeline-mark")).map(function (m) { return m.textContent; }).join("|")')"
cut=$(js '(function () {
  var t = document.querySelector("[data-testid=timeline]").getBoundingClientRect();
  return Array.from(document.querySelectorAll("[data-testid=timeline-event], .timeline-mark")).filter(function (e) {
    var r = e.getBoundingClientRect();
    return r.left < t.left - 0.5 || r.right > t.right + 0.5;
  }).map(function (e) { return e.textContent; }).join("|");
})()')
check_eq "no event or year cut at the ends" '""' "$cut"
