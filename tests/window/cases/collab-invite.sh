# Sharing a book in the real window against the test cloud service: the
# owner turns sharing on from the book's details and invites a second
# account, which then finds the invitation in its account panel.
. "$(dirname "$0")/cases/cloud-helpers.inc"

# The sharing section sits below the form, out of the pointer's reach.
press() { press_js "$1 pressed" "$(tid "$1")"; }

start_program
wait_js "splash gone" "!document.getElementById('splash')" 300
click_css '[data-testid=welcome-no]'
make_account bea@example.com
make_account ada@example.com
check_contains "a book to share" "200 " "$(ipc create_project '{"title":"Harbour Lights","subtitle":"","revaro":"Ada Quill","synopsis":"","bookType":"fiction"}')"
# The shelf shows the new book after a reload of the page.
reload_page
wait_js "the book on the shelf" "$(tid book-tile)" 300
press_js "the book's details opened" "Array.from(document.querySelectorAll('button')).find(function(b){return b.textContent==='Edit book details';})"
wait_js "the sharing section" "$(tid collab-enable)" 300
press collab-enable
wait_js "shared as owner" "$(tid collab-role-line) && $(tid collab-role-line).textContent === 'You are owner'" 300
# The people and the invitation form come from the service after the role.
wait_js "the invitation form" "$(tid collab-people) && $(tid collab-invite-email)" 300
watch_notices
type_into collab-invite-email "bea@example.com"
press collab-invite
# A refusal shows in the panel, not as a notice: said at once.
wait_js "the invitation answered" "$(notice_seen 'Invitation sent') || $(tid collab-error)" 300
refused=$(js "$(tid collab-error) ? $(tid collab-error).textContent : ''")
[ "$refused" = '""' ] || fail "the invitation was refused: $refused"
wait_js "bea listed as invited" "$(tid collab-person) && $(tid collab-person).textContent.indexOf('bea@example.com · invited')>=0" 300

# The second account signs in on this computer and sees the invitation.
check_contains "owner signed out" "200 " "$(ipc cloud_logout '{}')"
check_contains "bea signed in" "200 " "$(ipc cloud_login '{"email":"bea@example.com","password":"a quiet river at dawn"}')"
reload_page
wait_js "splash gone after reload" "!document.getElementById('splash')" 300
click_css '[data-testid=home-cloud]'
wait_js "the invitation" "$(tid collab-invite-row) && $(tid collab-invite-row).textContent.indexOf('ada@example.com invited you as editor')>=0" 300
