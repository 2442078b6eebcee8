# A scene saved by a newer version (schemaVersion 2) is refused with its text
# shown, and its file stays byte for byte as it was: after typing at it, past
# the save delay, and when its chapter is opened as one page. Scenes without a
# document or with a block this version does not know are refused alike.
. "$(dirname "$0")/cases/editor-helpers.inc"

editor_start
folder=$(make_book '{"title": "Newer Book", "chapters": [{"id": "ch-one", "title": "Chapter 1", "scenes": [
  {"id": "sc-old", "title": "Scene 1", "paras": ["An ordinary scene."]},
  {"id": "sc-new", "title": "Scene 2", "paras": ["placeholder"]}]},
  {"id": "ch-two", "title": "Chapter 2", "scenes": [
  {"id": "sc-nodoc", "title": "Scene 1", "paras": ["placeholder"]},
  {"id": "sc-alien", "title": "Scene 2", "paras": ["placeholder"]}]}]}')
printf '%s' '{"schemaVersion": 1, "id": "sc-nodoc", "wordCount": 2, "updatedAt": "2026-01-01T00:00:00+00:00", "doc": "two words"}' \
  >"$(scene_file "$folder" sc-nodoc)"
printf '%s' '{"schemaVersion": 1, "id": "sc-alien", "wordCount": 3, "updatedAt": "2026-01-01T00:00:00+00:00", "doc": {"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "Before the unknown."}]}, {"type": "hologram"}]}}' \
  >"$(scene_file "$folder" sc-alien)"
newer=$(scene_file "$folder" sc-new)
cat >"$newer" <<'EOF'
{
  "schemaVersion": 2,
  "id": "sc-new",
  "wordCount": 6,
  "updatedAt": "2031-01-01T00:00:00+00:00",
  "doc": {"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "Words written by a later version."}]}, {"type": "hologram", "attrs": {"depth": 3}}]},
  "futureKey": [1, 2, 3]
}
EOF
cp "$newer" "$WORK/newer.json"
reload_home
open_book "$folder"
wait_text "An ordinary scene."

# try_typing: real keys at whatever the page shows, then longer than the save
# delay (1500 ms) with nothing expected to happen.
try_typing() {
  focus_window
  click_css '[data-testid=editor]'
  xdotool type --delay 20 'typed over'
  xdotool key Return BackSpace BackSpace ctrl+a Delete ctrl+v
  xdotool type --delay 20 'x'
  sleep 2.5
}

open_scene sc-new
wait_editor unreadable
unreadable='(document.querySelector("[data-testid=editor-unreadable]") || {}).textContent || ""'
wait_js "refusal shown" "$unreadable.indexOf('This scene can’t be opened') >= 0"
shown=$(js "$unreadable")
for needle in 'It was saved by a newer version of Vernaco.' \
              'This version of Vernaco can’t read something in it: it may come from a newer version, or the file may be damaged. Nothing has been changed. Update Vernaco, or restore an earlier version from history.' \
              'Version history' \
              'Words written by a later version.'; do
  check_contains "refusal says [$needle]" "$needle" "$shown"
done
try_typing
check_eq "still refused after typing" '"unreadable"' "$(js "$(ed_expr 'edState()')")"
cmp -s "$WORK/newer.json" "$newer" || fail "the refused scene changed after typing: $(cat "$newer")"
log "ok   [$CASE] refused scene unchanged after typing"

# Other refusals: each shows its reason and leaves its file as it was.
for row in "sc-nodoc|There is no document in it." "sc-alien|Before the unknown."; do
  id=${row%%|*}
  f=$(scene_file "$folder" "$id")
  cp "$f" "$WORK/$id.json"
  open_scene "$id"
  wait_js "$id refused, showing [${row#*|}]" "$unreadable.indexOf('This scene can’t be opened') >= 0 && $unreadable.indexOf('${row#*|}') >= 0"
  check_eq "$id read-only" '"unreadable"' "$(js "$(ed_expr 'edState()')")"
  try_typing
  cmp -s "$WORK/$id.json" "$f" || fail "the refused scene $id changed: $(cat "$f")"
  log "ok   [$CASE] refused scene $id unchanged after typing"
done

# The whole chapter is refused too: neither scene is written.
cp "$(scene_file "$folder" sc-old)" "$WORK/old.json"
open_chapter ch-one
wait_js "chapter refused" "$unreadable.indexOf('This chapter can’t be opened as one page') >= 0"
check_contains "the refused scene is named" 'Scene 2' "$(js "$unreadable")"
try_typing
cmp -s "$WORK/newer.json" "$newer" || fail "the refused scene changed in the chapter view: $(cat "$newer")"
cmp -s "$WORK/old.json" "$(scene_file "$folder" sc-old)" || fail "the readable scene of a refused chapter was written: $(diff "$WORK/old.json" "$(scene_file "$folder" sc-old)")"
log "ok   [$CASE] refused chapter leaves both files unchanged"

# Leaving for a readable scene flushes nothing over the refused one.
open_scene sc-old
wait_text "An ordinary scene."
wait_editor saved
sleep 2
cmp -s "$WORK/newer.json" "$newer" || fail "the refused scene changed after leaving it"
log "ok   [$CASE] refused scene unchanged after leaving it"
