# Keys typed while a save of a long chapter is under way are not lost: bursts
# of typing around the save delay, then the last save holds every key, in
# order, in the scene typed into.
. "$(dirname "$0")/cases/editor-helpers.inc"

para='The river ran past the mill and under the old stone bridge, and the light on the water changed with every hour of the long summer day.'
editor_start
folder=$(make_book "{\"title\": \"Long Chapter\", \"chapters\": [{\"id\": \"ch-one\", \"title\": \"Chapter 1\", \"scenes\": [
  {\"id\": \"sc-1\", \"title\": \"Scene 1\", \"paras\": [\"$para\"], \"repeat\": 400},
  {\"id\": \"sc-2\", \"title\": \"Scene 2\", \"paras\": [\"Where the typing goes.\"]},
  {\"id\": \"sc-3\", \"title\": \"Scene 3\", \"paras\": [\"$para\"], \"repeat\": 400}]}]}")
reload_home
open_book "$folder"
open_chapter ch-one
wait_text "Where the typing goes."
wait_editor saved 300

focus_window
click_block "Where the typing goes."
typed=""
for pause in 1.45 1.5 1.55 1.6 1.5 1.52; do
  burst=" w${pause}x"
  xdotool type --delay 15 "$burst"
  typed="$typed$burst"
  sleep "$pause"
done
wait_text "Where the typing goes.$typed"
# The last pause may have outlasted the last save already; "saved" must then
# mean all of it is on disk.
wait_editor saved 300
check_contains "every key saved, in order" "Where the typing goes.$typed" "$(cat "$(scene_file "$folder" sc-2)")"
check_eq "the long scenes did not get any" 0 "$(cat "$(scene_file "$folder" sc-1)" "$(scene_file "$folder" sc-3)" | grep -c 'x w1')"
