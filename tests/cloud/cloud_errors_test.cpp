// Every error the account commands give, from the service's refusals to the
// device's own checks, offline and a stalled service.
#include <chrono>
#include <optional>
#include <thread>

#include "cloud/api.hpp"
#include "cloud_fixture.hpp"
#include "short_stall.hpp"

namespace cloud_errors_test {

using namespace vernaco;
using namespace vernaco::testing;
using json::Json;

namespace {

const std::string kPassword = "a quiet river at dawn";

// With times at 1 the script serves a single request; the next one to the same path reaches the
// normal service again. Several tests rely on this to follow a bad answer with a real one.
Scripted answer(int status, std::string body, std::string type = "application/json") {
  Scripted s;
  s.status = status;
  s.body = std::move(body);
  s.content_type = std::move(type);
  s.times = 1;
  return s;
}

}  // namespace

TEST_F(CloudFixture, RefusalsAndUnreadableAnswersMapToCloudErrors) {
  struct Case {
    const char* name;
    Scripted answer;
    Json want;  // the whole error, or only a message prefix when a string
  };
  // A readable JSON refusal is kept whole as extra, even when its code can't be used: {"error":42}
  // falls back to the code "error" and the general message but still carries the 42. An empty code
  // is text and stays empty. HTML and an empty body give no extra. A success without JSON is an
  // error too, whether the status is 200 or 204.
  const Case cases[] = {
      {"refusal with code and message", answer(400, R"({"error":"too_many","message":"Slow down."})"),
       cloud_error("too_many", "Slow down.", {{"error", "too_many"}, {"message", "Slow down."}})},
      {"refusal with an empty code", answer(429, R"({"error":"","message":"Wait."})"),
       cloud_error("", "Wait.", {{"error", ""}, {"message", "Wait."}})},
      {"HTML refusal", answer(500, "<html>oops</html>", "text/html"),
       cloud_error("error", "Vernaco Cloud had a problem (error 500).")},
      {"code that is not text", answer(403, R"({"error":42})"),
       cloud_error("error", "Vernaco Cloud had a problem (error 403).", {{"error", 42}})},
      {"503 without body", answer(503, ""), cloud_error("error", "Vernaco Cloud had a problem (error 503).")},
      {"empty 200", answer(200, ""), Json("Vernaco Cloud sent something unexpected: ")},
      {"204", answer(204, ""), Json("Vernaco Cloud sent something unexpected: ")},
      {"200 that is not JSON", answer(200, "ok!", "text/plain"), Json("Vernaco Cloud sent something unexpected: ")},
  };
  for (const auto& c : cases) {
    cloud.script("POST", "/v1/auth/resend", c.answer);
    Json e = fails("cloud_resend_code", {{"email", "ivy@example.com"}});
    // A string stands for the start of the message, because what follows it is detail about the
    // parse failure that the test does not fix.
    if (c.want.is_string()) {
      EXPECT_EQ(e["code"], "error") << c.name;
      EXPECT_EQ(e["message"].get<std::string>().rfind(c.want.get<std::string>(), 0), 0u) << c.name << ": " << e;
      EXPECT_EQ(e["extra"], nullptr) << c.name;
    } else {
      EXPECT_EQ(e, c.want) << c.name;
    }
  }
}

TEST_F(CloudFixture, TheDevicesOwnChecksComeFirst) {
  struct Case {
    const char* cmd;
    Json args;
    Json want;
  };
  const Json bad_email = cloud_error("bad_email", "That doesn't look like an email address.");
  const Json weak = cloud_error("weak_password", "Use a password of at least 10 characters. A few random words works well.");
  const Json signed_out = cloud_error("signed_out", "You're signed out of Vernaco Cloud. Sign in again.");
  const Json no_reset = cloud_error("no_reset", "That reset isn't in progress any more. Start again.");
  // The expected error also shows the order of checks. A password that passes goes on to the next
  // check, so "no_reset" and "signed_out" mean the length was accepted. Nine é take 18 bytes and
  // are still too short, so letters are counted, not bytes.
  const Case cases[] = {
      {"cloud_signup", {{"email", "a@b."}, {"password", kPassword}}, bad_email},
      {"cloud_signup", {{"email", "nobody.example.com"}, {"password", kPassword}}, bad_email},
      {"cloud_login", {{"email", " "}, {"password", kPassword}}, bad_email},
      {"cloud_signup", {{"email", "jo@example.com"}, {"password", "nine char"}}, weak},
      // Ten letters of two bytes each pass; nine do not.
      {"cloud_reset_start_over", {{"email", "jo@example.com"}, {"newPassword", "ééééééééé"}}, weak},
      {"cloud_reset_start_over", {{"email", "jo@example.com"}, {"newPassword", "éééééééééé"}}, no_reset},
      {"cloud_change_password", {{"currentPassword", "x"}, {"newPassword", "long enough password"}}, signed_out},
      {"cloud_remove_device", {{"deviceId", "dev-1"}}, signed_out},
      {"cloud_verify", {{"email", "jo@example.com"}, {"code", "123456"}},
       cloud_error("no_signup", "That sign-up isn't in progress any more. Start again.")},
      {"cloud_reset_with_recovery_key",
       {{"email", "jo@example.com"}, {"recoveryKey", "AAAA-0000"}, {"newPassword", "long enough password"}},
       cloud_error("crypto", "That recovery key doesn't look right. Check it for typing mistakes.")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fails(c.cmd, c.args), c.want) << c.cmd << " " << c.args;
    // The log is not cleared between cases, and nobody signs in before them, so it must stay empty
    // from start to end. The first command that sends something is named in the message.
    EXPECT_TRUE(cloud.log().empty()) << c.cmd << " sent a request";
  }
  // Arguments are checked by the dispatcher before the command runs.
  Reply r = h->call("cloud_login", {{"email", "jo@example.com"}});
  EXPECT_FALSE(r.ok);
  // A missing argument gives plain text instead of the object with code, message and extra that
  // the commands themselves return.
  EXPECT_TRUE(r.value.is_string()) << r.value;
  EXPECT_TRUE(cloud.log().empty());
  // Logout without any session is no failure.
  EXPECT_EQ(h->ok("cloud_logout"), Json(nullptr));
  EXPECT_EQ(h->ok("cloud_remembered"), false);
}

TEST_F(CloudFixture, UnreadableAnswersOfTheAccountRequests) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    std::string body;
    Json want;
  };
  const Json unreadable = cloud_error("error", "Vernaco Cloud sent something unreadable.");
  const Json settings = cloud_error("error", "Vernaco Cloud sent unreadable password settings.");
  // Small, acceptable settings, used where the salt is the part at fault, so that the kdf can't be
  // the cause of the error.
  const Json kdf = {{"memoryKib", 1024}, {"iterations", 1}, {"parallelism", 1}};
  // The counterpart for the kdf cases: a salt that is accepted, so the failure has to come from
  // the settings.
  const std::string salt = R"("salt":"c2FsdHNhbHRzYWx0")";
  // The cases follow the steps of a login: the salt, the hashing settings, the token, then the
  // wrapped key. Each answer is good up to the step it tests. The limits are tried just past their
  // edge: 4 GiB is 4 × 1024 × 1024 = 4194304 KiB, so 4194305 is one too many, as 1001 passes are
  // for a limit of 1000. Numbers sent as text, fractions or negatives count as unreadable settings
  // and don't get as far as the hashing.
  const Case cases[] = {
      {"salt not Base64", "POST", "/v1/auth/salt", R"({"salt":"abc","kdf":)" + kdf.dump() + "}", unreadable},
      {"no salt", "POST", "/v1/auth/salt", R"({"kdf":)" + kdf.dump() + "}",
       cloud_error("crypto", "Unreadable data: salt too short")},
      {"7-byte salt", "POST", "/v1/auth/salt", R"({"salt":"MTIzNDU2Nw==","kdf":)" + kdf.dump() + "}",
       cloud_error("crypto", "Unreadable data: salt too short")},
      {"no kdf", "POST", "/v1/auth/salt", "{" + salt + "}", settings},
      {"memory as text", "POST", "/v1/auth/salt",
       "{" + salt + R"(,"kdf":{"memoryKib":"65536","iterations":1,"parallelism":1}})", settings},
      {"memory as fraction", "POST", "/v1/auth/salt",
       "{" + salt + R"(,"kdf":{"memoryKib":65536.5,"iterations":1,"parallelism":1}})", settings},
      {"negative passes", "POST", "/v1/auth/salt",
       "{" + salt + R"(,"kdf":{"memoryKib":64,"iterations":-1,"parallelism":1}})", settings},
      {"memory too small for lanes", "POST", "/v1/auth/salt",
       "{" + salt + R"(,"kdf":{"memoryKib":8,"iterations":1,"parallelism":2}})",
       cloud_error("crypto", "Password hashing failed: memory cost is too small")},
      // More than a desktop can give: refused at once, nothing allocated.
      {"memory above 4 GiB", "POST", "/v1/auth/salt",
       "{" + salt + R"(,"kdf":{"memoryKib":4194305,"iterations":1,"parallelism":1}})",
       cloud_error("crypto", "Password hashing failed: memory cost is too large")},
      {"more than 1000 passes", "POST", "/v1/auth/salt",
       "{" + salt + R"(,"kdf":{"memoryKib":64,"iterations":1001,"parallelism":1}})",
       cloud_error("crypto", "Password hashing failed: time cost is too large")},
      {"login without token", "POST", "/v1/auth/login", R"({"wrappedMKpw":""})",
       cloud_error("error", "Vernaco Cloud didn't sign you in.")},
      {"login with a number for token", "POST", "/v1/auth/login", R"({"token":7})",
       cloud_error("error", "Vernaco Cloud didn't sign you in.")},
      {"wrapped key not Base64", "POST", "/v1/auth/login", R"({"token":"t","wrappedMKpw":"!!"})", unreadable},
      {"wrapped key missing", "POST", "/v1/auth/login", R"({"token":"t"})",
       cloud_error("crypto", "Unreadable data: too short")},
      {"wrapped key of another password", "POST", "/v1/auth/login",
       R"({"token":"t","wrappedMKpw":"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="})",
       cloud_error("crypto", "That didn't unlock. The password or key is wrong, or the data was changed.")},
  };
  for (const auto& c : cases) {
    // Only the path under test is scripted. For the login cases the normal service answers the
    // salt request first, and does so although this address has not signed up.
    cloud.script(c.method, c.path, answer(200, c.body));
    EXPECT_EQ(fails("cloud_login", {{"email", "kim@example.com"}, {"password", kPassword}}), c.want) << c.name;
    // A login that fails at any of these steps must not leave a key in the session.
    EXPECT_EQ(session_mk(), "") << c.name;
  }
}

TEST_F(CloudFixture, UnreadableVerificationAndResetAnswers) {
  h->ok("cloud_signup", {{"email", "lu@example.com"}, {"password", kPassword}});
  // A null token counts as no token. This answer is used up here, so the same call below reaches
  // the normal service, which refuses the wrong code itself.
  cloud.script("POST", "/v1/auth/verify", answer(200, R"({"token":null})"));
  EXPECT_EQ(fails("cloud_verify", {{"email", "lu@example.com"}, {"code", "000000"}}),
            cloud_error("error", "Vernaco Cloud didn't sign you in."));
  EXPECT_EQ(fails("cloud_verify", {{"email", "lu@example.com"}, {"code", "000000"}})["code"], "bad_code");
  EXPECT_EQ(session_mk(), "");
  // The sign-up survived both failures.
  h->ok("cloud_verify", {{"email", "LU@example.com"}, {"code", cloud.signup_code("lu@example.com").value()}});

  h->ok("cloud_reset_request", {{"email", "lu@example.com"}});
  std::string code = cloud.reset_code("lu@example.com").value();
  // A real verification first, so that the unreadable answer below arrives while a reset is
  // already under way.
  h->ok("cloud_reset_verify", {{"email", "lu@example.com"}, {"code", code}});
  // A salt that is a number is treated like a missing field. The answer is refused at this step,
  // before a new password is asked for.
  cloud.script("POST", "/v1/auth/reset/verify", answer(200, R"({"resetToken":"r","salt":5,"wrappedMKrk":"w"})"));
  EXPECT_EQ(fails("cloud_reset_verify", {{"email", "lu@example.com"}, {"code", code}}),
            cloud_error("error", "Vernaco Cloud sent an incomplete answer."));
  cloud.script("POST", "/v1/auth/reset/verify", answer(200, R"({"resetToken":"r","salt":"c2FsdHNhbHQ=","wrappedMKrk":"w"})"));
  // This answer has no kdf and is still accepted, because the settings are not looked at until a
  // new password has to be hashed. The fault therefore shows in cloud_reset_start_over.
  h->ok("cloud_reset_verify", {{"email", "lu@example.com"}, {"code", code}});
  EXPECT_EQ(fails("cloud_reset_start_over", {{"email", "lu@example.com"}, {"newPassword", "long enough password"}}),
            cloud_error("error", "Vernaco Cloud sent unreadable password settings."));
  // Unlike the sign-up above, a reset is used up by a failed start-over: the same call a second
  // time finds none in progress, and the user has to begin again.
  EXPECT_EQ(fails("cloud_reset_start_over", {{"email", "lu@example.com"}, {"newPassword", "long enough password"}})
                ["code"],
            "no_reset");
}

TEST_F(CloudFixture, OfflineWhenNothingListens) {
  // Signing in needs a working service, so it has to happen before the address is changed below.
  join("mo@example.com", kPassword);
  const std::string closed = "http://127.0.0.1:" + std::to_string(CloudService::closed_port());
  const Json offline = cloud_error("offline", "Couldn't reach Vernaco Cloud. Check your internet connection.");
  // A port where nobody listens and addresses that can't be used at all must look the same to the
  // user: offline, with no separate error for a bad address.
  for (const std::string& base : {closed, std::string(""), std::string("not a url at all")}) {
    ::setenv("VERNACO_CLOUD_URL", base.c_str(), 1);
    EXPECT_EQ(fails("cloud_login", {{"email", "mo@example.com"}, {"password", kPassword}}), offline) << base;
    EXPECT_EQ(fails("cloud_remove_device", {{"deviceId", "dev-1"}}), offline) << base;
    // The status command succeeds even when the service can't be reached, and says so in its
    // answer. It reports nobody as signed in but still gives the last address, which a sign-in
    // form can offer again.
    Json st = h->ok("cloud_status");
    EXPECT_EQ(st["reachable"], false) << base;
    EXPECT_EQ(st["signedIn"], false) << base;
    EXPECT_EQ(st["email"], nullptr) << base;
    EXPECT_EQ(st["lastEmail"], "mo@example.com") << base;
    EXPECT_EQ(st["baseUrl"], base) << base;
  }
  // Logout offline still signs out on this device.
  ::setenv("VERNACO_CLOUD_URL", closed.c_str(), 1);
  EXPECT_EQ(h->ok("cloud_logout"), Json(nullptr));
  // Both the remembered session and the key in memory have to be gone, though the service could
  // not be told about the logout.
  EXPECT_EQ(h->ok("cloud_remembered"), false);
  EXPECT_EQ(session_mk(), "");
}

TEST(CloudBaseUrl, TrailingSlashesGoAndTheBuiltInAddressIsHttps) {
  ::setenv("VERNACO_CLOUD_URL", "http://127.0.0.1:9///", 1);
  // Request paths start with a slash, so a base that kept its own would give "//v1/...". All three
  // slashes go, not just the last one.
  EXPECT_EQ(cloud::api::base_url(), "http://127.0.0.1:9");
  ::unsetenv("VERNACO_CLOUD_URL");
  // Checks the scheme alone, so the built-in host may change without touching this test.
  EXPECT_EQ(cloud::api::base_url().rfind("https://", 0), 0u);
}

TEST_F(CloudFixture, RedirectsStayWithinTheOrigin) {
  // A second service with an address of its own plays the foreign origin, and its log shows
  // whether anything reached it.
  CloudService elsewhere;
  Scripted away = answer(307, "{}");
  away.headers["Location"] = elsewhere.url() + "/v1/auth/resend";
  cloud.script("POST", "/v1/auth/resend", away);
  EXPECT_EQ(fails("cloud_resend_code", {{"email", "nan@example.com"}}),
            cloud_error("error", "Vernaco Cloud sent the request on to another address, and Vernaco only talks to "
                                 "Vernaco Cloud itself."));
  // The redirect has to be refused before the request is sent on. An error raised afterwards would
  // come too late, since the body holds the user's email address.
  EXPECT_TRUE(elsewhere.log().empty());

  // Status 308, like 307, keeps the method and the body, so the POST has to arrive at the new path
  // with the same JSON. The Location is a bare path, which stays on the service's own origin.
  Scripted here = answer(308, "{}");
  here.headers["Location"] = "/v1/auth/salt";
  cloud.script("POST", "/v1/auth/resend", here);
  h->ok("cloud_resend_code", {{"email", "nan@example.com"}});
  auto followed = cloud.requests_to("/v1/auth/salt");
  ASSERT_EQ(followed.size(), 1u);
  EXPECT_EQ(followed[0].json(), Json({{"email", "nan@example.com"}}));
}

// A head and a body that stop coming, twice at once, end at the stall limit
// (shortened here to seconds).
TEST_F(CloudFixture, StalledAnswersTimeOut) {
  // Holds the shortened limit for the whole test, so it has to be created before the requests
  // start and outlive both threads.
  ShortStall short_stall;
  // The first answer stalls before its head is complete, the second after a head and the start of
  // a JSON object. The client has to give up on both, but with different errors.
  Scripted head = answer(200, "{}");
  head.stall = Scripted::Stall::Head;
  Scripted body = answer(200, R"({"partial":)");
  body.stall = Scripted::Stall::Body;
  cloud.script("POST", "/v1/auth/resend", head);
  cloud.script("POST", "/v1/auth/reset/request", body);
  Json head_err, body_err;
  // Running both at once makes the test wait for about one limit instead of two. Each thread
  // writes to its own variable, and both are joined before the results are read.
  std::thread a([&] { head_err = fails("cloud_resend_code", {{"email", "oz@example.com"}}); });
  std::thread b([&] { body_err = fails("cloud_reset_request", {{"email", "oz@example.com"}}); });
  a.join();
  b.join();
  EXPECT_EQ(head_err, cloud_error("offline", "Vernaco Cloud took too long to answer. Try again in a moment."));
  // Here a status and part of the body did arrive, so the cut-off JSON is reported as an
  // unexpected answer, not as being offline. The words after the prefix come from the failed parse
  // and are not compared.
  EXPECT_EQ(body_err["code"], "error");
  EXPECT_EQ(body_err["message"].get<std::string>().rfind("Vernaco Cloud sent something unexpected: ", 0), 0u)
      << body_err;
}

// An answer of a million and more values is refused before it is parsed,
// as a 200 and as an error's body: its bytes are few, its tree would not be.
TEST_F(CloudFixture, AnswersOfTooManyValuesAreRefusedUnparsed) {
  // Builds 1,000,000 times "{}," and a last "{}", so 1,000,001 empty objects in about 3 MB of
  // text.
  std::string many = "[";
  for (int i = 0; i < 1'000'000; ++i) many += "{},";
  many += "{}]";
  cloud.script("POST", "/v1/auth/resend", answer(200, many));
  EXPECT_EQ(fails("cloud_resend_code", {{"email", "oz@example.com"}}),
            cloud_error("error", "Vernaco Cloud sent something unexpected: the answer holds too many items."));
  // In an error the same body is dropped without a word about its size: the user gets the general
  // message for status 500, and extra stays empty.
  cloud.script("POST", "/v1/auth/resend", answer(500, many));
  EXPECT_EQ(fails("cloud_resend_code", {{"email", "oz@example.com"}}),
            cloud_error("error", "Vernaco Cloud had a problem (error 500)."));
  // Commas inside texts are not values.
  cloud.script("POST", "/v1/auth/resend", answer(200, "{\"a\":\"" + std::string(2'000'000, ',') + "\"}"));
  // Two million commas would be far over the limit if they were simply counted, so the check has
  // to know when it is inside a string. This answer must pass.
  h->ok("cloud_resend_code", {{"email", "oz@example.com"}});
}

// A blob whose body breaks off says so, not that the service can't be
// reached.
TEST_F(CloudFixture, ACutShortBlobSaysWhatHappened) {
  Scripted body = answer(200, std::string(1000, 'x'), "application/octet-stream");
  body.stall = Scripted::Stall::Body;
  cloud.script("GET", "/v1/blobs/cut", body);
  // The optional starts empty and is filled by the thread, so a request that gave no result can be
  // told apart from one that failed.
  std::optional<cloud::api::CloudResult<std::string>> got;
  std::thread t([&] { got.emplace(cloud::api::get_bytes("/v1/blobs/cut", "tok-1")); });
  // Waits until the service has seen the request, so that there is a transfer to break off. At 10
  // ms a turn, 60,000 turns give up after some 600 s instead of hanging for good.
  for (int i = 0; i < 60'000 && cloud.requests_to("/v1/blobs/cut").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  cloud.release_stalls();  // the connection closes with the body unfinished
  t.join();
  // Two conditions: the thread has stored a result, and that result is a failure. The error is
  // read only after both hold.
  ASSERT_TRUE(got && !*got);
  // The code is the same as for a service that can't be reached; the message is what tells the two
  // apart.
  EXPECT_EQ((*got).error().code_text(), "offline");
  EXPECT_EQ((*got).error().message,
            "The connection to Vernaco Cloud broke off before everything arrived. Try again in a moment.");
}

// A blob's body that stops coming ends at the stall limit (a minute,
// shortened here to seconds), long before the transfer's own 600 s time-out.
TEST_F(CloudFixture, AStalledBlobEndsLikeAStalledAnswer) {
  ShortStall short_stall;
  Scripted body = answer(200, std::string(1000, 'x'), "application/octet-stream");
  body.stall = Scripted::Stall::Body;
  cloud.script("GET", "/v1/blobs/stalled", body);
  // steady_clock does not jump when the system time is changed, so the measured wait can be
  // trusted.
  const auto start = std::chrono::steady_clock::now();
  auto got = cloud::api::get_bytes("/v1/blobs/stalled", "tok-1");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code_text(), "offline");
  // A stalled blob gets the message of a stalled head, not that of a stalled JSON body: there is
  // no text to parse here, so the time-out itself is what gets reported.
  EXPECT_EQ(got.error().message, "Vernaco Cloud took too long to answer. Try again in a moment.");
  // The bound lies well above the shortened limit, leaving room for a slow machine, and below 600
  // s, so a transfer ended by its own time-out would fail the test.
  EXPECT_LT(waited, std::chrono::seconds(400));
}

// A blob through a slow link (a few bytes a second, far under a kilobyte a
// second) that keeps moving arrives whole, however long past the stall limit
// it runs: only a transfer that stops is cut early.
TEST_F(CloudFixture, ASlowBlobThatKeepsMovingArrivesWhole) {
  // Sets the limit to 2 s, which the 3 s of dripping below has to exceed. Raising it past 3 s
  // would leave the test passing without proving anything.
  ShortStall short_stall(2);
  Scripted slow = answer(200, std::string(1000, 'x'), "application/octet-stream");
  slow.stall = Scripted::Stall::Drip;
  // 24 bytes in pieces of 2 make 12 pieces, and 12 × 250 ms is 3 s. The gap between two pieces is
  // an eighth of the limit, so the transfer does not count as stopped at any moment.
  slow.drip = std::string(24, 'y');
  slow.drip_piece = 2;
  slow.drip_ms = 250;  // 8 bytes a second for 3 s, past the 2 s stall limit
  cloud.script("GET", "/v1/blobs/slow", slow);
  auto got = cloud::api::get_bytes("/v1/blobs/slow", "tok-1");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, std::string(1000, 'x') + std::string(24, 'y'));
}

TEST_F(CloudFixture, RawDownloadsAndUploadsCarryOnlyTheirOwnHeaders) {
  // The length is given because the text starts with a zero byte; without it the string would end
  // there and be empty. The bytes are not valid UTF-8 either, so any treatment as text would show.
  Scripted bytes = answer(200, std::string("\x00\x01\xff", 3), "application/octet-stream");
  cloud.script("GET", "/v1/blobs/b1", bytes);
  auto got = cloud::api::get_bytes("/v1/blobs/b1", "tok-1");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, std::string("\x00\x01\xff", 3));
  auto get = cloud.requests_to("/v1/blobs/b1").at(0);
  EXPECT_EQ(get.header("authorization"), "Bearer tok-1");
  // The headers of the JSON requests must not slip into a raw download; it carries the token and
  // does not ask for a content type.
  EXPECT_FALSE(get.has_header("accept"));

  cloud.script("PUT", "/v1/blobs/b2", answer(200, R"({"stored":true})"));
  auto put = cloud::api::put_bytes("/v1/blobs/b2", "tok-1", std::string("\x00zz", 3));
  ASSERT_TRUE(put) << put.error().message;
  // The upload is raw bytes, but its answer is read as JSON.
  EXPECT_EQ((*put)["stored"], true);
  auto sent = cloud.requests_to("/v1/blobs/b2").at(0);
  EXPECT_EQ(sent.body, std::string("\x00zz", 3));
  EXPECT_EQ(sent.header("content-type"), "application/octet-stream");
  // An Expect header asks the service for a go-ahead before the body is sent, which can hold up an
  // upload.
  EXPECT_FALSE(sent.has_header("expect"));

  cloud.script("PUT", "/v1/blobs/b3", answer(200, "not json", "text/plain"));
  auto bad = cloud::api::put_bytes("/v1/blobs/b3", "tok-1", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code_text(), "error");
  // Here npos means the message does not start with "Vernaco Cloud". An unreadable answer to an
  // upload is worded differently from one to an account request, though the code is "error" for
  // both.
  EXPECT_EQ(bad.error().message.rfind("Vernaco Cloud", 0), std::string::npos) << bad.error().message;
  cloud.script("GET", "/v1/blobs/b4", answer(404, R"({"error":"gone","message":"No such blob."})"));
  // A refusal of a blob request still has its JSON read, so the service's own code comes through
  // although a success would be raw bytes.
  EXPECT_EQ(cloud::api::get_bytes("/v1/blobs/b4", "tok-1").error().code_text(), "gone");
  // A token that could end its header line is never sent.
  EXPECT_EQ(cloud::api::get_bytes("/v1/blobs/b1", "tok\r\nX-Evil: 1").error().code_text(), "error");
}

TEST(CloudErrorsFromCore, ACoreFailureKeepsItsWordsAndItsKind) {
  // Busy is the one kind here with a code of its own; the others all become "error". The kind
  // itself is kept next to the code, so callers can still tell Invalid from Unavailable.
  const std::tuple<ErrorKind, const char*, std::string_view> cases[] = {
      {ErrorKind::Other, "Permission denied", "error"},
      {ErrorKind::Invalid, "Invalid project path", "error"},
      {ErrorKind::Unavailable, "The tutorial book isn't backed up.", "error"},
      {ErrorKind::Busy, "A backup was just made; try again in a moment.", "busy"},
  };
  for (const auto& [kind, text, code] : cases) {
    const CloudError e = cloud::api::from_text(Error(text, kind));
    EXPECT_EQ(e.code_text(), code) << text;
    // The text is passed on word for word, without a prefix, and extra stays null because no
    // answer from the service lies behind the error.
    EXPECT_EQ(e.message, text);
    EXPECT_EQ(e.kind, kind) << text;
    EXPECT_TRUE(e.extra.is_null());
  }
}

}  // namespace cloud_errors_test
