# In a non-fiction book the References tab puts a footnote at the cursor and
# cites a source from Research: the page shows the note's number and the
# citation in the book's style, and the exported e-book carries the note and
# lists the source on its References page.
# CTest timeout: 900
. "$(dirname "$0")/cases/editor-helpers.inc"
. "$(dirname "$0")/cases/export-helpers.inc"

editor_start
folder=$(make_book '{"title": "Harbours", "bookType": "nonfiction", "chapters": [{"id": "ch-one", "title": "Tides", "scenes": [
  {"id": "sec-1", "title": "Section 1", "paras": ["Tides rise twice a day."]}]}]}')
setup_js=$(tr '\n' ' ' <<EOS
Promise.all([
  edIpc('write_research_entry', {folderName: '$folder', entry: {schemaVersion: 1, id: 'r-lee', sourceType: 'book', title: 'Tides of the North',
    revaro: 'Ada Lee', url: '', publicationDate: '2019-04-02', citation: '', notes: '', tags: [], images: []}}),
  edIpc('write_book_matter', {folderName: '$folder', json: JSON.stringify({version: 1, enabled: {references: true}})})
]).then(function () { done('ok'); }, function (e) { done('error ' + e); });
EOS
)
r=$(value_of "$(run_js "$ED_JS $setup_js")")
check_eq "research source and book pages written" '"ok"' "$r"
reload_home
open_book "$folder"
wait_text "Tides rise twice a day."
wait_editor saved

focus_window
click_block "Tides rise twice a day."
click_css '[data-testid=toolbar-tab-references]'
wait_js "References tab open" "$(tid editor-toolbar).dataset.tab === 'references'"

click_css '[data-testid=tool-footnote]'
wait_js "footnote dialog" "$(tid footnote-text)"
click_css '[data-testid=footnote-text]'
xdotool type --delay 20 'Mostly twice.'
wait_js "note typed" "$(tid footnote-text).value === 'Mostly twice.'"
click_css '[data-testid=footnote-save]'
wait_js "the note's call shows its number" "(function () { var f = document.querySelector('.ProseMirror .vn-footnote'); return !!f && f.textContent === '1' && f.title === 'Mostly twice.'; })()"

click_css '[data-testid=tool-citation]'
wait_js "the research source is offered" "$(tid cite-r-lee)"
click_css '[data-testid=cite-r-lee]'
wait_js "citation preview" "$(tid citation-preview) && $(tid citation-preview).textContent === '(Lee, 2019)'"
click_css '[data-testid=citation-insert]'
wait_js "the citation shows in APA" "(function () { var c = document.querySelector('.ProseMirror .vn-citation'); return !!c && c.textContent === '(Lee, 2019)'; })()"
wait_saved_change
check_contains "the footnote is stored" '"text": "Mostly twice."' "$(cat "$(scene_file "$folder" sec-1)")"
check_contains "the citation is stored" 'r-lee' "$(cat "$(scene_file "$folder" sec-1)")"

mkdir -p "$HOME/out"
export_as epub EPUB
save_into "$HOME/out"
wait_js "export finished" "$(tid export-status) && $(tid export-status).dataset.state === 'done'" 600
target="$HOME/out/Harbours.epub"
[ -s "$target" ] || fail "no e-book at $target ($(ls "$HOME/out"))"
chapter=$(unzip -p "$target" OEBPS/chapter-001.xhtml)
check_contains "the chapter cites in APA" "(Lee, 2019)" "$chapter"
check_contains "the chapter carries the footnote" "Mostly twice." "$chapter"
refs=$(unzip -l "$target" | sed -n 's/.*\(OEBPS\/back-[0-9]*-references\.xhtml\).*/\1/p')
[ -n "$refs" ] || fail "no References page in the e-book: $(unzip -l "$target")"
check_contains "the reference list" "Lee, A. (2019). Tides of the North." "$(unzip -p "$target" "$refs")"
stop_program
