#pragma once
// Errors are values: every fallible operation returns Result<T>. Its error is
// the exact text the interface shows, with a kind beside it, so that callers
// decide on the kind and never on the wording.
#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace vernaco {

enum class ErrorKind {
  Other,
  Invalid,      // the request or the input itself is wrong
  NotFound,     // what was asked for does not exist
  Busy,         // refused for now; the same request may succeed a moment later
  Corrupt,      // stored data failed its check
  Offline,      // a service could not be reached
  Conflict,     // another change came first
  Unavailable,  // not built or not offered here
};

// The display text is the string itself, so every place that shows, joins or
// compares texts keeps working; the kind travels with it.
class Error : public std::string {
 public:
  ErrorKind kind = ErrorKind::Other;

  Error() = default;
  Error(std::string text, ErrorKind k = ErrorKind::Other) : std::string(std::move(text)), kind(k) {}
  Error(const char* text, ErrorKind k = ErrorKind::Other) : std::string(text), kind(k) {}

  const std::string& text() const { return *this; }
  bool is(ErrorKind k) const { return kind == k; }
};

template <class T, class E = Error>
using Result = tl::expected<T, E>;

using Status = Result<void>;

inline tl::unexpected<Error> fail(Error e) { return tl::unexpected<Error>(std::move(e)); }
inline tl::unexpected<Error> fail(ErrorKind kind, std::string msg) {
  return tl::unexpected<Error>(Error(std::move(msg), kind));
}

}  // namespace vernaco

// Propagates an error from an expression returning tl::expected.
#define VTRY(expr)                                        \
  do {                                                    \
    auto _vtry_r = (expr);                                \
    if (!_vtry_r) return tl::unexpected(std::move(_vtry_r).error()); \
  } while (0)

#define VCONCAT_(a, b) a##b
#define VCONCAT(a, b) VCONCAT_(a, b)
// Binds the value of a tl::expected expression or returns its error.
#define VTRY_ASSIGN(lhs, expr) VTRY_ASSIGN_IMPL(VCONCAT(_vtry_v, __LINE__), lhs, expr)
#define VTRY_ASSIGN_IMPL(tmp, lhs, expr)                         \
  auto tmp = (expr);                                             \
  if (!tmp) return tl::unexpected(std::move(tmp).error());       \
  lhs = std::move(*tmp)
