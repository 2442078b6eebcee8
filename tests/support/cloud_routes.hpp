#pragma once
// What a family of the test service's routes shares with the service: the
// answer type, a few checks of request bodies, and a view of the accounts. Each family keeps its own state;
// the service calls it with its one lock held.
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace vernaco::testing {

struct Answer {
  Answer() = default;
  Answer(int s, nlohmann::json b = nlohmann::json::object()) : status(s), body(std::move(b)) {}
  int status = 200;
  nlohmann::json body = nlohmann::json::object();
  std::optional<std::string> bytes;  // a raw answer instead of the JSON body
};

inline Answer refusal(int status, const std::string& code, const std::string& message) {
  return {status, nlohmann::json{{"error", code}, {"message", message}}};
}

// A JSON object with exactly these keys.
inline bool keys_are(const nlohmann::json& body, const std::set<std::string>& keys) {
  if (!body.is_object() || body.size() != keys.size()) return false;
  for (const auto& k : keys)
    if (!body.contains(k)) return false;
  return true;
}

inline std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class AccountView {
 public:
  struct Found {
    std::string email;
    std::string handle;
    std::string pub;  // Base64
  };
  virtual ~AccountView() = default;
  // The e-mail of the request's bearer token.
  virtual std::optional<std::string> who(const httplib::Request& req) = 0;
  // Verified accounts only.
  virtual std::optional<Found> account(const std::string& email) = 0;
  virtual std::optional<Found> account_by_handle(const std::string& handle) = 0;
};

class RouteFamily {
 public:
  virtual ~RouteFamily() = default;
  // None when the request is not one of the family's. `body` is discarded
  // when the request's body is not JSON.
  virtual std::optional<Answer> handle(AccountView& accounts, const httplib::Request& req,
                                       const nlohmann::json& body) = 0;
};

// Shared books: registration, shares, invitations, guest links, presence.
std::unique_ptr<RouteFamily> make_collab_routes();
// The update endpoint and its package.
std::unique_ptr<RouteFamily> make_update_routes();

}  // namespace vernaco::testing
