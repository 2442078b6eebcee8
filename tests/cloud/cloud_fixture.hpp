#pragma once
// A temporary HOME with the real dispatcher, speaking real HTTP to the test
// cloud service on 127.0.0.1, with the keyring of the private D-Bus session.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "cloud/crypto.hpp"
#include "cloud_service.hpp"
#include "cloud/account/session.hpp"
#include "test_app.hpp"

namespace vernaco::testing {

// "code: message" of the CloudError a failed call gives.
inline std::string err_of(const Reply& r) {
  EXPECT_FALSE(r.ok) << json::write_compact(r.value);
  if (!r.value.is_object()) return "not a CloudError: " + r.err_text();
  return r.value.value("code", "") + ": " + r.value.value("message", "");
}

class CloudFixture : public ::testing::Test {
 protected:
  CloudService cloud;
  std::unique_ptr<Harness> h;

  void SetUp() override {
    ::setenv("VERNACO_CLOUD_URL", cloud.url().c_str(), 1);
    ::unsetenv("COMPUTERNAME");
    ::setenv("HOSTNAME", "writing-desk", 1);
    h = std::make_unique<Harness>();
  }
  void TearDown() override {
    cloud.release_stalls();
    h.reset();
  }

  cloud::account::CloudState& state() { return h->app().state<cloud::account::CloudState>(); }

  // Hex of the master key of the open session, or "" without one.
  std::string session_mk() {
    std::lock_guard lock(state().session_mu);
    return state().session ? cloud::crypto::hex(state().session->mk.view()) : "";
  }
  std::string session_token() {
    std::lock_guard lock(state().session_mu);
    return state().session ? state().session->token : "";
  }

  // The CloudError object of a failed call.
  json::Json fails(const std::string& cmd, const json::Json& args = json::Json::object()) {
    Reply r = h->call(cmd, args);
    EXPECT_FALSE(r.ok) << cmd << " unexpectedly succeeded: " << json::write_compact(r.value);
    return r.value;
  }

  // Signs up and verifies; returns the recovery key text.
  std::string join(const std::string& email, const std::string& password) {
    h->ok("cloud_signup", {{"email", email}, {"password", password}});
    auto code = cloud.signup_code(email);
    EXPECT_TRUE(code);
    json::Json kit = h->ok("cloud_verify", {{"email", email}, {"code", code.value_or("")}});
    return kit.is_string() ? kit.get<std::string>() : "";
  }
};

inline json::Json cloud_error(const std::string& code, const std::string& message,
                              json::Json extra = nullptr) {
  return json::Json{{"code", code}, {"message", message}, {"extra", std::move(extra)}};
}

}  // namespace vernaco::testing
