#pragma once
// The updater's one way to the network: a GET over HTTPS (plain HTTP only
// to 127.0.0.1, and only when the configuration allows it), following a
// redirect only within the same origin, with the body's size bounded and
// its progress reported.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace vernaco::update {

struct FetchRules {
  bool allow_loopback_http = false;
  std::size_t max_bytes = 0;
  long timeout_ms = 60'000;
};

struct Fetched {
  long status = 0;
  std::string body;  // empty when a 2xx body went to the caller's file
};

// Called with the announced length (0 when unknown) once, then with each
// chunk's length.
struct Progress {
  std::function<void(std::uint64_t)> started;
  std::function<void(std::uint64_t)> chunk;
};

// Whether the address may be asked at all under `rules`.
Status address_allowed(const std::string& url, const FetchRules& rules);

// With `to_fd`, a 2xx body is written there as it arrives instead of being
// held; a declared length over `rules.max_bytes` is refused before any of
// the body is read, and an undeclared one at the first byte past it.
Result<Fetched> fetch(const std::string& url, const FetchRules& rules, const Progress* progress = nullptr,
                      int to_fd = -1);

}  // namespace vernaco::update
