# A first start on a machine without a desktop session: no folder settings
# name a Documents folder. The shelf says what is missing and how to mend it;
# after the run script's set-up step the shelf can hold a first book.
. "$(dirname "$0")/cases/library-helpers.inc"
ROOT="$(cd "$(dirname "$0")/../.." && pwd)"

rm -f "$HOME/.config/user-dirs.dirs"
rm -rf "$HOME/Documents"
start_home
wait_js "the error line" "document.querySelector('[data-testid=home-error]')"
check_eq "the back end's words" '"Couldn'"'"'t load books: unknown path"' "$(js "document.querySelector('[data-testid=home-error]').textContent")"
hint=$(js "document.querySelector('[data-testid=home-error-hint]').textContent")
check_contains "what is missing" "names no Documents folder" "$hint"
check_contains "how to mend it" "xdg-user-dirs-update" "$hint"
stop_program

# The run script's set-up step writes the settings a login would.
"$ROOT/scripts/user-dirs.sh" || fail "the folder set-up failed"
check_contains "a Documents folder is named" 'XDG_DOCUMENTS_DIR="$HOME/Documents"' "$(cat "$HOME/.config/user-dirs.dirs")"
start_home
wait_js "welcome card" "document.querySelector('[data-testid=welcome-no]')"
check_eq "no error line" "false" "$(js "!!document.querySelector('[data-testid=home-error]')")"
check_contains "a first book" '"200 [' "$(ipc create_project "{title:'First',subtitle:'',revaro:'',synopsis:'',bookType:'fiction'}")"
check_eq "the library root in Documents" "yes" "$( [ -f "$LIB/First.tamsuproj/manifest.json" ] && echo yes || echo no)"
stop_program
