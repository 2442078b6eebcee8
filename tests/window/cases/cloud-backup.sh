# Backing a book up to the test cloud service from the real window, removing
# it from the library, and restoring it from the cloud screen: the same book
# comes back under its own folder name.
. "$(dirname "$0")/cases/cloud-helpers.inc"
LIB="$HOME/Documents/Tamsu Revaro"

notice_has() { # text
  printf '%s' "Array.from(document.querySelectorAll('[data-testid=notice]')).some(function(n){return n.textContent.indexOf('$1')>=0;})"
}

start_program
wait_js "splash gone" "!document.getElementById('splash')" 300
click_css '[data-testid=welcome-no]'
check_contains "a book to back up" "200 " "$(ipc create_project '{"title":"Harbour Lights","subtitle":"","revaro":"Ada Quill","synopsis":"","bookType":"fiction"}')"
check_contains "signed up" "200 " "$(ipc cloud_signup '{"email":"ada@example.com","password":"a quiet river at dawn"}')"
code=$(curl -s -m 10 "$VERNACO_CLOUD_URL/_test/code?email=ada@example.com" | sed -n 's/.*"code":"\([0-9]*\)".*/\1/p')
[ ${#code} = 6 ] || fail "no code from the service"
check_contains "verified" "200 " "$(ipc cloud_verify "{\"email\":\"ada@example.com\",\"code\":\"$code\"}")"
book_id=$(sed -n 's/^  "id": "\(.*\)",$/\1/p' "$LIB/Harbour Lights.tamsuproj/manifest.json" | head -n1)

click_css '[data-testid=home-cloud]'
wait_js "signed in" "$(tid cloud-signed-in)" 300
wait_js "the book is listed" "$(tid cloud-local-book) && $(tid cloud-local-book).textContent.indexOf('Not in the cloud yet')>=0" 300
click_css '[data-testid=cloud-local-book] button'
wait_js "backed up notice" "$(notice_has '\"Harbour Lights\" backed up')" 300
wait_js "the cloud lists it" "$(tid cloud-book) && $(tid cloud-book).textContent.indexOf('Harbour Lights')>=0" 300

rm -rf "$LIB/Harbour Lights.tamsuproj"
# The backed-up notice may still cover the row: the button is pressed directly.
js "$(tid cloud-restore).click()" >/dev/null
wait_js "restored notice" "$(notice_has 'is on your shelf.')" 300
[ -f "$LIB/Harbour Lights.tamsuproj/manifest.json" ] || fail "the book is not back in the library"
check_contains "the same book came back" "\"id\": \"$book_id\"" "$(cat "$LIB/Harbour Lights.tamsuproj/manifest.json")"
