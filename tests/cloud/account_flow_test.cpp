// The account flows end to end against the test cloud service.
#include "cloud/account/session.hpp"
#include "cloud_fixture.hpp"

namespace account_flow_test {

using namespace vernaco;
using namespace vernaco::testing;
using json::Json;

namespace {

// Shared by the tests as the first password of each account.
const std::string kPassword = "a quiet river at dawn";

}  // namespace

// Follows one account from sign-up through logout to a new login. The master key noted after
// verification is the measure: the login at the end has to open that same key.
TEST_F(CloudFixture, SignUpVerifyLogoutLoginOpensTheSameMasterKey) {
  // Spaces and capitals are put in on purpose; the request must carry the address trimmed and in
  // lower case.
  h->ok("cloud_signup", {{"email", "  Ann@Example.COM "}, {"password", kPassword}});
  auto signup = cloud.requests_to("/v1/auth/signup");
  ASSERT_EQ(signup.size(), 1u);
  Json body = signup[0].json();
  EXPECT_EQ(body["email"], "ann@example.com");
  // 44 characters is the length of 32 bytes in padded Base64.
  EXPECT_EQ(body["authKey"].get<std::string>().size(), 44u);
  EXPECT_EQ(body["kdf"], Json({{"iterations", 1}, {"memoryKib", 1024}, {"parallelism", 1}}));
  // The password itself must not appear anywhere in the request, only the key made from it.
  EXPECT_EQ(signup[0].body.find(kPassword), std::string::npos);
  EXPECT_FALSE(body.contains("salt"));
  // Generic objects go out with sorted keys, compact.
  EXPECT_EQ(signup[0].body.rfind("{\"authKey\":\"", 0), 0u) << signup[0].body;
  EXPECT_EQ(signup[0].header("content-type"), "application/json");
  EXPECT_EQ(signup[0].header("accept"), "application/json");
  EXPECT_EQ(signup[0].header("user-agent"), "Vernaco/1.0.4");
  EXPECT_FALSE(signup[0].has_header("authorization"));
  EXPECT_FALSE(signup[0].has_header("expect"));

  // A code with white space around it is sent without it.
  std::string code = cloud.signup_code("ann@example.com").value();
  Json kit = h->ok("cloud_verify", {{"email", "ann@example.com"}, {"code", " " + code + "\n"}});
  ASSERT_TRUE(kit.is_string());
  EXPECT_EQ(kit.get<std::string>().size(), 69u);
  EXPECT_EQ(cloud.recovery_kit("ann@example.com"), kit.get<std::string>());
  Json verify = cloud.requests_to("/v1/auth/verify").at(0).json();
  EXPECT_EQ(verify["code"], code);
  EXPECT_EQ(verify["deviceName"], "writing-desk");
  EXPECT_EQ(verify["deviceId"].get<std::string>().rfind("dev-", 0), 0u);
  // "dev-" takes 4 of the 40 characters and leaves 36 for the rest, the length of a UUID in text
  // form.
  EXPECT_EQ(verify["deviceId"].get<std::string>().size(), 40u);
  std::string mk = session_mk();
  // Asserted rather than expected, because the comparison at the end would mean little if this key
  // were empty.
  ASSERT_EQ(mk.size(), 64u);
  // A second verification finds no sign-up and sends nothing.
  cloud.clear_log();
  EXPECT_EQ(fails("cloud_verify", {{"email", "ann@example.com"}, {"code", code}}),
            cloud_error("no_signup", "That sign-up isn't in progress any more. Start again."));
  EXPECT_TRUE(cloud.log().empty());

  Json st = h->ok("cloud_status");
  EXPECT_EQ(st["signedIn"], true);
  EXPECT_EQ(st["email"], "ann@example.com");
  EXPECT_EQ(st["usage"]["usedBytes"], 1024);
  EXPECT_EQ(st["baseUrl"], cloud.url());

  // Taken before the logout, which ends the session, so that the header of the logout request can
  // be compared with it.
  std::string token = session_token();
  EXPECT_EQ(h->ok("cloud_logout"), Json(nullptr));
  auto logout = cloud.requests_to("/v1/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].header("authorization"), "Bearer " + token);
  EXPECT_EQ(logout[0].body, "{}");
  EXPECT_EQ(session_mk(), "");
  st = h->ok("cloud_status");
  EXPECT_EQ(st["signedIn"], false);
  // The address survives the logout as lastEmail, although the session and its master key are
  // gone.
  EXPECT_EQ(st["lastEmail"], "ann@example.com");

  // The third argument is the service's own answer, which the error passes on beside the code and
  // message.
  EXPECT_EQ(fails("cloud_login", {{"email", "ann@example.com"}, {"password", "not the password"}}),
            cloud_error("wrong_password", "That email and password don't match.",
                        {{"error", "wrong_password"}, {"message", "That email and password don't match."}}));
  h->ok("cloud_login", {{"email", " ANN@example.com"}, {"password", kPassword}});
  EXPECT_EQ(session_mk(), mk);
  EXPECT_EQ(cloud.requests_to("/v1/auth/login").back().json()["email"], "ann@example.com");
}

// Changing the password must leave the session and the master key alone and swap only what opens
// the account. The logout at the end proves it from the outside: the old password fails and the
// new one opens the same key.
TEST_F(CloudFixture, ChangePasswordKeepsTheSessionAndTheMasterKey) {
  join("bo@example.com", kPassword);
  std::string mk = session_mk(), token = session_token();
  cloud.clear_log();
  // Nine characters are too few. The empty log below shows that this is decided before anything is
  // sent.
  EXPECT_EQ(fails("cloud_change_password", {{"currentPassword", kPassword}, {"newPassword", "123456789"}})["code"],
            "weak_password");
  EXPECT_TRUE(cloud.log().empty());
  EXPECT_EQ(fails("cloud_change_password", {{"currentPassword", "wrong one!!"}, {"newPassword", "a brand new secret"}})
                ["code"],
            "wrong_password");
  h->ok("cloud_change_password", {{"currentPassword", kPassword}, {"newPassword", "a brand new secret"}});
  Json body = cloud.requests_to("/v1/auth/change-password").back().json();
  // Exactly three fields, the ones checked below, so neither password can travel along in a
  // further one.
  EXPECT_EQ(body.size(), 3u);
  EXPECT_EQ(body["currentAuthKey"].get<std::string>().size(), 44u);
  EXPECT_EQ(body["newAuthKey"].get<std::string>().size(), 44u);
  EXPECT_EQ(body["newWrappedMKpw"].get<std::string>().size(), 100u);
  // The same token as before: the change does not sign the user in again.
  EXPECT_EQ(session_token(), token);
  EXPECT_EQ(session_mk(), mk);

  h->ok("cloud_logout");
  EXPECT_EQ(fails("cloud_login", {{"email", "bo@example.com"}, {"password", kPassword}})["code"], "wrong_password");
  h->ok("cloud_login", {{"email", "bo@example.com"}, {"password", "a brand new secret"}});
  EXPECT_EQ(session_mk(), mk);
}

// Takes a reset through a mistyped key, another account's key, a used-up reset and at last the
// right key. The first mistake costs nothing, the second costs the reset.
TEST_F(CloudFixture, ResetWithTheRecoveryKeyKeepsTheMasterKey) {
  std::string other_key = join("cy@example.com", kPassword);
  // Joined second, so the session and the master key read next belong to this account and not to
  // the other one.
  std::string key = join("di@example.com", kPassword);
  std::string mk = session_mk();
  h->ok("cloud_logout");

  h->ok("cloud_reset_request", {{"email", " DI@example.com "}});
  EXPECT_EQ(cloud.requests_to("/v1/auth/reset/request").back().json(), Json({{"email", "di@example.com"}}));
  // The code is looked up on each call, because the second reset request below needs its own. The
  // tab in front checks that white space around it is dropped.
  auto verify = [&] {
    h->ok("cloud_reset_verify", {{"email", "di@example.com"}, {"code", "\t" + cloud.reset_code("di@example.com").value()}});
  };
  verify();
  // A typing mistake in the check symbols leaves the reset in place.
  std::string typo = key;
  // Picks a letter that differs from the present last one, so the key is sure to be wrong whatever
  // it ends in.
  typo.back() = typo.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(fails("cloud_reset_with_recovery_key",
                  {{"email", "di@example.com"}, {"recoveryKey", typo}, {"newPassword", "after the reset"}}),
            cloud_error("crypto", "That recovery key doesn't look right. Check it for typing mistakes."));
  // Another account's well-formed key uses the reset up.
  EXPECT_EQ(fails("cloud_reset_with_recovery_key",
                  {{"email", "di@example.com"}, {"recoveryKey", other_key}, {"newPassword", "after the reset"}}),
            cloud_error("wrong_recovery_key", "That recovery key doesn't belong to this account."));
  // Even the right key is refused now, since the attempt before it ended the reset; a new request
  // and code are needed.
  EXPECT_EQ(fails("cloud_reset_with_recovery_key",
                  {{"email", "di@example.com"}, {"recoveryKey", key}, {"newPassword", "after the reset"}})["code"],
            "no_reset");

  h->ok("cloud_reset_request", {{"email", "di@example.com"}});
  verify();
  std::string lower_key = key;
  // tolower is undefined for negative values, hence the step through unsigned char.
  for (char& c : lower_key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(h->ok("cloud_reset_with_recovery_key",
                  {{"email", "Di@Example.com"}, {"recoveryKey", lower_key}, {"newPassword", "after the reset"}}),
            Json(nullptr));
  // The reset signs the user in as well: a master key is open again without a login in between.
  EXPECT_EQ(session_mk(), mk);
  h->ok("cloud_logout");
  h->ok("cloud_login", {{"email", "di@example.com"}, {"password", "after the reset"}});
  EXPECT_EQ(session_mk(), mk);
}

// Starting over gives up the old master key, in contrast to a reset with the recovery key. Both
// the key and the kit must be new, and both must keep working afterwards.
TEST_F(CloudFixture, StartOverMakesANewMasterKeyAndRecoveryKey) {
  std::string old_key = join("ed@example.com", kPassword);
  std::string old_mk = session_mk();
  h->ok("cloud_reset_request", {{"email", "ed@example.com"}});
  h->ok("cloud_reset_verify", {{"email", "ed@example.com"}, {"code", cloud.reset_code("ed@example.com").value()}});
  // A weak password does not use the reset up: the next call succeeds without another code.
  EXPECT_EQ(fails("cloud_reset_start_over", {{"email", "ed@example.com"}, {"newPassword", "short"}})["code"],
            "weak_password");
  Json kit = h->ok("cloud_reset_start_over", {{"email", "ed@example.com"}, {"newPassword", "starting over now"}});
  ASSERT_TRUE(kit.is_string());
  EXPECT_NE(kit.get<std::string>(), old_key);
  // The kit handed to the user must match the one the service can show for the account, or it
  // would open nothing later.
  EXPECT_EQ(cloud.recovery_kit("ed@example.com"), kit.get<std::string>());
  Json wipe = cloud.requests_to("/v1/auth/reset/wipe").back().json();
  EXPECT_EQ(wipe["kdf"], Json({{"iterations", 1}, {"memoryKib", 1024}, {"parallelism", 1}}));
  EXPECT_FALSE(wipe.contains("wrappedMKrk"));
  std::string new_mk = session_mk();
  EXPECT_NE(new_mk, old_mk);
  h->ok("cloud_logout");
  h->ok("cloud_login", {{"email", "ed@example.com"}, {"password", "starting over now"}});
  EXPECT_EQ(session_mk(), new_mk);
  // The new recovery key opens the account again.
  h->ok("cloud_reset_request", {{"email", "ed@example.com"}});
  h->ok("cloud_reset_verify", {{"email", "ed@example.com"}, {"code", cloud.reset_code("ed@example.com").value()}});
  h->ok("cloud_reset_with_recovery_key",
        {{"email", "ed@example.com"}, {"recoveryKey", kit}, {"newPassword", "third password here"}});
  // This reset used the new kit, so the master key made by starting over has to come back
  // unchanged.
  EXPECT_EQ(session_mk(), new_mk);
}

// Starting over replaces the keys first and signs in afterwards. When only the sign-in fails, the
// new recovery key already counts, so the error has to carry it or the user would lose it.
TEST_F(CloudFixture, StartOverWhoseSignInFailsStillHandsOverTheRecoveryKey) {
  join("fay@example.com", kPassword);
  h->ok("cloud_logout");
  h->ok("cloud_reset_request", {{"email", "fay@example.com"}});
  h->ok("cloud_reset_verify", {{"email", "fay@example.com"}, {"code", cloud.reset_code("fay@example.com").value()}});
  // Makes the sign-in inside the next command fail with 503. The login further down succeeds, so
  // the scripted answer no longer applies by then.
  cloud.script("POST", "/v1/auth/login", Scripted{503, R"({"error":"busy","message":"Try later."})", "application/json",
                                                  Scripted::Stall::None, 1, {}});
  Json e = fails("cloud_reset_start_over", {{"email", "fay@example.com"}, {"newPassword", "starting over now"}});
  EXPECT_EQ(e["code"], "busy");
  // Stops the test here if the key is missing, since the next line converts the value to a string.
  ASSERT_TRUE(e["extra"]["recoveryKey"].is_string()) << e;
  std::string key = e["extra"]["recoveryKey"];
  EXPECT_TRUE(cloud::crypto::decode_recovery_key(key));
  // That key is the account's: a later reset with it keeps the new master key.
  h->ok("cloud_login", {{"email", "fay@example.com"}, {"password", "starting over now"}});
  std::string mk = session_mk();
  h->ok("cloud_reset_request", {{"email", "fay@example.com"}});
  h->ok("cloud_reset_verify", {{"email", "fay@example.com"}, {"code", cloud.reset_code("fay@example.com").value()}});
  h->ok("cloud_reset_with_recovery_key",
        {{"email", "fay@example.com"}, {"recoveryKey", key}, {"newPassword", "fourth password!"}});
  EXPECT_EQ(session_mk(), mk);
}

// A device id may hold characters that mean something in an address. It has to arrive as one path
// segment, not as further segments or a query.
TEST_F(CloudFixture, DevicesAreRemovedThroughOnePathSegment) {
  EXPECT_EQ(fails("cloud_remove_device", {{"deviceId", "dev-x"}}),
            cloud_error("signed_out", "You're signed out of Vernaco Cloud. Sign in again."));
  // Without a session the command fails before any request is made.
  EXPECT_TRUE(cloud.log().empty());
  join("gil@example.com", kPassword);
  Json reply = h->ok("cloud_remove_device", {{"deviceId", "a/b?c d"}});
  EXPECT_EQ(reply["removed"], "a/b?c d");
  // The lookup uses the decoded path, while target below holds the path as sent: "/" became %2F,
  // "?" became %3F and the space %20.
  auto del = cloud.requests_to("/v1/devices/a/b?c d");
  ASSERT_EQ(del.size(), 1u);
  EXPECT_EQ(del[0].target, "/v1/devices/a%2Fb%3Fc%20d");
  EXPECT_EQ(del[0].method, "DELETE");
  EXPECT_EQ(del[0].body, "");
}

// A 401 with signed_out is not an error for the status command. It succeeds, reports the user as
// signed out and clears what was stored.
TEST_F(CloudFixture, StatusSignsOutWhenTheServiceSaysSo) {
  join("hal@example.com", kPassword);
  cloud.script("GET", "/v1/me",
               Scripted{401, R"({"error":"signed_out","message":"no"})", "application/json", Scripted::Stall::None, 1, {}});
  Json st = h->ok("cloud_status");
  EXPECT_EQ(st["signedIn"], false);
  EXPECT_EQ(st["email"], nullptr);
  EXPECT_EQ(st["dev"], true);
  // The stored entry must go too, or a later start could pick the dead session up again.
  EXPECT_FALSE(cloud::account::Keyring::read("hal@example.com"));
  cloud.clear_log();
  EXPECT_EQ(h->ok("cloud_status")["signedIn"], false);
  // With no session left, asking again gives the same answer without a request for the account.
  EXPECT_TRUE(cloud.requests_to("/v1/me").empty());
}

}  // namespace account_flow_test
