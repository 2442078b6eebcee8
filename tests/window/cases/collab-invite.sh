# Sharing a book in the real window against the test cloud service: the
# owner turns sharing on from the book's details and invites a second
# account, which then finds the invitation in its account panel.
. "$(dirname "$0")/cases/cloud-helpers.inc"

# The sharing section sits below the form, out of the pointer's reach.
press() { js "$(tid "$1").scrollIntoView(), $(tid "$1").click()" >/dev/null; }

start_program
wait_js "splash gone" "!document.getElementById('splash')" 300
click_css '[data-testid=welcome-no]'
make_account bea@example.com
make_account ada@example.com
check_contains "a book to share" "200 " "$(ipc create_project '{"title":"Harbour Lights","subtitle":"","revaro":"Ada Quill","synopsis":"","bookType":"fiction"}')"
# The shelf shows the new book after a reload of the page.
js "location.reload()" >/dev/null || true
wait_page
wait_js "the book on the shelf" "$(tid book-tile)" 300
js "Array.from(document.querySelectorAll('button')).find(function(b){return b.textContent==='Edit book details';}).click()" >/dev/null
wait_js "the sharing section" "$(tid collab-enable)" 300
press collab-enable
wait_js "shared as owner" "$(tid collab-role-line) && $(tid collab-role-line).textContent === 'You are owner'" 300
type_into collab-invite-email "bea@example.com"
press collab-invite
wait_js "the invitation notice" "Array.from(document.querySelectorAll('[data-testid=notice]')).some(function(n){return n.textContent.indexOf('Invitation sent')>=0;})" 300
wait_js "bea listed as invited" "$(tid collab-person) && $(tid collab-person).textContent.indexOf('bea@example.com · invited')>=0" 300

# The second account signs in on this computer and sees the invitation.
check_contains "owner signed out" "200 " "$(ipc cloud_logout '{}')"
check_contains "bea signed in" "200 " "$(ipc cloud_login '{"email":"bea@example.com","password":"a quiet river at dawn"}')"
js "location.reload()" >/dev/null || true
wait_page
wait_js "splash gone after reload" "!document.getElementById('splash')" 300
click_css '[data-testid=home-cloud]'
wait_js "the invitation" "$(tid collab-invite-row) && $(tid collab-invite-row).textContent.indexOf('ada@example.com invited you as editor')>=0" 300
