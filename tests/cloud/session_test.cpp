// The session across restarts, in the real keyring of the private D-Bus
// session, and cloud_account.json.
#include <cstdio>
#include <sstream>
#include <thread>

#include "cloud/account/session.hpp"
#include "core/base64.hpp"
#include "cloud_fixture.hpp"

namespace session_test {

using namespace vernaco;
using namespace vernaco::testing;
using cloud::account::Keyring;
using json::Json;

namespace {

// Also one of the secrets that the first test searches for on disk.
const std::string kPassword = "a quiet river at dawn";

// The real harness program over the same HOME: a restart of the program.
// Every regular file under the folder that holds `needle`.
std::vector<std::string> files_holding(const fs::path& root, const std::string& needle) {
  std::vector<std::string> hits;
  // Only regular files are opened, and their bytes are searched as they are. An encoded secret
  // would not match its raw form, so the caller has to pass each encoding it wants to rule out.
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && slurp(e.path()).find(needle) != std::string::npos) hits.push_back(e.path().string());
  return hits;
}

}  // namespace

TEST_F(CloudFixture, TheSessionSurvivesARestartAndNoSecretIsWrittenToAFile) {
  join("pat@example.com", kPassword);
  const std::string token = session_token();
  std::string mk_raw;
  {
    // The key is copied under the session mutex, and the block ends before the other program runs
    // so that the lock isn't held meanwhile.
    std::lock_guard lock(state().session_mu);
    mk_raw = std::string(state().session->mk.view());
  }
  // Each line is one command and gives one line of output. The new process shares only the home
  // folder and the keyring with this one, so a signed-in status must come from what was stored.
  auto lines = run_invoke(h->app(), "{\"cmd\":\"cloud_remembered\"}\n{\"cmd\":\"cloud_status\"}\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{\"ok\":true}");
  // The status record keeps its own key order.
  EXPECT_EQ(lines[1].rfind("{\"ok\":{\"reachable\":true,\"dev\":true,\"signedIn\":true,\"email\":\"pat@example.com\","
                           "\"lastEmail\":\"pat@example.com\",\"deviceId\":\"dev-",
                           0),
            0u)
      << lines[1];
  EXPECT_NE(lines[1].find("\"baseUrl\":\"" + cloud.url() + "\"}}"), std::string::npos) << lines[1];
  // The restarted program used the token it found in the keyring.
  EXPECT_EQ(cloud.requests_to("/v1/me").back().header("authorization"), "Bearer " + token);

  const fs::path meta = h->app().home() / ".local/share/com.pelvo.tamsu-revaro/cloud_account.json";
  std::string text = slurp(meta);
  // rfind with position 0 tests for a prefix. Together with the next check this fixes the layout:
  // two-space indentation, device_id first, email last and no newline at the end.
  EXPECT_EQ(text.rfind("{\n  \"device_id\": \"dev-", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\",\n  \"email\": \"pat@example.com\"\n}")) << text;

  // The key is looked for raw, as hex and as base64, since any of these forms would give it away.
  for (const std::string& secret :
       {token, mk_raw, cloud::crypto::hex(mk_raw), base64_encode(mk_raw), std::string(kPassword)})
    EXPECT_TRUE(files_holding(h->app().home(), secret).empty()) << "a secret is in a file";
}

TEST_F(CloudFixture, LogoutRightAfterAStartSignsOutTheRememberedSession) {
  join("quin@example.com", kPassword);
  const std::string token = session_token();
  // Clearing the log lets the count below cover only requests made by the restarted program.
  cloud.clear_log();
  // Logout is the very first command, so the session has to be loaded from the keyring before
  // there is a token to send. The second command checks the same process, and the later run checks
  // yet another start.
  auto lines = run_invoke(h->app(), "{\"cmd\":\"cloud_logout\"}\n{\"cmd\":\"cloud_remembered\"}\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "{\"ok\":null}");
  EXPECT_EQ(lines[1], "{\"ok\":false}");
  auto logout = cloud.requests_to("/v1/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].header("authorization"), "Bearer " + token);
  EXPECT_FALSE(Keyring::read("quin@example.com"));
  lines = run_invoke(h->app(), "{\"cmd\":\"cloud_remembered\"}\n");
  EXPECT_EQ(lines, std::vector<std::string>{"{\"ok\":false}"});
}

TEST_F(CloudFixture, SigningInAsAnotherAccountRemovesThePreviousKeyringEntry) {
  join("ray@example.com", kPassword);
  ASSERT_TRUE(Keyring::read("ray@example.com"));
  // A new account signs in through verification and the next step uses a plain login, so both ways
  // in are shown to remove the earlier entry.
  join("sam@example.com", kPassword);  // verification
  EXPECT_FALSE(Keyring::read("ray@example.com"));
  EXPECT_TRUE(Keyring::read("sam@example.com"));
  h->ok("cloud_login", {{"email", "ray@example.com"}, {"password", kPassword}});  // login
  EXPECT_FALSE(Keyring::read("sam@example.com"));
  EXPECT_TRUE(Keyring::read("ray@example.com"));
  // Signing in again as the same account keeps its entry.
  h->ok("cloud_login", {{"email", "RAY@example.com"}, {"password", kPassword}});
  // The address was typed in capitals this time. Taking the two spellings for different accounts
  // would risk removing the entry that has to stay.
  EXPECT_TRUE(Keyring::read("ray@example.com"));
}

TEST_F(CloudFixture, DamagedKeyringSecretsGiveNoSessionAndAreLeftAlone) {
  // The stored email tells cloud_remembered which keyring entry to look up; nobody signs in during
  // this test.
  cloud::account::update_meta(h->app(), [](cloud::account::Meta& m) { m.email = "tess@example.com"; });
  // One byte short of the 32 that the accepted secret below has.
  const std::string mk31 = base64_encode(std::string(31, 'k'));
  for (const std::string& secret : {std::string("not json"), std::string(R"({"token":"t"})"),
                                    R"({"token":"t","mk":")" + mk31 + "\"}"}) {
    ASSERT_TRUE(Keyring::write("tess@example.com", secret));
    EXPECT_EQ(h->ok("cloud_remembered"), false) << secret;
    // A secret that can't be used is neither deleted nor rewritten.
    EXPECT_EQ(Keyring::read("tess@example.com"), secret);
  }
  const std::string good = R"({"mk":")" + base64_encode(std::string(32, 'k')) + R"(","token":"t"})";
  ASSERT_TRUE(Keyring::write("tess@example.com", good));
  // The same set-up works with a sound secret, so the refusals above were due to the secrets
  // themselves.
  EXPECT_EQ(h->ok("cloud_remembered"), true);
}

TEST(CloudMeta, DefectsReadAsDefaultsAndTheDeviceIdLasts) {
  TestApp app;
  const fs::path meta = app.home() / ".local/share/com.pelvo.tamsu-revaro/cloud_account.json";
  EXPECT_EQ(cloud::account::read_meta(app).device_id, "");
  std::string id = cloud::account::device_id(app);
  EXPECT_EQ(id.rfind("dev-", 0), 0u);
  // "dev-" and 36 more characters.
  EXPECT_EQ(id.size(), 40u);
  EXPECT_EQ(cloud::account::device_id(app), id);
  // A missing device_id, a repeated key and a cut-off file each void the whole record: in the
  // first case even the well-formed email is not taken over.
  for (const char* bad : {R"({"email":"a@b.cd"})", R"({"device_id":"dev-aaaaaaaaaaaaa","device_id":"x"})", "{"}) {
    spit(meta, bad);
    auto m = cloud::account::read_meta(app);
    EXPECT_EQ(m.device_id, "") << bad;
    EXPECT_FALSE(m.email) << bad;
  }
  spit(meta, R"({"device_id":"abc","email":null})");
  // Three characters are too few, so a new id replaces them; the 16-character id below is accepted
  // as it is.
  EXPECT_NE(cloud::account::device_id(app), "abc");
  spit(meta, R"({"device_id":"sixteen-bytes-id"})");
  EXPECT_EQ(cloud::account::device_id(app), "sixteen-bytes-id");
}

TEST(CloudMeta, ConcurrentWritersLoseNeitherTheDeviceIdNorTheEmail) {
  for (int round = 0; round < 20; ++round) {
    TestApp app;
    // Sized before the threads start, so each one writes only its own element and the vector never
    // reallocates under them.
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        // Odd threads ask for the id while even ones store the email. Each must see the other's
        // change: an update based on an old read would write the record back without the id or the
        // email. Every round starts with a fresh app, so the id is created during the race.
        if (i % 2) ids[i] = cloud::account::device_id(app);
        else cloud::account::update_meta(app, [](cloud::account::Meta& m) { m.email = "uma@example.com"; });
      });
    for (auto& t : threads) t.join();
    auto m = cloud::account::read_meta(app);
    // Every caller must have been given the id that ended up in the file, even when several found
    // none at first.
    for (int i = 1; i < 8; i += 2) ASSERT_EQ(ids[i], m.device_id) << "round " << round;
    ASSERT_EQ(m.email, "uma@example.com") << "round " << round;
  }
}

}  // namespace session_test
