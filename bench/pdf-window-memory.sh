#!/bin/sh
# The web process's memory while the real window exports a long book's PDF, run by hand
# (CTest runs it once on a tiny book):
#
#   bench/pdf-window-memory.sh <build-dir> [words] [exports] [purpose] [format]
#
# Under Xvfb + openbox, in a temporary HOME, makes a book of <words> words (default 400,000,
# in chapters of at most 10,000 words of 100-word paragraphs), opens it, and exports its PDF
# <exports> times in a row (default 2) from the export window (Ctrl+P, PDF, the save dialog
# answered with keys), closing the window after each; <purpose> is the window's tab: publish
# (the default, as Ctrl+P opens it) or print (the advanced one). For each export it prints the WebKit web
# process's resident memory (VmRSS of the program's WebKitWebProcess child) before it, its peak
# during it (VmHWM, reset before the export), and after it: once the "Book has been exported"
# notice shows and the window is closed, and the export's worker has ended (the web process is
# back to the threads it had before the export), memory is polled until it stops falling. Aims: the peak
# within 1.5 GiB for 400k words and memory back within 300 MB of where it started, however many
# exports run.
set -eu

BUILD=$(cd "$1" && pwd)
WORDS=${2:-400000}
EXPORTS=${3:-2}
PURPOSE=${4:-publish}
FORMAT=${5:-pdf}
case "$FORMAT" in pdf|docx) ;; *) echo "format: pdf or docx" >&2; exit 2 ;; esac
case "$PURPOSE" in
  publish) DIALOG='Export: print, eBook & Kindle' ;;
  print) DIALOG='Export: advanced' ;;
  *) echo "purpose: publish or print" >&2; exit 2 ;;
esac
PROG="$BUILD/tamsu-revaro"
SRC=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$PROG" ] || { echo "no program at $PROG (build with the shell on)" >&2; exit 2; }
CHAPTERS=$(( (WORDS + 9999) / 10000 ))
PARAS=$(( (WORDS / CHAPTERS + 50) / 100 ))
[ "$PARAS" -ge 1 ] || PARAS=1

. "$SRC/bench/window-bench.inc"

MAKE="$IPC_JS$PROSE_JS"'
var CHAPTERS = '"$CHAPTERS"', PARAS = '"$PARAS"', CONTENTS = '"$([ "$FORMAT" = docx ] && echo true || echo false)"';
ipc("create_project", {title: "Memory While Exporting", subtitle: "", revaro: "Ada Quill", synopsis: "", bookType: "fiction"})
.then(function (r) {
  var m = r[0], folder = r[1], first = m.structure[0], chapters = [];
  for (var c = 0; c < CHAPTERS; c++)
    chapters.push({id: c === 0 ? first.id : "bench-chapter-" + c, title: "Chapter " + (c + 1),
      scenes: [{id: c === 0 ? first.scenes[0].id : "bench-scene-" + c, title: "Scene 1"}]});
  /* One scene at a time: the page never holds more than one scene being written. */
  var at = 0;
  function next() {
    if (at === CHAPTERS) return Promise.resolve();
    var content = [];
    for (var p = 0; p < PARAS; p++) content.push({type: "paragraph", content: [{type: "text", text: paragraph()}]});
    var id = chapters[at].scenes[0].id;
    at++;
    return ipc("write_scene", {folderName: folder, scene: {schemaVersion: 1, id: id, wordCount: PARAS * 100,
      updatedAt: new Date().toISOString(), doc: {type: "doc", content: content}}}).then(next);
  }
  m.structure = chapters;
  m.lastEditPosition = {chapterId: chapters[0].id, sceneId: chapters[0].scenes[0].id};
  /* The Word file is measured with its contents page, whose page numbers its worker works out. */
  var matter = CONTENTS ? ipc("write_book_matter", {folderName: folder, json: JSON.stringify({version: 1, bookPage: true,
    enabled: {titlePage: true, contents: true}, advanced: {version: 1, presetId: "paperback"}})}) : Promise.resolve();
  return matter.then(next).then(function () { return ipc("write_manifest", {folderName: folder, manifest: m}); })
    .then(function () { done(folder); });
}).catch(function (e) { done("error " + e); });'
made=$(js_async "$MAKE" | sed 's/^"//; s/"$//')
case "$made" in error*|'{'*|'') die "making the book: $made" ;; esac
echo "book: $CHAPTERS chapters of $((PARAS * 100)) words ($((CHAPTERS * PARAS * 100)) words)"

. "$SRC/tests/window/processes.inc"
# MB of a figure in kB.
mb() { echo $(( $1 / 1024 )); }
threads() { sed -n 's/^Threads:[^0-9]*\([0-9]*\)/\1/p' "/proc/$1/status"; }
# Waits (up to 30 s: the PDF worker ends 5 s after its last job, the Word worker at once) for the
# web process to be back to at most the threads it had before the export: the export's worker,
# and the memory it holds, gone.
workers_gone() {
  for _ in $(seq 1 60); do
    [ "$(threads "$WEB")" -le "$1" ] && return 0
    sleep 0.5
  done
  echo "  (the web process still has $(threads "$WEB") threads, $1 before the export)"
}
# Polls the web process's memory every half second until it stops falling: the last ten samples
# (five seconds) within 8 MB of each other, or three minutes gone. Prints the last sample.
settled() {
  : >"$WORK/samples"
  for _ in $(seq 1 360); do
    mem "$WEB" VmRSS >>"$WORK/samples"
    if [ "$(grep -c . "$WORK/samples")" -ge 10 ] &&
       tail -n 10 "$WORK/samples" | awk 'NR == 1 { lo = hi = $1 } { if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 } END { exit !(hi - lo < 8192) }'; then
      break
    fi
    sleep 0.5
  done
  tail -n 1 "$WORK/samples"
}

reload_page
wait_for "the home screen" 'document.querySelector("[data-testid=book-tile] button") && !document.getElementById("splash")'
click_xpath '//*[@data-testid="book-tile"]//button'
wait_for "the workspace" 'document.querySelector("[data-testid=tree-chapter]") && document.querySelector("[data-testid=editor]")' 1200
WEB=$(web_pid)
[ -n "$WEB" ] || die "no web process under the driver ($DRIVER)"
START=$(settled)
echo "web process $WEB with the book open: $(mb "$START") MB"

js_async '
var B = window.__bench = {exported: 0};
new MutationObserver(function () {
  if (!B.exported && document.body.textContent.indexOf("Book has been exported") >= 0) B.exported = performance.now();
}).observe(document.body, {childList: true, subtree: true, characterData: true});
done(1);' >/dev/null
mkdir -p "$HOME/out"
wid=$(xdotool search --onlyvisible --name '^Vernaco$' | head -n1)
worst_peak=0
worst_after=0
n=1
while [ "$n" -le "$EXPORTS" ]; do
  before=$(settled)
  threads_before=$(threads "$WEB")
  # The peak from here on: clearing the process's reference bits with 5 resets its VmHWM.
  echo 5 >"/proc/$WEB/clear_refs"
  # The last export's notice goes first, so its words are not taken for this one's.
  js_async 'document.querySelectorAll("[data-testid=notice] .notice-close").forEach(function (b) { b.click(); }); done(1);' >/dev/null
  wait_for "the last notice gone" 'document.body.textContent.indexOf("Book has been exported") < 0'
  js_async 'window.__bench.exported = 0; done(1);' >/dev/null
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool key ctrl+p
  wait_for "the export window" 'document.querySelector("[data-testid=export-window][data-ready=true]")' 1200
  if [ "$PURPOSE" != publish ]; then
    click_xpath "//*[@data-testid=\"export-purpose-$PURPOSE\"]"
    wait_for "the $PURPOSE tab" 'document.querySelector("[data-testid=export-window][data-purpose='"$PURPOSE"'][data-ready=true]")' 1200
  fi
  click_xpath "//*[@data-testid=\"export-format-$FORMAT\"]"
  click_xpath '//*[@data-testid="export-run"]'
  answer_save_dialog "$DIALOG" "$HOME/out/$n-"
  t0=$(date +%s)
  wait_for "the export's end" 'window.__bench.exported > 0 || document.querySelector("[data-testid=export-status][data-state=failed]")' 36000
  [ "$(js_async 'done(window.__bench.exported > 0);')" = true ] ||
    die "the export failed: $(js_async 'done(document.querySelector("[data-testid=export-status]").textContent);')"
  secs=$(( $(date +%s) - t0 ))
  peak=$(mem "$WEB" VmHWM)
  click_xpath '//*[@data-testid="export-close"]'
  wait_for "the export window closed" '!document.querySelector("[data-testid=export-window]")'
  workers_gone "$threads_before"
  after=$(settled)
  file=$(ls "$HOME/out" | grep "^$n-" | head -n1)
  [ -n "$file" ] || die "export $n wrote no file"
  size=$(stat -c %s "$HOME/out/$file")
  echo "export $n: $secs s, $(( size / 1048576 )) MB $FORMAT; web process before $(mb "$before") MB, peak $(mb "$peak") MB, settled after $(mb "$after") MB ($(( (after - START) / 1024 )) MB above the start)"
  [ "$peak" -gt "$worst_peak" ] && worst_peak=$peak
  [ $(( after - START )) -gt "$worst_after" ] && worst_after=$(( after - START ))
  n=$((n + 1))
done
echo "highest peak $(mb "$worst_peak") MB (aim for a 400k-word PDF: at most 1024 MB); most above the start afterwards $(( worst_after / 1024 )) MB (aim: at most 50 MB)"
