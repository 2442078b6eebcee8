# "Back up now" in the settings' backup section writes a whole archive into
# the chosen folder, with "backup.json" as its first entry, and the section
# then tells when the book was backed up.
DEST="$HOME/My Backups"
mkdir -p "$DEST"
tid() { printf 'document.querySelector("[data-testid=%s]")' "$1"; }

start_program
# The welcome card sits under the splash until the splash has gone.
wait_js "splash gone" "!document.getElementById('splash')"
click_css '[data-testid=welcome-no]'
check_contains "a book to back up" "200 " "$(ipc create_project '{"title":"Harbour Lights","subtitle":"","revaro":"Ada Quill","synopsis":"","bookType":"fiction"}')"
check_contains "backup folder chosen" "200 " "$(ipc set_backup_prefs "{\"prefs\":{\"destination\":\"$(json_str "$DEST")\",\"excludedBooks\":[],\"keep\":10,\"includeHistory\":true,\"onClose\":false,\"intervalMinutes\":0,\"cloudAuto\":false}}")"

click_css '[data-testid=home-settings]'
click_css '[data-testid=settings-nav-backup]'
wait_js "the section shows the folder" "$(tid backup-destination) && $(tid backup-destination).textContent === '$DEST'"
check_eq "no backup yet" '"No backup yet"' "$(js "$(tid backup-last).textContent")"
check_eq "the book is listed" '"Not backed up yet"' "$(js "$(tid backup-book-status).textContent")"

click_css '[data-testid=backup-now]'
wait_js "the success notice" "$(notice_seen 'Book backed up' '"Harbour Lights" is safe in your backup folder.')"
wait_js "the book's status" "$(tid backup-book-status).textContent === 'Backed up just now'"
check_eq "last backup time" '"Last backed up just now"' "$(js "$(tid backup-last).textContent")"
check_eq "button usable again" 'false' "$(js "$(tid backup-now).disabled")"

zips=$(find "$DEST/Vernaco Backups" -type f -name '*.zip' 2>/dev/null)
check_eq "one archive in the folder" "1" "$(printf '%s\n' "$zips" | grep -c '\.zip$')"
check_contains "archive under the book's folder" "/Vernaco Backups/Harbour Lights/" "$zips"
unzip -tq "$zips" >/dev/null 2>&1 || fail "the archive does not test clean: $(unzip -tq "$zips" 2>&1 | tail -n 3)"
first=$(unzip -l "$zips" | awk 'NR == 4 { print $NF }')
check_eq "backup.json first" "backup.json" "$first"
check_contains "the manifest is inside" "manifest.json" "$(unzip -l "$zips")"
leftovers=$(find "$DEST" -type f ! -name '*.zip' ! -name '*.json' | head -n 3)
check_eq "no temporary files left" "" "$leftovers"

# Browsing lists it with its size (once the notice no longer covers the buttons).
wait_js "the notice has gone" "!document.querySelector('[data-testid=notice]')" 150
js "$(tid backup-browse).scrollIntoView({block: 'center'}) || true" >/dev/null
click_css '[data-testid=backup-browse]'
wait_js "the backup is listed" "document.querySelectorAll('[data-testid=backup-entry]').length === 1"
entry=$(js "document.querySelector('[data-testid=backup-entry]').textContent")
check_contains "listed with its title" "Harbour Lights" "$entry"
check_contains "listed as just made, with its size" "just now · " "$entry"
[ -n "${BACKUP_SHOT:-}" ] && import -display "$DISPLAY" -window root "${BACKUP_SHOT%.png}-settings.png" 2>/dev/null

# Restoring the listed backup adds the book again as a new book.
LIB="$HOME/Documents/Tamsu Revaro"
click_css '[data-testid=backup-entry] button'
wait_js "the restore notice" "$(notice_seen 'Book restored' '"Harbour Lights (restored)" is back on your shelf as a new book. Your other books are untouched.')"
check_eq "two books in the library" "2" "$(find "$LIB" -mindepth 1 -maxdepth 1 -type d -name '*.tamsuproj' | wc -l | tr -d ' ')"
check_eq "the restored one is titled so" "1" "$(grep -l '"title": *"Harbour Lights (restored)"' "$LIB"/*.tamsuproj/manifest.json | wc -l | tr -d ' ')"
wait_js "both listed in the section" "document.querySelectorAll('[data-testid=backup-book]').length === 2"
wait_js "the notice has gone again" "!document.querySelector('[data-testid=notice]')" 150
# Leave the restored copy out, so the runs below concern one book.
restored_id=$(js "Array.from(document.querySelectorAll('[data-testid=backup-book]')).filter(function(r){return r.textContent.indexOf('(restored)')>=0;})[0].dataset.bookId" | tr -d '"')
js "document.querySelector('[data-book-id=\"$restored_id\"]').setAttribute('data-pick', 'restored')" >/dev/null
click_css '[data-pick=restored] input'
wait_js "left out" "document.querySelector('[data-book-id=\"$restored_id\"] [data-testid=backup-book-status]').textContent === 'Left out of automatic backups'"

# On the home screen the reminder tells of the backup; its panel backs up again.
click_css '[data-testid=go-home]'
wait_js "the reminder" "$(tid backup-reminder) && $(tid backup-reminder).dataset.state === 'ok'"
check_eq "reminder text" '"Backed up just now"' "$(js "$(tid backup-reminder).textContent")"
click_css '[data-testid=backup-reminder]'
wait_js "the panel" "$(tid backup-panel)"
panel=$(js "$(tid backup-panel).textContent")
check_contains "panel: where" "Saved to$DEST" "$panel"
check_contains "panel: how many" "Keepsthe last 10 backups of each book" "$panel"
[ "$(js "(function(){var r=$(tid backup-panel).getBoundingClientRect();return r.left>=0&&r.top>=0&&r.right<=innerWidth&&r.bottom<=innerHeight;})()")" = true ] || fail "the panel does not fit the window: $(js "JSON.stringify($(tid backup-panel).getBoundingClientRect())")"
# BACKUP_SHOT=file.png keeps pictures of the section and the panel.
[ -n "${BACKUP_SHOT:-}" ] && import -display "$DISPLAY" -window root "$BACKUP_SHOT" 2>/dev/null
forget_notices
click_css '[data-testid=backup-panel-now]'
wait_js "a second archive" "$(notice_seen 'Book backed up')" 300
check_eq "two archives now" "2" "$(find "$DEST/Vernaco Backups" -type f -name '*.zip' | wc -l | tr -d ' ')"
click_css '[data-testid=backup-panel-close]'
wait_js "the panel closes" "!$(tid backup-panel)"

# A folder that has gone: the run fails, says why, and the reminder warns.
check_contains "folder gone" "200 " "$(ipc set_backup_prefs "{\"prefs\":{\"destination\":\"$(json_str "$HOME/Unplugged drive")\",\"excludedBooks\":[\"$restored_id\"],\"keep\":10,\"includeHistory\":true,\"onClose\":false,\"intervalMinutes\":0,\"cloudAuto\":false}}")"
wait_js "the notice has gone" "!document.querySelector('[data-testid=notice]')" 150
click_css '[data-testid=home-settings]'
click_css '[data-testid=settings-nav-backup]'
wait_js "the section shows the new folder" "$(tid backup-destination) && $(tid backup-destination).textContent === '$HOME/Unplugged drive'"
click_css '[data-testid=backup-now]'
wait_js "the failure notice" "Array.from(document.querySelectorAll('[data-testid=notice][data-kind=error]')).some(function(n){return n.textContent.indexOf('Couldn\\'t back up \"Harbour Lights\"')>=0 && n.textContent.indexOf('The backup folder can\\'t be found. Is the drive connected?')>=0;})"
check_contains "the book's status says why" "Couldn't back up: The backup folder can't be found. Is the drive connected?" "$(js "Array.from(document.querySelectorAll('[data-testid=backup-book-status]')).map(function(e){return e.textContent;}).join('|')")"
[ -e "$HOME/Unplugged drive" ] && fail "the missing folder was created"
click_css '[data-testid=go-home]'
wait_js "the reminder warns" "$(tid backup-reminder) && $(tid backup-reminder).dataset.state === 'failed'"
check_eq "with the reason as its tooltip" '"The backup folder can'"'"'t be found. Is the drive connected?"' "$(js "$(tid backup-reminder-check).title")"
stop_program
