# Signing up in the real window against the test cloud service: the code the
# service sent is typed in, the recovery key is shown, and after a restart
# the account is still signed in (the session comes back from the keyring).
. "$(dirname "$0")/cases/cloud-helpers.inc"


start_program
wait_js "splash gone" "!document.getElementById('splash')" 300
click_css '[data-testid=welcome-no]'
click_css '[data-testid=home-cloud]'
wait_js "the sign-up form" "$(tid cloud-auth) && $(tid cloud-name)"
type_into cloud-name "Ada Quill"
type_into cloud-email "Ada@Example.com"
type_into cloud-password "a quiet river at dawn"
type_into cloud-repeat "a quiet river at dawn"
click_css '[data-testid=cloud-submit]'
wait_js "the code step" "$(tid cloud-verify)" 300
check_contains "code sent to the cleaned address" "We sent a 6-digit code to ada@example.com." "$(js "$(tid cloud-verify).textContent")"

code=$(curl -s -m 10 "$VERNACO_CLOUD_URL/_test/code?email=ada@example.com" | sed -n 's/.*"code":"\([0-9]*\)".*/\1/p')
[ ${#code} = 6 ] || fail "no code from the service"
type_into cloud-code "$code"
click_css '[data-testid=cloud-verify-submit]'
wait_js "the recovery key" "$(tid cloud-recovery-key)" 300
key=$(js "$(tid cloud-recovery-key).textContent" | tr -d '"')
check_eq "recovery key is 69 characters" "69" "${#key}"
check_eq "continue waits for the tick" "true" "$(js "$(tid cloud-recovery-continue).disabled")"
click_css '[data-testid=cloud-recovery-saved]'
click_css '[data-testid=cloud-recovery-continue]'
wait_js "signed in" "$(tid cloud-signed-in) && $(tid cloud-signed-in).textContent === 'Signed in as ada@example.com'" 300
check_eq "author name saved" '"Ada Quill"' "$(js 'localStorage.getItem("tamsu:author-name")')"
secret_files=$(grep -rl "$key" "$HOME/.local/share/com.pelvo.tamsu-revaro" 2>/dev/null || true)
check_eq "the recovery key is in no file of the program" "" "$secret_files"

stop_program
start_program
wait_js "splash gone after restart" "!document.getElementById('splash')" 300
wait_js "home button reads Cloud" "$(tid home-cloud) && $(tid home-cloud).textContent.indexOf('Cloud') >= 0" 300
click_css '[data-testid=home-cloud]'
wait_js "still signed in after a restart" "$(tid cloud-signed-in) && $(tid cloud-signed-in).textContent === 'Signed in as ada@example.com'" 300
check_contains "this computer is listed" "(this one)" "$(js "$(tid cloud-devices).textContent")"
