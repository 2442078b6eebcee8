#pragma once
// A stand-in for Vernaco Cloud: a real HTTP server on 127.0.0.1 with
// accounts in memory. It checks what the client sends (the authentication
// key against the one registered at sign-up, the shape of key material),
// can be told to answer any route with a given status, body or stall, and
// logs every request for assertions. Each area's routes are a family of
// their own (cloud_routes.hpp), joined to the service in cloud_service.cpp.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud_backup_routes.hpp"

namespace vernaco::testing {

struct LoggedRequest {
  std::string method;
  std::string path;    // decoded, without the query
  std::string target;  // as sent
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  int remote_port = 0;  // tells connections apart
  nlohmann::json json() const;  // the body parsed, or null
  std::string header(const std::string& lower_name) const;
  bool has_header(const std::string& lower_name) const;
};

// How to answer a route instead of the built-in behaviour.
struct Scripted {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  // Head: no answer until released; Body: the body's start, then nothing
  // more; Drip: the body at once, then `drip`, `drip_piece` bytes every
  // `drip_ms` (by default 2 bytes a second until 64 more).
  enum class Stall { None, Head, Body, Drip } stall = Stall::None;
  int times = -1;  // how many requests it answers; -1 for all
  std::map<std::string, std::string> headers;
  std::string drip = std::string(64, '.');
  std::size_t drip_piece = 2;
  int drip_ms = 1000;
};

class CloudService {
 public:
  // Listens on the given port of 127.0.0.1, or on a free one. Connections
  // serve `keep_alive` requests each before the service closes them.
  explicit CloudService(int port = 0, int keep_alive = 1);
  ~CloudService();
  CloudService(const CloudService&) = delete;
  CloudService& operator=(const CloudService&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The next answers to METHOD path (path without the base address).
  void script(const std::string& method, const std::string& path, Scripted s);
  void clear_scripts();
  // Runs once, before the next request whose method matches and whose path
  // begins with the prefix is answered, outside the service's lock.
  void before(const std::string& method, const std::string& path_prefix, std::function<void()> hook);
  // Lets every stalled answer go (the connection is then closed).
  void release_stalls();

  std::vector<LoggedRequest> log() const;
  std::vector<LoggedRequest> requests_to(const std::string& path) const;
  void clear_log();

  // The e-mail code last sent to the address (sign-up or reset).
  std::optional<std::string> signup_code(const std::string& email) const;
  std::optional<std::string> reset_code(const std::string& email) const;
  std::optional<std::string> recovery_kit(const std::string& email) const;
  // Parameters handed to new accounts; small by default so tests run fast.
  void set_kdf(nlohmann::json kdf);

  // Book keys, blobs and snapshots, and their faults.
  BookStore& books();

  // POSTs a JSON body to one of the service's routes, with a bearer token
  // when one is given, so tests need no HTTP client of their own. Status 0
  // when nothing answered.
  struct Posted {
    int status = 0;
    std::string body;
  };
  Posted post(const std::string& path, const std::string& json_body, const std::string& bearer = "") const;

  // A port on 127.0.0.1 that nothing listens on.
  static int closed_port();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vernaco::testing
