# An update played end to end in the real window against the test service: a
# key pair and the package's signature are made here by minisign, the program
# runs from a folder of its own with that public key, the home screen offers
# the update, "Update now" downloads it with progress, verifies and installs
# it, and the program starts again from the path it recorded at start, now the
# new version's program, which answers by writing down its version.
. "$(dirname "$0")/cases/cloud-helpers.inc"
command -v minisign >/dev/null 2>&1 || { log "minisign is not installed"; exit 77; }

KEYS="$WORK/keys"
mkdir -p "$KEYS"
minisign -G -W -p "$KEYS/test.pub" -s "$KEYS/test.sec" >"$KEYS/gen.log" 2>&1 || fail "making the key pair: $(cat "$KEYS/gen.log")"

# The program in a folder of its own: the update replaces that whole folder.
APP="$WORK/app"
mkdir -p "$APP"
ln "$PROG" "$APP/tamsu-revaro" 2>/dev/null || cp "$PROG" "$APP/tamsu-revaro"
# The driver starts the program through this launcher, which gives it the test's
# public key; exec keeps the program's own path (what it records) as $APP's.
cat >"$WORK/launch" <<EOF
#!/bin/sh
export VERNACO_UPDATE_PUBKEY='$(base64 -w0 "$KEYS/test.pub")'
exec "$APP/tamsu-revaro" "\$@"
EOF
chmod +x "$WORK/launch"
PROG="$APP/tamsu-revaro"
caps="{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$(json_str "$WORK/launch")\",\"args\":[\"--automation\"]}}}}"

# Version 1.0.5: a program that, when started, says which version it is and
# from where. The package is the program's folder as a tar archive.
mkdir -p "$WORK/pkg"
cat >"$WORK/pkg/tamsu-revaro" <<'EOF'
#!/bin/sh
printf '1.0.5 %s\n' "$0" >"$HOME/started-version"
EOF
chmod 755 "$WORK/pkg/tamsu-revaro"
printf 'the new version\n' >"$WORK/pkg/NOTES"
tar -C "$WORK/pkg" -czf "$WORK/update.tar.gz" tamsu-revaro NOTES || fail "packing the update"
minisign -S -s "$KEYS/test.sec" -m "$WORK/update.tar.gz" -t 'version:1.0.5' >"$KEYS/sign.log" 2>&1 </dev/null || fail "signing: $(cat "$KEYS/sign.log")"
python3 - "$WORK/update.tar.gz" "$WORK/offer.json" <<'EOF'
import base64, json, sys
pkg = open(sys.argv[1], "rb").read()
sig = open(sys.argv[1] + ".minisig", "rb").read()
json.dump({"version": "1.0.5", "notes": "Better chapters.", "package": base64.b64encode(pkg).decode(), "signature": base64.b64encode(sig).decode()}, open(sys.argv[2], "w"))
EOF
check_contains "the update on offer" "200" "$(curl -s -m 30 -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data-binary "@$WORK/offer.json" "$VERNACO_CLOUD_URL/_test/update")"

start_program
wait_js "home screen shown" 'document.querySelector("[data-testid=screen-home]")'
wait_js "welcome card" 'document.querySelector("[data-testid=welcome-card]")'
click_css '[data-testid=welcome-no]'
wait_js "the update is offered" 'document.querySelector("[data-testid=update-card]") && document.querySelector("[data-testid=update-version]").textContent === "1.0.5"' 600
rm -f "$HOME/started-version"
click_css '[data-testid=update-now]'

# The old program ends once the new one is started; the new one answers.
wait_for "the new version started" 600 test -s "$HOME/started-version"
check_eq "the new version, from the recorded path" "1.0.5 $APP/tamsu-revaro" "$(cat "$HOME/started-version")"
poll 300 program_ended || fail "the old program still runs after the restart"
SESSION=""
[ -f "$APP/NOTES" ] || fail "the program's folder is not the new version's"
leftover=$(find "$WORK" -maxdepth 1 -name '.app.*')
[ -z "$leftover" ] || fail "the install left a folder beside the program: $leftover"
log "ok   [$CASE] restarted into the new version"
