/*
 * Answers HTTP requests on a background thread through a single handler. A request first fires a
 * matching one-shot hook, then is logged, then takes the first answer on offer from the scripted
 * answers, the route families, the book store and the built-in route table. One mutex guards the
 * accounts, tokens, scripts, hooks and log that requests and test calls share. The handler drops
 * it while a hook runs or an answer stalls, so other requests can go on. The destructor lets
 * stalled answers go before it stops the server and joins its thread.
 */
#include "cloud_service.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "cloud_routes.hpp"
#include "core/base64.hpp"

namespace vernaco::testing {

using nlohmann::json;

// Parses without exceptions. A body that isn't JSON gives null, so it looks the same as a body
// that is the literal null.
nlohmann::json LoggedRequest::json() const {
  auto j = json::parse(body, nullptr, false);
  return j.is_discarded() ? nlohmann::json(nullptr) : j;
}

// The look-up is exact and the handler stores names in lower case, so ask for "content-type", not
// "Content-Type". An absent header and an empty one both give an empty string; has_header tells
// them apart.
std::string LoggedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

bool LoggedRequest::has_header(const std::string& name) const { return headers.count(name) > 0; }

namespace {

// Checks the text's length as well as the decoded length, which pins down the padded form: 32
// bytes make 44 characters, and 73 bytes make 100 (25 groups of 4, the last one padded).
bool is_b64_of(const json& v, std::size_t chars, std::size_t bytes) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  auto raw = base64_decode(s);
  return s.size() == chars && raw && raw->size() == bytes;
}

// Key material as new_keys makes it: exactly four Base64 texts.
bool material_ok(const json& m) {
  // Four members in all, and each of the four names below present, leaves no room for an extra
  // key. A missing key falls back to null, which is_b64_of turns down, so it ends in a refusal and
  // not an exception.
  if (!m.is_object() || m.size() != 4) return false;
  return is_b64_of(m.value("pub", json()), 44, 32) && is_b64_of(m.value("wrappedMKpw", json()), 100, 73) &&
         is_b64_of(m.value("wrappedMKrk", json()), 100, 73) && is_b64_of(m.value("wrappedPriv", json()), 100, 73);
}

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so bytes above 127 must pass through
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The methods here take no lock themselves: the handler calls them with `mu` already held, and
// since the mutex isn't recursive, locking it again inside them or inside a route would deadlock.
struct CloudService::Impl : AccountView {
  struct Account {
    std::string salt;  // Base64
    json kdf;
    std::string auth_key;  // Base64, as registered
    json material;
    bool verified = false;
    std::string code;
    std::string reset_code;
    std::string reset_token;
    std::string kit;
    std::vector<json> devices;
    // Empty until new_token issues the account's first token, then kept for later ones.
    std::string handle;  // the part of its tokens before the "."
  };
  httplib::Server server;
  mutable std::mutex mu;
  std::condition_variable stall_cv;
  // Goes from false to true once and isn't set back, so a stall scripted after release_stalls no
  // longer holds its request.
  bool released = false;
  std::vector<LoggedRequest> log;
  // Each key holds a queue. The front entry answers until its `times` runs out, so whatever is
  // queued behind an entry with times -1 waits until clear_scripts.
  std::map<std::string, std::vector<Scripted>> scripts;  // "METHOD path"
  struct Before {
    std::string method;
    std::string prefix;
    std::function<void()> hook;
  };
  std::vector<Before> befores;
  std::map<std::string, Account> accounts;
  // Keeps the salt steady between the salt request and the sign-up, since the client derives its
  // key from the salt before any account exists.
  std::map<std::string, std::string> pending_salts;  // e-mail → salt, before sign-up
  // One e-mail may hold several tokens, one from each verification or login; logout removes just
  // the one presented.
  std::map<std::string, std::string> tokens;         // token → e-mail
  json kdf = json{{"memoryKib", 1024}, {"iterations", 1}, {"parallelism", 1}};
  // Seeded afresh for each service, so codes and tokens differ between runs and tests have to read
  // them back.
  std::mt19937_64 rng{std::random_device{}()};
  BookStore books;

  // The alphabet must not be empty, as its length is the divisor of the remainder below.
  std::string random_text(std::size_t n, const char* alphabet) {
    std::string s;
    std::size_t len = std::strlen(alphabet);
    for (std::size_t i = 0; i < n; ++i) s.push_back(alphabet[rng() % len]);
    return s;
  }
  std::string new_code() { return random_text(6, "0123456789"); }
  // Expects the e-mail of an existing account, because operator[] would quietly create an empty
  // one. The handle is made once, so tokens of one account share their beginning: "u" and 10
  // characters, then ".", then 32 random characters, 44 in all.
  std::string new_token(const std::string& email) {
    Account& a = accounts[email];
    if (a.handle.empty()) a.handle = "u" + random_text(10, "abcdefghijklmnopqrstuvwxyz0123456789");
    std::string t = a.handle + "." + random_text(32, "abcdefghijklmnopqrstuvwxyz0123456789");
    tokens[t] = email;
    return t;
  }
  // Looks in the accounts first and then among the pending salts, making one only on the first
  // request. A repeated request, or a second sign-up of an unverified address, therefore sees the
  // same salt.
  std::string salt_for(const std::string& email) {
    auto it = accounts.find(email);
    if (it != accounts.end()) return it->second.salt;
    auto& s = pending_salts[email];
    if (s.empty()) s = base64_encode(random_text(16, "abcdefghijklmnopqrstuvwxyz"));
    return s;
  }
  // The e-mail of the request's bearer token, or none.
  std::optional<std::string> who(const httplib::Request& req) override {
    std::string h = req.get_header_value("Authorization");
    // rfind with position 0 tests for a prefix only. The scheme is matched with this exact case
    // and one space, 7 characters, which substr then skips.
    if (h.rfind("Bearer ", 0) != 0) return std::nullopt;
    auto it = tokens.find(h.substr(7));
    if (it == tokens.end()) return std::nullopt;
    return it->second;
  }
  void add_device(Account& a, const json& body) {
    std::string id = body.value("deviceId", "");
    // Dropping an entry with the same id first keeps one entry per device: a second login from it
    // renews the name and moves it to the end of the list.
    std::erase_if(a.devices, [&](const json& d) { return d["id"] == id; });
    a.devices.push_back(json{{"id", id}, {"name", body.value("deviceName", "")}, {"lastSeen", "2026-01-01T00:00:00Z"}});
  }

  std::optional<Found> account(const std::string& email) override {
    auto it = accounts.find(email);
    if (it == accounts.end() || !it->second.verified) return std::nullopt;
    return Found{it->first, it->second.handle, it->second.material.value("pub", "")};
  }
  // Scans the accounts, as they are keyed by e-mail. The verified check also keeps an empty handle
  // from matching accounts that have no token yet.
  std::optional<Found> account_by_handle(const std::string& handle) override {
    for (const auto& [email, a] : accounts)
      if (a.verified && a.handle == handle) return Found{email, a.handle, a.material.value("pub", "")};
    return std::nullopt;
  }

  // Further families of routes, each with its own state.
  std::vector<std::unique_ptr<RouteFamily>> families = [] {
    // The order counts: family_route asks them in turn and the first to answer wins.
    std::vector<std::unique_ptr<RouteFamily>> f;
    f.push_back(make_collab_routes());
    f.push_back(make_update_routes());
    return f;
  }();

  using Route = std::function<Answer(Impl&, const httplib::Request&, const json&)>;
  // Method, path pattern and handler. A pattern ending in "*" matches by prefix, any other must
  // equal the whole path.
  static const std::vector<std::tuple<std::string, std::string, Route>>& routes();

  // Passes this object as the AccountView, so a family looks up tokens and accounts under the lock
  // the handler already holds. The body may be a discarded value here, and each family has to cope
  // with that.
  std::optional<Answer> family_route(const httplib::Request& req, const json& body) {
    for (auto& family : families)
      if (auto a = family->handle(*this, req, body)) return a;
    return std::nullopt;
  }

  Answer route(const httplib::Request& req, const json& body) {
    for (const auto& [method, pattern, fn] : routes()) {
      if (method != req.method) continue;
      bool prefix = !pattern.empty() && pattern.back() == '*';
      if (prefix ? req.path.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0 : req.path == pattern)
        return fn(*this, req, body);
    }
    // A known path with the wrong method ends here too, as 404 and not 405.
    return refusal(404, "not_found", "No such route.");
  }
};

const std::vector<std::tuple<std::string, std::string, CloudService::Impl::Route>>& CloudService::Impl::routes() {
  using R = const httplib::Request&;
  using B = const json&;
  // Built on the first call and shared by all services in the process, which is why the handlers
  // get their Impl as an argument and capture nothing.
  static const std::vector<std::tuple<std::string, std::string, Route>> table = {
      {"GET", "/v1/health", [](Impl&, R, B) { return Answer{200, json{{"ok", true}, {"dev", true}}}; }},
      {"POST", "/v1/auth/salt",
       [](Impl& s, R, B b) {
         if (!keys_are(b, {"email"})) return refusal(400, "bad_request", "Send an e-mail.");
         std::string email = b["email"];
         auto it = s.accounts.find(email);
         // A known account keeps the settings it signed up with, while an unknown address gets the
         // current ones. salt_for may add a pending salt but leaves `accounts` alone, so `it`
         // stays valid.
         return Answer{200, json{{"salt", s.salt_for(email)}, {"kdf", it != s.accounts.end() ? it->second.kdf : s.kdf}}};
       }},
      {"POST", "/v1/auth/signup",
       [](Impl& s, R, B b) {
         if (!keys_are(b, {"authKey", "email", "kdf", "material"}) || !is_b64_of(b["authKey"], 44, 32) ||
             !material_ok(b["material"]))
           return refusal(400, "bad_request", "That sign-up is malformed.");
         std::string email = b["email"];
         // Only the settings now in force are accepted, so a set_kdf between the salt request and
         // the sign-up makes the sign-up fail.
         if (b["kdf"] != s.kdf) return refusal(400, "bad_request", "Those password settings aren't ours.");
         auto it = s.accounts.find(email);
         // Only a verified account blocks the address. Signing up again before verification
         // replaces the account and its code, and the earlier code stops working.
         if (it != s.accounts.end() && it->second.verified)
           return refusal(409, "email_taken", "There's already an account for that email.");
         Account a;
         // Must be the salt handed out before, since the client has already derived its
         // authentication key with it.
         a.salt = s.salt_for(email);
         a.kdf = b["kdf"];
         a.auth_key = b["authKey"];
         a.material = b["material"];
         a.code = s.new_code();
         s.accounts[email] = a;
         return Answer{};
       }},
      {"POST", "/v1/auth/verify",
       [](Impl& s, R, B b) {
         if (!keys_are(b, {"code", "deviceId", "deviceName", "email"}))
           return refusal(400, "bad_request", "That verification is malformed.");
         auto it = s.accounts.find(b["email"].get<std::string>());
         // An unknown address, an account already verified and a wrong code share one answer; a
         // code thus works for a single verification.
         if (it == s.accounts.end() || it->second.verified || b["code"] != it->second.code)
           return refusal(400, "bad_code", "That code isn't right. Check the latest email from us.");
         it->second.verified = true;
         s.add_device(it->second, b);
         return Answer{200, json{{"token", s.new_token(it->first)}}};
       }},
      {"POST", "/v1/auth/resend",
       [](Impl& s, R, B b) {
         auto it = s.accounts.find(b.value("email", ""));
         // The new code replaces the old one. Unknown and verified addresses change nothing but
         // still get a 200.
         if (it != s.accounts.end() && !it->second.verified) it->second.code = s.new_code();
         return Answer{};
       }},
      {"POST", "/v1/auth/recovery-kit",
       [](Impl& s, R r, B b) {
         auto email = s.who(r);
         if (!email) return refusal(401, "signed_out", "Sign in again.");
         if (!keys_are(b, {"kit"}) || !b["kit"].is_string()) return refusal(400, "bad_request", "Send the kit.");
         s.accounts[*email].kit = b["kit"];
         return Answer{};
       }},
      {"POST", "/v1/auth/login",
       [](Impl& s, R, B b) {
         if (!keys_are(b, {"authKey", "deviceId", "deviceName", "email"}) || !is_b64_of(b["authKey"], 44, 32))
           return refusal(400, "bad_request", "That login is malformed.");
         auto it = s.accounts.find(b["email"].get<std::string>());
         // The key is compared before the verified flag, so "not_verified" is seen only by a
         // client that sent the right key.
         if (it == s.accounts.end() || it->second.auth_key != b["authKey"])
           return refusal(401, "wrong_password", "That email and password don't match.");
         if (!it->second.verified) return refusal(403, "not_verified", "Confirm your email first.");
         s.add_device(it->second, b);
         return Answer{200, json{{"token", s.new_token(it->first)}, {"wrappedMKpw", it->second.material["wrappedMKpw"]}}};
       }},
      {"POST", "/v1/auth/logout",
       [](Impl& s, R r, B) {
         std::string h = r.get_header_value("Authorization");
         // Succeeds whether or not the token was known, so logging out twice does no harm.
         if (h.rfind("Bearer ", 0) == 0) s.tokens.erase(h.substr(7));
         return Answer{};
       }},
      {"DELETE", "/v1/devices/*",
       [](Impl& s, R r, B) {
         auto email = s.who(r);
         if (!email) return refusal(401, "signed_out", "Sign in again.");
         std::string id = httplib::detail::decode_url(r.path.substr(std::strlen("/v1/devices/")), false);
         auto& devs = s.accounts[*email].devices;
         // An unknown id removes nothing and isn't an error; the answer carries the list as it
         // stands afterwards.
         std::erase_if(devs, [&](const json& d) { return d["id"] == id; });
         return Answer{200, json{{"removed", id}, {"devices", devs}}};
       }},
      {"GET", "/v1/me",
       [](Impl& s, R r, B) {
         auto email = s.who(r);
         if (!email) return refusal(401, "signed_out", "You're signed out of Vernaco Cloud. Sign in again.");
         const Account& a = s.accounts[*email];
         // The plan and the usage figures are constants, the same for each account; the limit is 1
         // GiB.
         return Answer{200, json{{"email", *email},
                                 {"handle", a.handle},
                                 {"wrappedPriv", a.material.value("wrappedPriv", "")},
                                 {"subscription", {{"plan", "free"}}},
                                 {"usage", {{"usedBytes", 1024}, {"limitBytes", 1073741824}}},
                                 {"devices", a.devices}}};
       }},
      {"POST", "/v1/auth/change-password",
       [](Impl& s, R r, B b) {
         auto email = s.who(r);
         if (!email) return refusal(401, "signed_out", "Sign in again.");
         if (!keys_are(b, {"currentAuthKey", "newAuthKey", "newWrappedMKpw"}) || !is_b64_of(b["newAuthKey"], 44, 32) ||
             !is_b64_of(b["newWrappedMKpw"], 100, 73))
           return refusal(400, "bad_request", "That change is malformed.");
         Account& a = s.accounts[*email];
         if (b["currentAuthKey"] != a.auth_key) return refusal(403, "wrong_password", "Your current password isn't right.");
         a.auth_key = b["newAuthKey"];
         // Only the password's wrapping changes. The salt, the settings and the other wrapped keys
         // stay, so the new authentication key has to be derived with the old salt.
         a.material["wrappedMKpw"] = b["newWrappedMKpw"];
         return Answer{};
       }},
      {"POST", "/v1/auth/reset/request",
       [](Impl& s, R, B b) {
         auto it = s.accounts.find(b.value("email", ""));
         // Each request replaces the previous code. An unknown address gets the same 200.
         if (it != s.accounts.end()) it->second.reset_code = s.new_code();
         return Answer{};
       }},
      {"POST", "/v1/auth/reset/verify",
       [](Impl& s, R, B b) {
         if (!keys_are(b, {"code", "email"})) return refusal(400, "bad_request", "That reset is malformed.");
         auto it = s.accounts.find(b["email"].get<std::string>());
         // The code is empty while no reset is pending; without the emptiness check, an empty code
         // in the request would match it.
         if (it == s.accounts.end() || it->second.reset_code.empty() || b["code"] != it->second.reset_code)
           return refusal(400, "bad_code", "That code isn't right.");
         Account& a = it->second;
         // The code is used up in exchange for the token that the next step has to present. A
         // wrong code doesn't get this far and leaves the right one usable.
         a.reset_code.clear();
         a.reset_token = "rst-" + s.random_text(24, "abcdefghijklmnopqrstuvwxyz");
         // Hands over what a client needs to go on: the wrapped key for the recovery path, and the
         // salt and settings to derive a new password key.
         return Answer{200, json{{"resetToken", a.reset_token},
                                 {"salt", a.salt},
                                 {"wrappedMKrk", a.material["wrappedMKrk"]},
                                 {"kdf", a.kdf}}};
       }},
      {"POST", "/v1/auth/reset/complete",
       [](Impl& s, R, B b) {
         if (!keys_are(b, {"email", "newAuthKey", "newWrappedMKpw", "resetToken"}) ||
             !is_b64_of(b["newAuthKey"], 44, 32) || !is_b64_of(b["newWrappedMKpw"], 100, 73))
           return refusal(400, "bad_request", "That reset is malformed.");
         auto it = s.accounts.find(b["email"].get<std::string>());
         // As with the code, an empty token means no reset is under way and must not match an
         // empty one in the request.
         if (it == s.accounts.end() || it->second.reset_token.empty() || b["resetToken"] != it->second.reset_token)
           return refusal(403, "bad_reset", "That reset has expired.");
         // Cleared on success, so one token completes or wipes once.
         it->second.reset_token.clear();
         it->second.auth_key = b["newAuthKey"];
         it->second.material["wrappedMKpw"] = b["newWrappedMKpw"];
         return Answer{};
       }},
      {"POST", "/v1/auth/reset/wipe",
       [](Impl& s, R, B b) {
         if (!keys_are(b, {"authKey", "email", "kdf", "material", "resetToken"}) || !is_b64_of(b["authKey"], 44, 32) ||
             !material_ok(b["material"]))
           return refusal(400, "bad_request", "That reset is malformed.");
         auto it = s.accounts.find(b["email"].get<std::string>());
         if (it == s.accounts.end() || it->second.reset_token.empty() || b["resetToken"] != it->second.reset_token)
           return refusal(403, "bad_reset", "That reset has expired.");
         // Compares with the account's own settings, not the service's current ones, as the
         // account keeps its salt and settings through a wipe. It comes before the token is
         // cleared, so a client refused here can try again with the same token.
         if (b["kdf"] != it->second.kdf) return refusal(400, "bad_request", "Those password settings aren't ours.");
         it->second.reset_token.clear();
         it->second.auth_key = b["authKey"];
         it->second.material = b["material"];
         // The kit was stored alongside the key material just replaced, so it goes with it.
         it->second.kit.clear();
         return Answer{};
       }},
      // The web-font look-up the cover designer makes when asked for a font by name: the CSS
      // names one face (a "latin" block, as the public service does), which is a real font.
      // A family starting with "Missing" is not found; one starting with "Broken" is not a font.
      {"GET", "/css2",
       [](Impl&, R r, B) {
         std::string family = r.get_param_value("family");
         if (family.rfind("Missing", 0) == 0) return refusal(400, "not_found", "No such family.");
         // "Broken Sans" leads to /fonts/broken.ttf, other names to /fonts/face.ttf. The address
         // in the CSS has no host, so the font is fetched from this same server.
         std::string face = family.rfind("Broken", 0) == 0 ? "broken" : "face";
         Answer a{200};
         a.bytes = "/* latin */\n@font-face {\n  font-family: 'Test';\n  src: url(/fonts/" + face + ".ttf) format('truetype');\n}\n";
         return a;
       }},
      {"GET", "/fonts/*",
       [](Impl&, R r, B) {
         Answer a{200};
         if (r.path == "/fonts/broken.ttf") {
           // The text begins with "true", a tag that TrueType files may start with, so a check of
           // the first four bytes alone takes it for a font.
           a.bytes = std::string("true, but not a font at all");
           return a;
         }
         // Any other name under /fonts/ gets this one installed file; on a machine without it the
         // route answers 404.
         std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
         if (!in) return refusal(404, "not_found", "No font here.");
         a.bytes = std::string(std::istreambuf_iterator<char>(in), {});
         return a;
       }},
      // Control routes for tests that run the service as its own program.
      {"GET", "/_test/code",
       [](Impl& s, R r, B) {
         // The e-mail is lower-cased before the look-up, so an address registered in lower case is
         // found however the caller writes it.
         auto it = s.accounts.find(lower(r.get_param_value("email")));
         if (it == s.accounts.end()) return refusal(404, "not_found", "No such account.");
         // resetCode is empty while no reset is pending, whereas the sign-up code stays readable
         // after verification.
         return Answer{200, json{{"code", it->second.code}, {"resetCode", it->second.reset_code}}};
       }},
  };
  return table;
}

CloudService::CloudService(int port, int keep_alive) : impl_(std::make_unique<Impl>()) {
  Impl* im = impl_.get();
  im->server.set_keep_alive_max_count(static_cast<size_t>(keep_alive));
  // 256 MiB; httplib turns down a larger body itself, before the handler sees it.
  im->server.set_payload_max_length(256u * 1024 * 1024);
  // Answers go out whole at once, not held back for the client's
  // acknowledgement of their head on a connection kept open.
  im->server.set_tcp_nodelay(true);
  // Every method and path reaches one handler, so the route table and the
  // scripted answers stay in one place.
  auto handle = [im](const httplib::Request& req, httplib::Response& res) {
    std::function<void()> before;
    {
      std::lock_guard lock(im->mu);
      // Takes the first registered match and erases it under the lock, so a hook runs once even
      // when two matching requests arrive together.
      auto b = std::find_if(im->befores.begin(), im->befores.end(), [&](const Impl::Before& x) {
        return x.method == req.method && req.path.rfind(x.prefix, 0) == 0;
      });
      if (b != im->befores.end()) {
        // Moved out first, because the erase below destroys the entry that owns it.
        before = std::move(b->hook);
        im->befores.erase(b);
      }
    }
    // Outside the lock, so the hook may itself speak to the service.
    if (before) before();
    LoggedRequest entry{req.method, req.path, req.target, {}, req.body, req.remote_port};
    for (const auto& [k, v] : req.headers) entry.headers.emplace(lower(k), v);
    std::optional<Scripted> scripted;
    std::optional<BookReply> book_reply;
    Answer answer;
    {
      std::lock_guard lock(im->mu);
      // Logged before any answer is chosen, so a test can see a request that is still stalled.
      // Requests made by the hook above come earlier in the log.
      im->log.push_back(entry);
      auto it = im->scripts.find(req.method + " " + req.path);
      if (it != im->scripts.end() && !it->second.empty()) {
        scripted = it->second.front();
        // With times 2, the first request leaves 1, the second reaches 0 and removes the entry,
        // and the third gets the next one. A value of 0 or below is never counted down. The copy
        // above must be taken first, as the erase destroys the entry.
        if (it->second.front().times > 0 && --it->second.front().times == 0) it->second.erase(it->second.begin());
      }
      if (!scripted) {
        // Shared books' families claim only their own routes (a "collab-" book), ahead of the
        // backup book store, which answers every other book route, bytes included.
        json body = req.body.empty() ? json(nullptr) : json::parse(req.body, nullptr, false);
        std::optional<Answer> claimed = im->family_route(req, body);
        if (claimed) {
          answer = std::move(*claimed);
        } else {
          // Without a valid token the store is given an empty e-mail and decides for itself what
          // to answer.
          book_reply = im->books.handle(im->who(req).value_or(""), req);
          // Only the built-in table insists on JSON. An empty body was turned into null above, not
          // a discarded value, so a plain GET passes this check.
          if (!book_reply)
            answer = body.is_discarded() ? refusal(400, "bad_request", "Send JSON.") : im->route(req, body);
        }
      }
    }
    if (book_reply) {
      res.status = book_reply->status;
      res.set_content(book_reply->body, book_reply->content_type);
      return;
    }
    if (!scripted) {
      res.status = answer.status;
      // Pages read some answers themselves (the font look-up), which needs leave to.
      res.set_header("Access-Control-Allow-Origin", "*");
      if (answer.bytes) res.set_content(*answer.bytes, "application/octet-stream");
      else res.set_content(answer.body.dump(), "application/json");
      return;
    }
    // Locks `mu` itself, so it must be called without the lock. The wait gives the mutex up, and
    // other requests are served meanwhile. It captures the pointer by value because the Body stall
    // calls it after this handler has returned.
    auto wait = [im] {
      std::unique_lock lock(im->mu);
      im->stall_cv.wait(lock, [im] { return im->released; });
    };
    // The scripted status and body aren't used: once released, the client gets a 500 and the
    // connection closes.
    if (scripted->stall == Scripted::Stall::Head) {
      wait();
      res.status = 500;
      res.set_header("Connection", "close");
      return;
    }
    res.status = scripted->status;
    for (const auto& [k, v] : scripted->headers) res.set_header(k, v);
    if (scripted->stall == Scripted::Stall::Drip) {
      std::string first = scripted->body;
      const std::string drip = scripted->drip;
      // A piece of 0 would write nothing and the offset would never move on.
      const std::size_t piece = std::max<std::size_t>(1, scripted->drip_piece);
      const int every = scripted->drip_ms;
      // The whole length is announced up front. With the defaults that is 2 + 64 = 66 bytes: "{}"
      // at once, then 32 pieces a second apart. The provider runs after the handler returns, so it
      // holds copies of the texts.
      res.set_content_provider(first.size() + drip.size(), scripted->content_type,
                               [first, drip, piece, every, im](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0 && !first.empty()) return sink.write(first.data(), first.size());
                                 // A server this slow, not a wait of the test's.
                                 std::unique_lock lock(im->mu);
                                 // True means release_stalls was called, and returning false then
                                 // cuts the answer short. A timeout means the next piece is due.
                                 if (im->stall_cv.wait_for(lock, std::chrono::milliseconds(every),
                                                           [im] { return im->released; }))
                                   return false;
                                 // Writing to a slow client with the lock held would block all
                                 // other requests.
                                 lock.unlock();
                                 const std::size_t at = offset - first.size();
                                 // The min trims the last piece: 5 bytes in pieces of 2 go out as
                                 // 2, 2 and 1.
                                 return sink.write(drip.data() + at, std::min(piece, drip.size() - at));
                               });
      return;
    }
    if (scripted->stall == Scripted::Stall::Body) {
      std::string first = scripted->body;
      // Announces 64 bytes more than it sends, which keeps the client waiting for the rest. The
      // second call blocks until release and then returns false, ending the connection. The
      // scripted body must not be empty, since the wait begins only once the offset has moved.
      res.set_content_provider(first.size() + 64, scripted->content_type,
                               [first, wait](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(first.data(), first.size());
                                 else wait();
                                 return offset == 0;
                               });
      return;
    }
    res.set_content(scripted->body, scripted->content_type);
  };
  // httplib registers handlers per method, so a further method needs its own line here to reach
  // the scripts and the log.
  im->server.Get(".*", handle);
  im->server.Post(".*", handle);
  im->server.Put(".*", handle);
  im->server.Delete(".*", handle);
  im->server.Patch(".*", handle);
  if (port > 0) port_ = im->server.bind_to_port("127.0.0.1", port) ? port : -1;
  else port_ = im->server.bind_to_any_port("127.0.0.1");
  // Thrown before the thread starts: the destructor doesn't run for a failed constructor, and
  // destroying a joinable thread would end the program.
  if (port_ <= 0) throw std::runtime_error("the test cloud service could not listen");
  // The port is already bound, so only the listening moves to the thread. The loop below holds the
  // constructor until the server runs, so a test can connect at once.
  thread_ = std::thread([im] { im->server.listen_after_bind(); });
  while (!im->server.is_running()) std::this_thread::yield();
}

CloudService::~CloudService() {
  // Has to come first: a handler still waiting in a stall would keep the server from finishing,
  // and the join below would hang. The join in turn must precede the destruction of impl_, which
  // the thread uses.
  release_stalls();
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

// Joins the end of the queue for this key. The path must equal the decoded request path, without a
// query; prefixes don't work here as they do for `before`.
void CloudService::script(const std::string& method, const std::string& path, Scripted s) {
  std::lock_guard lock(impl_->mu);
  impl_->scripts[method + " " + path].push_back(std::move(s));
}

void CloudService::before(const std::string& method, const std::string& path_prefix, std::function<void()> hook) {
  std::lock_guard lock(impl_->mu);
  impl_->befores.push_back(Impl::Before{method, path_prefix, std::move(hook)});
}

// A request that already took its scripted answer holds a copy, so this doesn't end a running
// stall.
void CloudService::clear_scripts() {
  std::lock_guard lock(impl_->mu);
  impl_->scripts.clear();
}

void CloudService::release_stalls() {
  {
    std::lock_guard lock(impl_->mu);
    // Set under the lock so that a waiter can't check the flag, miss the change and then sleep
    // through the notification.
    impl_->released = true;
  }
  impl_->stall_cv.notify_all();
}

// Returns a copy, so a test can walk through it while new requests arrive.
std::vector<LoggedRequest> CloudService::log() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

std::vector<LoggedRequest> CloudService::requests_to(const std::string& path) const {
  std::vector<LoggedRequest> out;
  // log() takes the lock, so this method must not hold it.
  for (auto& r : log())
    if (r.path == path) out.push_back(r);
  return out;
}

void CloudService::clear_log() {
  std::lock_guard lock(impl_->mu);
  impl_->log.clear();
}

// None only when the address has no account; the code stays available after verification.
std::optional<std::string> CloudService::signup_code(const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->accounts.find(email);
  if (it == impl_->accounts.end()) return std::nullopt;
  return it->second.code;
}

std::optional<std::string> CloudService::reset_code(const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->accounts.find(email);
  // An empty code means none was requested or it has been exchanged for a token.
  if (it == impl_->accounts.end() || it->second.reset_code.empty()) return std::nullopt;
  return it->second.reset_code;
}

std::optional<std::string> CloudService::recovery_kit(const std::string& email) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->accounts.find(email);
  // None until a kit is uploaded, and again after a wipe.
  if (it == impl_->accounts.end() || it->second.kit.empty()) return std::nullopt;
  return it->second.kit;
}

void CloudService::set_kdf(nlohmann::json kdf) {
  std::lock_guard lock(impl_->mu);
  // Sign-ups are checked against this value, so set it before the client asks for its salt;
  // accounts already registered keep theirs.
  impl_->kdf = std::move(kdf);
}

BookStore& CloudService::books() { return impl_->books; }

// Goes through the real server, so the request shows up in the log and can use up a scripted
// answer or a hook.
CloudService::Posted CloudService::post(const std::string& path, const std::string& json_body,
                                        const std::string& bearer) const {
  httplib::Client c("127.0.0.1", port_);
  httplib::Headers headers;
  if (!bearer.empty()) headers.emplace("Authorization", "Bearer " + bearer);
  auto r = c.Post(path, headers, json_body, "application/json");
  if (!r) return {};
  return {r->status, r->body};
}

int CloudService::closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound but never listened on: connections are refused
  return ntohs(addr.sin_port);
}

}  // namespace vernaco::testing
