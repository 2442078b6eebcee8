// The request layer verifies TLS certificates: a service with a certificate
// no authority signed is never spoken to.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "cloud/account/account.hpp"
#include "test_app.hpp"

namespace tls_test {

using namespace vernaco;
using namespace vernaco::testing;

// Runs a local HTTPS server on a freshly made self-signed certificate, points the cloud URL at it
// and sends one account request, which must fail without reaching the handler.
TEST(CloudTls, AnUntrustedCertificateIsRefused) {
  TempDir dir;
  const auto cert = (dir.path() / "cert.pem").string(), key = (dir.path() / "key.pem").string();
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                    "subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  std::atomic<int> served{0};
  server.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++served;
    res.set_content("{}", "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  ::setenv("VERNACO_CLOUD_URL", ("https://127.0.0.1:" + std::to_string(port)).c_str(), 1);
  auto r = cloud::account::resend_code("val@example.com");
  // Stopped and joined before the checks: a failed ASSERT returns at once, and destroying a
  // joinable thread ends the whole test program.
  server.stop();
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code_text(), "offline");
  EXPECT_EQ(r.error().message, "Couldn't reach Vernaco Cloud. Check your internet connection.");
  // The handler matches any POST path, so zero means no POST got through, not merely that a reply
  // was dropped.
  EXPECT_EQ(served.load(), 0);
}

}  // namespace tls_test
